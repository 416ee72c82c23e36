#include "units/dataset_repair.h"

#include "units/dataset_format.h"
#include "units/dataset_reader.h"
#include "units/dataset_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace zorv {
namespace fs = std::filesystem;

namespace {

struct Found {
    fs::path path;
    DatasetFileInfo info;
    std::string head;  // the header text up to the data
};

// The offset of the value of `key` in the header text (the count fields are fixed width).
std::optional<std::size_t> valueOffset(const std::string& head, std::string_view key) {
    const std::string needle = std::string(key) + " ";
    std::size_t pos = 0;
    while (pos < head.size()) {
        if (head.compare(pos, needle.size(), needle) == 0) return pos + needle.size();
        const std::size_t nl = head.find('\n', pos);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return std::nullopt;
}

// The first bytes of a file (its header), however large the file is.
std::string readHead(const fs::path& p, std::size_t n) {
    std::string out(n, '\0');
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out.data() + got, n - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

const char* countKey(DatasetFileKind k) {
    switch (k) {
        case DatasetFileKind::Tetrode: return "num_spikes";
        case DatasetFileKind::Eeg: return "num_EEG_samples";
        case DatasetFileKind::Egf: return "num_EGF_samples";
        case DatasetFileKind::Position: return "num_pos_samples";
        case DatasetFileKind::Input: return "num_inp_samples";
        case DatasetFileKind::Stimulus: return "num_stm_samples";
        default: return nullptr;
    }
}

// Whole seconds the sampled streams cover: the shortest of them, as a trial that stopped
// early has written each only up to its last whole record. Without any, the last spike's
// time (96 kHz ticks, big-endian at the start of each record), rounded up. Nothing when
// neither is there: the duration is then left as it stands.
std::optional<std::uint32_t> coveredSeconds(const std::vector<Found>& files) {
    std::optional<std::uint64_t> seconds;
    for (const auto& f : files) {
        std::uint64_t perSecond = 0;
        if (f.info.kind == DatasetFileKind::Eeg) perSecond = 250;
        else if (f.info.kind == DatasetFileKind::Egf) perSecond = 4800;
        else if (f.info.kind == DatasetFileKind::Position) perSecond = 50;
        if (perSecond == 0) continue;
        const std::uint64_t s = f.info.records / perSecond;
        seconds = seconds ? std::min(*seconds, s) : s;
    }
    if (seconds) return static_cast<std::uint32_t>(*seconds);
    std::optional<std::uint64_t> lastSpike;
    for (const auto& f : files) {
        if (f.info.kind != DatasetFileKind::Tetrode || f.info.records == 0) continue;
        DatasetFileReader reader;
        if (!reader.open(f.path)) continue;
        std::vector<std::uint8_t> rec(f.info.recordBytes);
        if (reader.readRecords(f.info.records - 1, 1, rec.data()) != 1) continue;
        const std::uint64_t t = std::uint64_t{rec[0]} << 24 | std::uint64_t{rec[1]} << 16 | std::uint64_t{rec[2]} << 8 | rec[3];
        lastSpike = lastSpike ? std::max(*lastSpike, t) : t;
    }
    if (lastSpike) return static_cast<std::uint32_t>((*lastSpike + 95999) / 96000);
    return std::nullopt;
}

}  // namespace

RepairReport RepairDataset(const std::string& base) {
    RepairReport report;
    const fs::path basePath(base);
    const fs::path folder = basePath.has_parent_path() ? basePath.parent_path() : fs::path(".");
    const std::string prefix = basePath.filename().string() + ".";
    std::vector<Found> files;
    std::optional<Found> setupFile;  // read apart: it holds no records
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || !e.is_regular_file(ec))
            continue;
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".bin") == 0) continue;
        std::string head;
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".set") == 0) {
            // The dataset's setup file: its common header holds the duration field.
            if (!ReadSmallFile(e.path(), 8u << 20, head) || head.rfind("trial_date ", 0) != 0) continue;
            Found f{e.path(), {}, head.substr(0, std::min<std::size_t>(head.size(), 4096))};
            f.info.kind = DatasetFileKind::Setup;
            const auto at = valueOffset(f.head, "duration");
            if (!at || f.head.size() < *at + kCountFieldWidth) continue;
            const std::string field = f.head.substr(*at, kCountFieldWidth);
            if (field.find_first_not_of(" 0123456789") != std::string::npos) continue;  // not a count field
            if (field.find_first_not_of(' ') != std::string::npos)
                f.info.header.emplace_back("duration", field.substr(field.find_first_not_of(' ')));
            setupFile = std::move(f);
            continue;
        }
        DatasetFileReader reader;
        if (!reader.open(e.path())) continue;  // not a dataset file: left alone
        Found f{e.path(), reader.info(), readHead(e.path(), kMaxDatasetHeaderBytes)};
        files.push_back(std::move(f));
    }
    if (files.empty() && !setupFile) {
        report.result = FileResult::failure("No dataset files found for \"" + base + "\".");
        return report;
    }
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
    const std::optional<std::uint32_t> covered = coveredSeconds(files);
    report.durationSeconds = covered.value_or(0);
    if (setupFile) files.push_back(std::move(*setupFile));

    for (const auto& f : files) {
        std::vector<std::string> done;
        const int fd = ::open(f.path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            report.result = FileResult::failure("Cannot open \"" + f.path.string() + "\": " + std::strerror(errno));
            return report;
        }
        bool ok = true;
        if (f.info.kind != DatasetFileKind::Setup) {
            // Cut a half-written record, then fill the count and add the trailer.
            const std::uint64_t whole = f.info.dataOffset + f.info.records * f.info.recordBytes;
            const std::uint64_t size = fs::file_size(f.path, ec);
            if (!f.info.hasTrailer && size != whole) {
                ok = ok && ::ftruncate(fd, static_cast<off_t>(whole)) == 0;
                done.push_back("cut " + std::to_string(size - whole) + " bytes of an unfinished record");
            }
            if (!f.info.hasTrailer) {
                ok = ok && ::pwrite(fd, kDatasetTrailer.data(), kDatasetTrailer.size(), static_cast<off_t>(whole)) ==
                               static_cast<ssize_t>(kDatasetTrailer.size());
                done.push_back("trailer added");
            }
            if (!f.info.declaredCount || *f.info.declaredCount != f.info.records) {
                if (const char* key = countKey(f.info.kind)) {
                    if (auto at = valueOffset(f.head, key)) {
                        ok = ok && WriteCountField(fd, *at, static_cast<std::uint32_t>(f.info.records));
                        done.push_back(std::string(key) + " " + std::to_string(f.info.records));
                    }
                }
            }
        }
        const auto declaredDuration = f.info.number("duration");
        if (covered && (!declaredDuration || *declaredDuration != report.durationSeconds)) {
            if (auto at = valueOffset(f.head, "duration")) {
                ok = ok && WriteCountField(fd, *at, report.durationSeconds);
                done.push_back("duration " + std::to_string(report.durationSeconds));
            }
        }
        ok = (::fsync(fd) == 0 || errno == EINVAL) && ok;
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            report.result = FileResult::failure("Cannot write \"" + f.path.string() + "\": " + std::strerror(errno));
            return report;
        }
        if (!done.empty()) {
            ++report.filesChanged;
            std::string line = f.path.filename().string() + ":";
            for (const auto& d : done) line += " " + d + ";";
            line.pop_back();
            report.lines.push_back(line);
        }
    }
    return report;
}

}  // namespace zorv
