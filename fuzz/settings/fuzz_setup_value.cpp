// The tolerant reader and the value parsers on arbitrary text; the first line is the key.
#include "settings/setup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Everything before the first newline is the key and everything after it the body; with no
    // newline the whole input is the key and the body is empty.
    const std::size_t nl = text.find('\n');
    std::string_view key = text.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    (void)ReadSetupValue(body, key);
    std::uint16_t w = 0;
    std::int32_t i = 0;
    // w and i only receive results and are never checked, so only a crash counts.
    ReadSetupWord(body, key, w);
    ReadSetupInt(body, key, i);
    ReadSetupDigits(body, key, i);
    (void)ParseVal(key);
    (void)ParseDigits(key, 0x7FFFFFFF, true);
    (void)ParseDouble(key);
    LibraryPattern p;
    StimProtocol q;
    (void)ParsePatternEntry(body, p);
    (void)ParseProtocolEntry(body, q);
    return 0;
}
