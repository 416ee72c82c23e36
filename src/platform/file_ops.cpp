/*
 * POSIX file helpers that report every failure as a FileResult with text for the user. Copies and
 * moves go through copyContents: it opens the source with OpenRegularFile and writes 4 MiB chunks
 * through WriteAll. It then fsyncs and checks close, and removes the destination on any failure.
 * AtomicWriteFile writes a temporary file beside the target and renames it over the target. Fd
 * closes its descriptor on every early return, and its release lets a caller see the result of
 * close.
 */
#include "platform/file_ops.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {
namespace fs = std::filesystem;

namespace {

// Message format: what "path": the system's text for err.
std::string errnoText(const std::string& what, const fs::path& p, int err) {
    return what + " \"" + p.string() + "\": " + std::strerror(err);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    // release sets fd_ to -1, so a descriptor already closed is not closed again here.
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result (a failed close can mean lost data).
    int release() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

FileResult ensureParent(const fs::path& dest) {
    auto parent = dest.parent_path();
    // A bare file name has an empty parent, so there is nothing to create.
    if (parent.empty()) return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return FileResult::failure("Cannot create folder \"" + parent.string() + "\": " + ec.message());
    return {};
}

// Copies source into dest (opened with the given flags); removes dest on failure.
FileResult copyContents(const fs::path& source, const fs::path& dest, const CopyProgress& progress) {
    std::string refusal;
    Fd in(OpenRegularFile(source, refusal));
    if (in.get() < 0) return FileResult::failure(refusal);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return FileResult::failure(errnoText("Cannot read", source, errno));
    // Taken from the descriptor and passed as the progress total.
    auto total = static_cast<std::uint64_t>(st.st_size);

    // O_TRUNC replaces an existing file; the mode applies only when the file is created.
    Fd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return FileResult::failure(errnoText("Cannot create", dest, errno));

    // Closes the destination before removing it, so no partial destination is left behind.
    auto fail = [&](const std::string& why) {
        out.release();
        std::error_code ec;
        fs::remove(dest, ec);
        return FileResult::failure(why);
    };

    // 4 MiB per read, allocated on the heap rather than on the stack.
    constexpr std::size_t kBuf = 4u << 20;
    std::unique_ptr<char[]> buf(new char[kBuf]);
    std::uint64_t done = 0;
    for (;;) {
        ssize_t n = ::read(in.get(), buf.get(), kBuf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("Cannot read", source, errno));
        }
        if (n == 0) break;
        if (!WriteAll(out.get(), buf.get(), static_cast<std::size_t>(n)))
            return fail(errnoText("Cannot write", dest, errno));
        done += static_cast<std::uint64_t>(n);
        if (progress) progress(done, total);
    }
    // EINVAL means the file does not support syncing, so it counts as success.
    if (::fsync(out.get()) != 0 && errno != EINVAL) return fail(errnoText("Cannot write", dest, errno));
    // close can report a write error that surfaced late, so its result is checked like the writes.
    if (out.release() != 0) {
        std::error_code ec;
        fs::remove(dest, ec);
        return FileResult::failure(errnoText("Cannot write", dest, errno));
    }
    return {};
}

}  // namespace

FileResult AtomicWriteFile(const fs::path& target, std::string_view bytes) {
    auto dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::random_device rd;
    // A hidden name in the target's own folder, so the rename stays within one file system. For
    // example, "setup.ini" becomes ".setup.ini.tmp" plus a number below 1000000. O_EXCL makes
    // creation fail rather than reuse an existing file.
    fs::path tmp = dir / ("." + target.filename().string() + ".tmp" + std::to_string(rd() % 1000000u));
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) return FileResult::failure(errnoText("Cannot create", target, errno));
    // The file replaced keeps its permissions (a setup file may hold a password).
    struct stat old {};
    // Copies permission bits only when the target already exists as a regular file.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd.get(), old.st_mode & 07777);
    auto discard = [&](int err) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return FileResult::failure(errnoText("Cannot write", target, err));
    };
    if (!WriteAll(fd.get(), bytes.data(), bytes.size())) {
        // Saved before release, because close may overwrite errno.
        int err = errno;
        fd.release();
        return discard(err);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        int err = errno;
        fd.release();
        return discard(err);
    }
    if (fd.release() != 0) return discard(errno);
    // rename replaces the target in one step, so readers see either the old file or the new one.
    if (::rename(tmp.c_str(), target.c_str()) != 0) return discard(errno);
    return {};
}

