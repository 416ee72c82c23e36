#pragma once
// Reads dataset files: the header's key and value lines, where the records start, how many
// there are, and the records themselves. Files left by an interrupted trial (blank count
// fields, no trailer) and damaged files give the records actually present, never more.
// A reader is owned by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "units/dataset_format.h"

namespace zorv {

struct DatasetFileInfo {
    std::vector<std::pair<std::string, std::string>> header;  // in file order
    DatasetFileKind kind = DatasetFileKind::Setup;
    std::size_t recordBytes = 0;
    std::uint64_t dataOffset = 0;               // first record byte
    std::optional<std::uint32_t> declaredCount;  // from the count line, when it holds digits
    std::uint64_t records = 0;                  // records to read: those present, at most the count
    std::uint64_t present = 0;                  // whole records in the file, whatever the count says
    bool hasTrailer = false;

    // The value of the first line with this key.
    std::optional<std::string_view> value(std::string_view key) const;
    // The decimal digits after "key " up to the first blank, CR or "."; none when absent.
    std::optional<std::uint32_t> number(std::string_view key) const;
};

// Largest header the readers look through for "data_start".
inline constexpr std::size_t kMaxDatasetHeaderBytes = 64 * 1024;

// Parses a data file from its first bytes (up to kMaxDatasetHeaderBytes), its last 12
// bytes and its size. False with a message when it is no dataset data file.
bool parseDatasetFile(std::string_view head, std::string_view tail, std::uint64_t fileSize, DatasetFileInfo& out,
                      std::string& error);

class DatasetFileReader {
public:
    DatasetFileReader() = default;
    ~DatasetFileReader();
    DatasetFileReader(const DatasetFileReader&) = delete;
    DatasetFileReader& operator=(const DatasetFileReader&) = delete;

    FileResult open(const std::filesystem::path& path);
    const DatasetFileInfo& info() const { return info_; }

    // Reads records [first, first + n) (clipped to the records present) into buffer,
    // which must hold n * info().recordBytes bytes; returns how many were read.
    std::size_t readRecords(std::uint64_t first, std::size_t n, std::uint8_t* buffer);

private:
    int fd_ = -1;
    DatasetFileInfo info_;
};

}  // namespace zorv
