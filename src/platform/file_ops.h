#pragma once
// File helpers that never take a failure for success: every copy, move, write and
// delete reports what went wrong, so callers can keep data they would otherwise lose.
// Any thread may call them; they share no state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

struct FileResult {
    bool ok = true;
    std::string error;  // one line for the user; empty when ok

    explicit operator bool() const { return ok; }
    static FileResult failure(std::string why) { return {false, std::move(why)}; }
};

// Called now and then during long copies with bytes done and the total.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes a whole file through a temporary file in the same folder, flushed and renamed
// over the target, so a reader never sees a half-written file.
FileResult AtomicWriteFile(const std::filesystem::path& target, std::string_view bytes);

// Copies one file to a full destination path, creating missing folders and replacing an
// existing file; a failed copy leaves no partial destination behind.
FileResult ShellCopyFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                         const CopyProgress& progress = {});

// Moves one file: a rename where possible, else a checked copy followed by removal of
// the source (across file systems).
FileResult ShellMoveFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                         const CopyProgress& progress = {});

// Copies a file into an existing folder's file, replacing it (the data files of a trial).
FileResult CopyFileBlocks(const std::filesystem::path& source, const std::filesystem::path& dest);

// Deletes every regular file named stem + "." + extension (1..8 letters or digits) in the
// folder of `base` (the temporary files of a recording). The stem is matched as written,
// never as a pattern. Tries all of them; returns those that remain.
std::vector<std::filesystem::path> DeleteTemporaryFiles(const std::filesystem::path& base);

// Writes all `size` bytes, going on after short writes and interruptions. False when a
// write fails (errno says why; a write that takes nothing counts as a full disk).
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads `size` bytes at `offset`, going on after short reads and interruptions, until the
// file ends. `got` is what was read; false when a read fails (errno says why).
bool ReadFullyAt(int fd, void* data, std::size_t size, std::uint64_t offset, std::size_t& got);

// Opens a file to read it, refusing anything but a regular file (a FIFO, a device or a
// folder would block or mislead a reader), without ever blocking. The descriptor, or -1
// with the reason for the user in `why` ("Cannot open "X": ...", "... is not a regular file").
int OpenRegularFile(const std::filesystem::path& p, std::string& why);

// Reads a whole file of at most maxBytes; false when it cannot be opened, read, or is larger.
bool ReadSmallFile(const std::filesystem::path& p, std::size_t maxBytes, std::string& out);
// The same with the reason when it fails: cannot open (why), not a regular file, too large.
FileResult ReadSmallFileWhy(const std::filesystem::path& p, std::size_t maxBytes, std::string& out);

}  // namespace zorv
