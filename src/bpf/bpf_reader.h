#pragma once
// Reading a BPF file back the way any reader of the format must: the record sizes come
// from the header's own "%XIdentifier.1 ('X')" and "%XRecordFormat.N" lines, and the
// records run back to back from the end of the header to the end of the file with
// nothing left over. Used by `zorv info` and the tests. The input is untrusted: sizes
// and counts are bounded and a bad file gives an error, never a crash.
//
// Threads: pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

struct BpfRecordView {
    char id = 0;
    const std::uint8_t* bytes = nullptr;  // the whole record, identifier first
    std::size_t size = 0;
};

struct BpfFileContents {
    std::vector<std::string> headerLines;     // without their CR LF
    std::map<char, std::size_t> recordBytes;  // what the header declares per identifier
    std::map<char, std::uint64_t> counts;     // records found per identifier
    std::size_t headerBytes = 0;              // where the records start
    std::string error;                        // empty when the file is whole
    bool ok() const { return error.empty(); }
};

// Walks the whole file in memory; `each` (optional) sees every record in file order.
BpfFileContents ReadBpf(std::string_view file, const std::function<void(const BpfRecordView&)>& each = {});
// The same from a path (the file is read whole).
BpfFileContents ReadBpfFile(const std::string& path, const std::function<void(const BpfRecordView&)>& each = {});

// A header value "%Label.0 (value)": the text between the parentheses, trimmed; empty
// when the label is absent.
std::string BpfHeaderValue(const BpfFileContents& f, std::string_view label);

}  // namespace zorv
