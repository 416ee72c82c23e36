// Arbitrary bytes as a dataset data file: header parsing, record bounds and every record
// decoder, in memory and through the file reader.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "units/dataset_reader.h"

namespace {

// Decodes n records laid back to back, each recordBytes long, with the decoder for the file kind
// and sums one field of each; other kinds add their first byte. The caller must ensure n records
// fit in the buffer.
long decodeAll(const zorv::DatasetFileInfo& info, const std::uint8_t* records, std::uint64_t n) {
    using namespace zorv;
    long sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* r = records + i * info.recordBytes;
        switch (info.kind) {
            case DatasetFileKind::Tetrode: sum += decodeSpikeRecord(r).samples[3][49]; break;
            case DatasetFileKind::Position: sum += decodePositionRecord(r).words[7]; break;
            case DatasetFileKind::Input: sum += decodeInputRecord(r).value; break;
            case DatasetFileKind::Stimulus: sum += decodeStimRecord(r); break;
            case DatasetFileKind::Egf: sum += decodeEgfSample(r); break;
            default: sum += r[0];
        }
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DatasetFileInfo info;
    std::string error;
    long sum = 0;
    // The last 12 bytes, or the whole input when shorter, are passed to the parser as the tail.
    const std::string_view tail = bytes.substr(size >= 12 ? size - 12 : 0);
    if (parseDatasetFile(bytes, tail, size, info, error)) {
        // A successful parse must leave all records inside the input; for example, offset 100 with
        // 10 records of 8 bytes needs at least 180 bytes.
        if (info.dataOffset + info.records * info.recordBytes > size) __builtin_trap();
        sum += decodeAll(info, data + info.dataOffset, info.records);
        sum += static_cast<long>(info.number("duration").value_or(0));
    }
    static const std::string path = "/tmp/zorv_fuzz_dataset_" + std::to_string(::getpid());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    DatasetFileReader reader;
    if (reader.open(path)) {
        std::vector<std::uint8_t> buf(reader.info().recordBytes * 64);
        // Reads 64 records at a time from increasing first indices until a read returns none; the
        // buffer is sized from the opened file's recordBytes.
        for (std::uint64_t first = 0;; first += 64) {
            const std::size_t n = reader.readRecords(first, 64, buf.data());
            if (n == 0) break;
            sum += decodeAll(reader.info(), buf.data(), n);
        }
    }
    // Compared so the decoded sums count as used.
    if (sum == 42) std::fputc(' ', stderr);
    return 0;
}
