#include "units/dataset_repair.h"

#include "units/dataset_format.h"
#include "units/dataset_reader.h"
#include "units/dataset_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <utility>

namespace zorv {
namespace fs = std::filesystem;

namespace {

struct Found {
    fs::path path;
    DatasetFileInfo info;
    std::string head;  // the header text up to the data
    std::uint64_t size = 0;
};

// A count field in a header: where its value starts and how many bytes it may take (up to
// the line's end). A field that holds anything but digits and blanks is no count field.
struct Field {
    std::size_t offset = 0;
    std::size_t width = 0;
};

std::optional<Field> countField(const std::string& head, std::string_view key) {
    // Lines end in CR LF exactly as the header's reader splits them, so the repair and
    // every reader agree on which line holds the field.
    const std::string needle = std::string(key) + " ";
    std::size_t pos = 0;
    while (pos < head.size()) {
        const std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) break;
        if (head.compare(pos, needle.size(), needle) == 0) {
            const std::size_t start = pos + needle.size();
            if (start > end) return std::nullopt;
            const std::string_view value(head.data() + start, end - start);
            if (value.find_first_not_of(" 0123456789") != std::string_view::npos) return std::nullopt;
            return Field{start, end - start};
        }
        pos = end + 2;
    }
    return std::nullopt;
}

// The first bytes of a file (its header), however large the file is.
std::string readHead(const fs::path& p, std::size_t n) {
    std::string out(n, '\0');
    std::string why;
    const int fd = OpenRegularFile(p, why);
    if (fd < 0) return {};
    std::size_t got = 0;
    ReadFullyAt(fd, out.data(), n, 0, got);  // a failed read leaves what it got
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
std::optional<std::uint64_t> coveredSeconds(const std::vector<Found>& files) {
    std::optional<std::uint64_t> seconds;
    for (const auto& f : files) {
        std::uint64_t perSecond = 0;
        if (f.info.kind == DatasetFileKind::Eeg) perSecond = 250;
        else if (f.info.kind == DatasetFileKind::Egf) perSecond = 4800;
        else if (f.info.kind == DatasetFileKind::Position) perSecond = 50;
        if (perSecond == 0) continue;
        const std::uint64_t s = f.info.present / perSecond;
        seconds = seconds ? std::min(*seconds, s) : s;
    }
    if (seconds) return seconds;
    std::optional<std::uint64_t> lastSpike;
    for (const auto& f : files) {
        if (f.info.kind != DatasetFileKind::Tetrode || f.info.present == 0) continue;
        std::vector<std::uint8_t> rec(f.info.recordBytes);
        std::string why;
        const int fd = OpenRegularFile(f.path, why);
        if (fd < 0) continue;
        std::size_t got = 0;
        const bool read = ReadFullyAt(fd, rec.data(), rec.size(),
                                      f.info.dataOffset + (f.info.present - 1) * f.info.recordBytes, got) &&
                          got == rec.size();
        ::close(fd);
        if (!read) continue;
        const std::uint64_t t = std::uint64_t{rec[0]} << 24 | std::uint64_t{rec[1]} << 16 | std::uint64_t{rec[2]} << 8 | rec[3];
        lastSpike = lastSpike ? std::max(*lastSpike, t) : t;
    }
    if (lastSpike) return (*lastSpike + 95999) / 96000;
    return std::nullopt;
}

// One change to one file, planned before any file is touched.
struct Plan {
    const Found* file = nullptr;
    std::optional<std::uint64_t> cutTo;       // truncate to this size
    std::optional<std::uint64_t> trailerAt;   // write the trailer here
    std::vector<std::pair<Field, std::string>> fields;  // new field texts, blank-padded to the field
    std::vector<std::string> done;            // what the report says of it
    std::vector<std::string> impossible;      // what cannot be done, with why
};

// A field's new text, the digits followed by blanks over the whole field, so no digit of
// the old value survives; nothing when the digits do not fit.
std::optional<std::string> fieldText(const Field& f, std::uint64_t value) {
    std::string digits = std::to_string(value);
    if (digits.size() > f.width) return std::nullopt;
    digits.resize(f.width, ' ');
    return digits;
}

void planField(Plan& plan, const std::string& key, std::uint64_t value, const char* what) {
    const auto field = countField(plan.file->head, key);
    if (!field) return;
    if (value > 0xFFFFFFFFull) {
        plan.impossible.push_back(std::string(what) + " " + std::to_string(value) + " is too large for its field");
        return;
    }
    if (auto text = fieldText(*field, value)) {
        plan.fields.emplace_back(*field, *text);
        plan.done.push_back(key + " " + std::to_string(value));
    } else {
        plan.impossible.push_back(std::string(what) + " " + std::to_string(value) + " does not fit its field");
    }
}

}  // namespace

RepairReport RepairDataset(const std::string& base) {
    RepairReport report;
    const fs::path basePath(base);
    const fs::path folder = basePath.has_parent_path() ? basePath.parent_path() : fs::path(".");
    const std::string prefix = basePath.filename().string();
    std::vector<Found> files;
    std::optional<Found> setupFile;  // read apart: it holds no records
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // Exactly base + "." + a dataset extension: "rat.v2.set" is another dataset than "rat".
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!IsDatasetExtension(std::string_view(name).substr(prefix.size())) || !e.is_regular_file(ec)) continue;
        const std::uint64_t size = e.file_size(ec);
        if (ec) continue;
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".set") == 0) {
            // The dataset's setup file: its common header holds the duration field.
            std::string head;
            if (!ReadSmallFile(e.path(), 8u << 20, head) || head.rfind("trial_date ", 0) != 0) continue;
            Found f{e.path(), {}, head.substr(0, std::min<std::size_t>(head.size(), 4096)), size};
            f.info.kind = DatasetFileKind::Setup;
            const auto field = countField(f.head, "duration");
            if (!field) continue;
            const std::string value = f.head.substr(field->offset, field->width);
            if (value.find_first_not_of(' ') != std::string::npos)
                f.info.header.emplace_back("duration", value.substr(value.find_first_not_of(' ')));
            setupFile = std::move(f);
            continue;
        }
        DatasetFileInfo info;
        {
            DatasetFileReader reader;
            if (!reader.open(e.path())) continue;  // not a dataset file: left alone
            info = reader.info();
        }
        files.push_back({e.path(), std::move(info), readHead(e.path(), kMaxDatasetHeaderBytes), size});
    }
    if (files.empty() && !setupFile) {
        report.result = FileResult::failure("No dataset files found for \"" + base + "\".");
        return report;
    }
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
    const std::optional<std::uint64_t> covered = coveredSeconds(files);
    report.durationSeconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(covered.value_or(0), 0xFFFFFFFFull));
    if (setupFile) files.push_back(std::move(*setupFile));

    // Every change is planned first, and every file must open for writing, before the
    // first byte changes: a repair that cannot finish leaves the dataset as it found it.
    std::vector<Plan> plans;
    for (const auto& f : files) {
        Plan plan;
        plan.file = &f;
        if (f.info.kind != DatasetFileKind::Setup) {
            // The records present are the truth: a count that says fewer is replaced, never obeyed.
            const std::uint64_t whole = f.info.dataOffset + f.info.present * f.info.recordBytes;
            if (!f.info.hasTrailer) {
                if (f.size != whole) {
                    plan.cutTo = whole;
                    plan.done.push_back("cut " + std::to_string(f.size - whole) + " bytes of an unfinished record");
                }
                plan.trailerAt = whole;
                plan.done.push_back("trailer added");
            }
            if (!f.info.declaredCount || *f.info.declaredCount != f.info.present)
                if (const char* key = countKey(f.info.kind)) planField(plan, key, f.info.present, "count");
        }
        const auto declaredDuration = f.info.number("duration");
        if (covered && (!declaredDuration || *declaredDuration != *covered))
            planField(plan, "duration", *covered, "duration");
        if (!plan.done.empty() || !plan.impossible.empty()) plans.push_back(std::move(plan));
    }
    std::vector<int> fds;
    auto closeAll = [&] {
        for (int& fd : fds)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    for (const auto& plan : plans) {
        if (plan.done.empty()) {
            fds.push_back(-1);
            continue;
        }
        const int fd = ::open(plan.file->path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            closeAll();
            report.result = FileResult::failure("Cannot open \"" + plan.file->path.string() + "\" for writing: " +
                                                std::strerror(err) + ". Nothing was changed.");
            return report;
        }
        fds.push_back(fd);
    }

    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Plan& plan = plans[i];
        const std::string name = plan.file->path.filename().string();
        for (const auto& why : plan.impossible) report.notDone.push_back(name + ": " + why);
        const int fd = fds[i];
        if (fd < 0) continue;
        bool ok = true;
        if (plan.cutTo) ok = ::ftruncate(fd, static_cast<off_t>(*plan.cutTo)) == 0;
        if (ok && plan.trailerAt)
            ok = ::pwrite(fd, kDatasetTrailer.data(), kDatasetTrailer.size(), static_cast<off_t>(*plan.trailerAt)) ==
                 static_cast<ssize_t>(kDatasetTrailer.size());
        for (const auto& [field, text] : plan.fields)
            ok = ok && ::pwrite(fd, text.data(), text.size(), static_cast<off_t>(field.offset)) ==
                           static_cast<ssize_t>(text.size());
        ok = (::fsync(fd) == 0 || errno == EINVAL) && ok;
        const int err = errno;
        ::close(std::exchange(fds[i], -1));
        if (!ok) {
            closeAll();
            report.result = FileResult::failure("Cannot write \"" + plan.file->path.string() + "\": " +
                                                std::strerror(err) + ". " + std::to_string(report.filesChanged) +
                                                " file(s) were repaired before it, the rest left as they were.");
            return report;
        }
        ++report.filesChanged;
        std::string line = name + ":";
        for (const auto& d : plan.done) line += " " + d + ";";
        line.pop_back();
        report.lines.push_back(line);
    }
    return report;
}

}  // namespace zorv