FileResult ShellCopyFile(const fs::path& source, const fs::path& dest, const CopyProgress& progress) {
    std::error_code ec;
    // Copying a file onto itself would truncate it through O_TRUNC before reading, so the same
    // file counts as done.
    if (fs::exists(dest, ec) && fs::equivalent(source, dest, ec)) return {};
    if (auto r = ensureParent(dest); !r) return r;
    return copyContents(source, dest, progress);
}

FileResult ShellMoveFile(const fs::path& source, const fs::path& dest, const CopyProgress& progress) {
    if (auto r = ensureParent(dest); !r) return r;
    if (::rename(source.c_str(), dest.c_str()) == 0) return {};
    // EXDEV means source and destination are on different file systems; any other error is a
    // failure.
    if (errno != EXDEV) return FileResult::failure(errnoText("Cannot move", source, errno));
    if (auto r = copyContents(source, dest, progress); !r) return r;
    // The source is removed only after a successful copy; if removal fails, both copies remain.
    if (::unlink(source.c_str()) != 0)
        return FileResult::failure(errnoText("Copied but cannot remove", source, errno));
    return {};
}

FileResult CopyFileBlocks(const fs::path& source, const fs::path& dest) {
    // No progress and no folder creation, so the destination's folder must already exist.
    return copyContents(source, dest, {});
}

std::vector<fs::path> DeleteTemporaryFiles(const fs::path& base) {
    std::vector<fs::path> left;
    // For base "/d/data" the prefix is "data.", so "data.bin" matches with extension "bin".
    // "data.notes.txt" is rejected because its extension holds a '.', and "data." alone fails the
    // size check.
    const std::string prefix = base.filename().string() + ".";
    auto dir = base.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be listed yields an empty list.
    if (ec) return left;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // A trial's files are the stem and one short extension of letters and digits; a
        // name such as "data.notes.txt" beside them is the user's, not ours.
        const std::string_view ext = std::string_view(name).substr(prefix.size());
        if (ext.size() > 8 || !std::all_of(ext.begin(), ext.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0;
            }))
            continue;
        std::error_code tec;
        // Skips folders and other non-regular entries, as well as entries whose type cannot be
        // read.
        if (!entry.is_regular_file(tec)) continue;
        if (::unlink(entry.path().c_str()) != 0) left.push_back(entry.path());
    }
    return left;
}

bool ReadFullyAt(int fd, void* data, std::size_t size, std::uint64_t offset, std::size_t& got) {
    auto* p = static_cast<char*>(data);
    got = 0;
    while (got < size) {
        // pread leaves the file offset alone, so callers may share the descriptor; at end of file
        // got ends below size and the result is still true.
        const ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets ENOSPC, so the caller's errno text says the disk is
            // full.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int OpenRegularFile(const fs::path& p, std::string& why) {
    // Non-blocking first: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errnoText("Cannot open", p, errno);
        return -1;
    }
    struct stat st {};
    // A failed fstat is reported the same way as a file that is not regular.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "\"" + p.string() + "\" is not a regular file.";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Clears O_NONBLOCK so later reads behave normally; if F_GETFL fails the flag stays set.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FileResult ReadSmallFileWhy(const fs::path& p, std::size_t maxBytes, std::string& out) {
    std::string why;
    Fd fd(OpenRegularFile(p, why));
    if (fd.get() < 0) return FileResult::failure(why);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return FileResult::failure(errnoText("Cannot read", p, errno));
    // Checked before allocating, so an oversized file never gets a buffer.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return FileResult::failure("\"" + p.string() + "\" is too large (" + std::to_string(st.st_size) +
                                   " bytes; at most " + std::to_string(maxBytes) + ").");
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileResult::failure(errnoText("Cannot read", p, errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Trims the buffer if the file ended before its reported size.
    data.resize(got);
    out = std::move(data);
    return {};
}

bool ReadSmallFile(const fs::path& p, std::size_t maxBytes, std::string& out) {
    // The same read without the reason.
    return static_cast<bool>(ReadSmallFileWhy(p, maxBytes, out));
}

}  // namespace zorv
