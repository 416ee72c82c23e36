/*
 * Parses the header of a dataset data file and works out what its records are and how many of them
 * can be read. `parseDatasetFile` splits the header lines before the CR LF "data_start" marker
 * into key and value pairs. It takes the file kind and record size from the first count key it
 * finds, then counts the whole records between the data offset and the trailer, if there is one.
 * `DatasetFileReader::open` reads the file's first and last bytes and hands them to the parser.
 * `readRecords` then reads records by position and needs a successful `open` first.
 */
#include "units/dataset_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {
namespace {

// Ties a header count key to the file kind it marks and the fixed size of one record of that kind.
struct KindByCountKey {
    std::string_view key;
    DatasetFileKind kind;
    std::size_t recordBytes;
};
// The order matters: the first key present in a header decides the kind, even if a later key is
// also there.
constexpr KindByCountKey kKinds[] = {
    {"num_spikes", DatasetFileKind::Tetrode, kSpikeRecordBytes},
    {"num_EEG_samples", DatasetFileKind::Eeg, 1},
    {"num_EGF_samples", DatasetFileKind::Egf, kEgfSampleBytes},
    {"num_pos_samples", DatasetFileKind::Position, kPositionRecordBytes},
    {"num_inp_samples", DatasetFileKind::Input, kInputRecordBytes},
    {"num_stm_samples", DatasetFileKind::Stimulus, kStimRecordBytes},
};

}  // namespace

std::optional<std::string_view> DatasetFileInfo::value(std::string_view key) const {
    for (const auto& [k, v] : header)
        if (k == key) return std::string_view(v);
    return std::nullopt;
}

std::optional<std::uint32_t> DatasetFileInfo::number(std::string_view key) const {
    const auto v = value(key);
    // A blank field or one starting with a blank gives no number, so an unfilled count reads as
    // absent rather than zero.
    if (!v || v->empty() || v->front() < '0' || v->front() > '9') return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *v) {
        // Digits end at a blank, '.' or CR, so "1234 " gives 1234 and "12.5" gives 12.
        if (c == ' ' || c == '.' || c == '\r') break;
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // This is checked after each digit, so "4294967296" gives no number instead of wrapping
        // round.
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

bool parseDatasetFile(std::string_view head, std::string_view tail, std::uint64_t fileSize, DatasetFileInfo& out,
                      std::string& error) {
    out = {};
    // A marker lying past the first kMaxDatasetHeaderBytes is not searched for, and the file is
    // rejected.
    head = head.substr(0, std::min(head.size(), kMaxDatasetHeaderBytes));
    // The leading CR LF means the marker counts only at the start of a line.
    const std::string marker = "\r\n" + std::string(kDataStart);
    const std::size_t at = head.find(marker);
    if (at == std::string_view::npos) {
        error = "This is not a dataset data file (no \"data_start\" in its header).";
        return false;
    }
    // Key and value lines; a line without a blank is a key alone ("event_logging").
    std::string_view lines = head.substr(0, at + 2);
    while (!lines.empty()) {
        std::size_t end = lines.find("\r\n");
        if (end == std::string_view::npos) end = lines.size();
        const std::string_view line = lines.substr(0, end);
        // The min stops the prefix removal from overrunning when the last piece has no CR LF.
        lines.remove_prefix(std::min(lines.size(), end + 2));
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) out.header.emplace_back(std::string(line), std::string());
        else out.header.emplace_back(std::string(line.substr(0, blank)), std::string(line.substr(blank + 1)));
    }
    const KindByCountKey* kind = nullptr;
    for (const auto& k : kKinds)
        if (out.value(k.key)) {
            kind = &k;
            break;
        }
    if (!kind) {
        error = "The dataset file's header has no count line.";
        return false;
    }
    out.kind = kind->kind;
    out.recordBytes = kind->recordBytes;
    // EEG records are one byte unless the header says two bytes per sample.
    if (out.kind == DatasetFileKind::Eeg && out.number("bytes_per_sample") == 2u) out.recordBytes = 2;
    out.dataOffset = at + marker.size();
    // This check comes before the payload subtraction below, which would otherwise wrap round.
    if (out.dataOffset > fileSize) {
        error = "The dataset file is shorter than its header.";
        return false;
    }
    out.declaredCount = out.number(kind->key);
    // The size check keeps a trailer from overlapping the header in a file that ends right after
    // it.
    out.hasTrailer = tail.size() == kDatasetTrailer.size() && tail == kDatasetTrailer &&
                     fileSize >= out.dataOffset + kDatasetTrailer.size();
    const std::uint64_t payload = fileSize - out.dataOffset - (out.hasTrailer ? kDatasetTrailer.size() : 0);
    // Integer division drops a half-written last record: a payload of 1000 bytes with 300-byte
    // records gives 3.
    out.present = payload / out.recordBytes;
    // A count line without digits leaves only the records present; otherwise the smaller of the
    // two wins.
    out.records = out.declaredCount ? std::min<std::uint64_t>(*out.declaredCount, out.present) : out.present;
    return true;
}

DatasetFileReader::~DatasetFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

FileResult DatasetFileReader::open(const std::filesystem::path& path) {
    // Reopening closes the previous file and clears its info, even if the new open fails.
    if (fd_ >= 0) ::close(fd_);
    info_ = {};
    std::string why;
    fd_ = OpenRegularFile(path, why);
    // Each failure path closes and resets fd_, so a failed reader never holds a descriptor.
    auto failure = [&](const std::string& text) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return FileResult::failure(text);
    };
    if (fd_ < 0) return failure(why);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return failure("Cannot read \"" + path.string() + "\": " + std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxDatasetHeaderBytes)), '\0');
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kDatasetTrailer.size())), '\0');
    std::size_t gotHead = 0, gotTail = 0;
    // The tail is read from size minus its length; in a short file it overlaps the head.
    if (!ReadFullyAt(fd_, head.data(), head.size(), 0, gotHead) || gotHead != head.size() ||
        !ReadFullyAt(fd_, tail.data(), tail.size(), size - tail.size(), gotTail) || gotTail != tail.size())
        return failure("Cannot read \"" + path.string() + "\": " + std::strerror(errno));
    std::string error;
    if (!parseDatasetFile(head, tail, size, info_, error)) return failure(path.string() + ": " + error);
    return {};
}

std::size_t DatasetFileReader::readRecords(std::uint64_t first, std::size_t n, std::uint8_t* buffer) {
    // A closed reader or a start at or past the readable records reads nothing.
    if (fd_ < 0 || first >= info_.records) return 0;
    // The request is clipped to the readable records: with 10 records, first 8 and n 5, two are
    // read.
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, info_.records - first));
    const std::size_t bytes = n * info_.recordBytes;
    // A read that fails part way still hands over the whole records it got.
    std::size_t done = 0;
    ReadFullyAt(fd_, buffer, bytes, info_.dataOffset + first * info_.recordBytes, done);
    // Only whole records count, so bytes of a partial record at the end are not reported.
    return done / info_.recordBytes;
}

}  // namespace zorv
