#pragma once
// Writes one file of a dataset: header, "data_start" and records streamed through a
// buffer, then the count and duration fields filled in place and the trailer. The first
// write error is kept and reported by finish(), so a full disk is never taken for a
// finished trial. Owned by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "units/dataset_format.h"

namespace zorv {

class DatasetFileWriter {
public:
    DatasetFileWriter() = default;
    ~DatasetFileWriter();
    DatasetFileWriter(const DatasetFileWriter&) = delete;
    DatasetFileWriter& operator=(const DatasetFileWriter&) = delete;
    DatasetFileWriter(DatasetFileWriter&& other) noexcept;
    DatasetFileWriter& operator=(DatasetFileWriter&& other) noexcept;

    // Creates (replaces) the file and writes the common header and the type header, then
    // "data_start" for every kind but Setup. For Setup, `setupBody` follows the header.
    FileResult create(const std::filesystem::path& path, const DatasetHeaders& headers, DatasetFileKind kind,
                      std::string_view setupBody = {});

    bool isOpen() const { return fd_ >= 0; }
    DatasetFileKind kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }

    void append(const std::uint8_t* bytes, std::size_t n);
    void append(std::string_view bytes) { append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }
    // Bytes of records appended so far.
    std::uint64_t recordBytes() const { return recordBytes_; }
    // Writes what is buffered, so a crash loses at most what came since.
    void flush();
    // The first write error, empty while all is well.
    const std::string& error() const { return error_; }

    // Fills the count field (not for Setup) and the duration field, appends the trailer
    // (not for Setup) and closes the file.
    FileResult finish(std::uint32_t count, std::uint32_t durationSeconds);
    // Closes and deletes the file (a file that ended up empty).
    FileResult discard();

private:
    void writeAt(std::uint64_t offset, std::string_view bytes);
    void fail(const char* what);
    void closeFd();

    int fd_ = -1;
    DatasetFileKind kind_ = DatasetFileKind::Setup;
    std::filesystem::path path_;
    std::size_t durationOffset_ = 0;
    std::size_t countOffset_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t recordBytes_ = 0;
    std::string error_;
};

// Writes the digits of value into a count field at offset of an open file descriptor.
bool WriteCountField(int fd, std::uint64_t offset, std::uint32_t value);

}  // namespace zorv
