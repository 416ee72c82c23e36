/*
 * Writes one dataset file in the order `create`, then `append` or `flush`, then `finish` or
 * `discard`. `create` writes the header at once, and appended record bytes then gather in a 64 KiB
 * buffer, while large appends go straight to the file after it is flushed. `finish` buffers the
 * trailer, flushes, and writes the count and duration fields at their header offsets with
 * `pwrite`. The first failure is stored in error_ and skips every later write. `WriteCountField`
 * does the same field write for a caller's own descriptor.
 */
#include "units/dataset_writer.h"

#include "platform/file_ops.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace zorv {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

// Succeeds only when one `pwrite` writes all the digits.
bool WriteCountField(int fd, std::uint64_t offset, std::uint32_t value) {
    const std::string digits = countFieldText(value);
    return ::pwrite(fd, digits.data(), digits.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(digits.size());
}

DatasetFileWriter::~DatasetFileWriter() { closeFd(); }

// Delegates to move assignment; fd_ starts at -1, so the closeFd there does nothing.
DatasetFileWriter::DatasetFileWriter(DatasetFileWriter&& o) noexcept { *this = std::move(o); }

DatasetFileWriter& DatasetFileWriter::operator=(DatasetFileWriter&& o) noexcept {
    if (this != &o) {
        closeFd();
        // Leaving the source at -1 keeps its destructor from closing the descriptor that moved
        // here.
        fd_ = std::exchange(o.fd_, -1);
        kind_ = o.kind_;
        path_ = std::move(o.path_);
        durationOffset_ = o.durationOffset_;
        countOffset_ = o.countOffset_;
        buffer_ = std::move(o.buffer_);
        recordBytes_ = o.recordBytes_;
        error_ = std::move(o.error_);
    }
    return *this;
}

void DatasetFileWriter::closeFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void DatasetFileWriter::fail(const char* what) {
    // Only the first failure is kept, and its message uses errno as it stands at this call.
    if (error_.empty()) error_ = std::string(what) + " \"" + path_.string() + "\": " + std::strerror(errno);
}

FileResult DatasetFileWriter::create(const std::filesystem::path& path, const DatasetHeaders& headers,
                                     DatasetFileKind kind, std::string_view setupBody) {
    closeFd();
    path_ = path;
    kind_ = kind;
    error_.clear();
    recordBytes_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        fail("Cannot create");
        return FileResult::failure(error_);
    }
    durationOffset_ = headers.durationOffset;
    countOffset_ = headers.countFieldOffset(kind);
    std::string head = headers.common + headers.typeHeader(kind);
    if (kind == DatasetFileKind::Setup) head.append(setupBody);
    else head.append(kDataStart);
    buffer_.assign(head.begin(), head.end());
    // The header goes out at once: a trial cut short must leave files a repair can read.
    flush();
    if (!error_.empty()) return FileResult::failure(error_);
    return {};
}

void DatasetFileWriter::append(const std::uint8_t* bytes, std::size_t n) {
    if (fd_ < 0) return;
    // This counts bytes even when they are not written because of an earlier error.
    recordBytes_ += n;
    // Flushing first keeps the file in the order bytes were appended, even for the direct write
    // below.
    if (buffer_.size() + n > kBufferBytes) flush();
    if (n >= kBufferBytes) {
        if (error_.empty() && !WriteAll(fd_, bytes, n)) fail("Cannot write");
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + n);
}

void DatasetFileWriter::flush() {
    // Once an error is set, buffered bytes are dropped rather than written.
    if (!buffer_.empty() && error_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size())) fail("Cannot write");
    buffer_.clear();
}

void DatasetFileWriter::writeAt(std::uint64_t offset, std::string_view bytes) {
    if (error_.empty() && ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                              static_cast<ssize_t>(bytes.size()))
        fail("Cannot write");
}

FileResult DatasetFileWriter::finish(std::uint32_t count, std::uint32_t durationSeconds) {
    if (fd_ < 0) return FileResult::failure("The dataset file \"" + path_.string() + "\" is not open.");
    if (kind_ != DatasetFileKind::Setup) {
        // One read of the pointer: clang with AddressSanitizer has been seen to take
        // begin() and end() of a header constant from two copies of its literal.
        const char* trailer = kDatasetTrailer.data();
        // The trailer goes through the buffer so it lands right after the last record.
        buffer_.insert(buffer_.end(), trailer, trailer + kDatasetTrailer.size());
    }
    flush();
    // The field offsets point into the header already written, so these positional writes patch it
    // in place.
    if (kind_ != DatasetFileKind::Setup) writeAt(countOffset_, countFieldText(count));
    writeAt(durationOffset_, countFieldText(durationSeconds));
    // A failing close is reported too, because buffered data may not reach the disk until then.
    if (::close(fd_) != 0) fail("Cannot close");
    fd_ = -1;
    if (!error_.empty()) return FileResult::failure(error_);
    return {};
}

FileResult DatasetFileWriter::discard() {
    closeFd();
    buffer_.clear();
    std::error_code ec;
    // Removing a file that no longer exists sets no error, so discard still succeeds.
    std::filesystem::remove(path_, ec);
    if (ec) return FileResult::failure("Cannot delete \"" + path_.string() + "\": " + ec.message());
    return {};
}

}  // namespace zorv
