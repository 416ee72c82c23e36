// Any bytes as a BPF file: the reader walks them without reading past the end, and a file
// it calls whole is exactly its header followed by whole records.
#include "bpf/bpf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::size_t seen = 0;
    unsigned sum = 0;
    const zorv::BpfFileContents f = zorv::ReadBpf(file, [&](const zorv::BpfRecordView& r) {
        sum += r.bytes[0] + r.bytes[r.size - 1];
        seen += r.size;
    });
    if (f.ok() && f.headerBytes + seen != size) std::abort();
    if (f.headerBytes > size) std::abort();
    return static_cast<int>(sum & 0u);
}
