/*
 * Writes, reads back, edits and exports the waveform/parameter file pair of a recording.
 * EpFileWriter creates both files with the text header built by Common. It places one fixed-size
 * record per sweep in each file, at offsets computed from the header length. Finish writes the
 * trailer and fills the duration and count fields that the header reserved as blanks. EpPair
 * reopens a pair by scanning each header up to data_start and accepts it only when the announced
 * counts and record sizes match the file sizes. Its reads, rewrites and deletions then use those
 * offsets, and the export functions turn a pair or a single sweep into tab-separated text.
 */
#include "ep/ep_files.h"

#include "platform/calendar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace zorv {

namespace {

constexpr const char* kTrailer = "\r\ndata_end\r\n";
// Must stay the byte length of kTrailer (2 + 8 + 2); writes and the size checks in Open use this
// constant.
constexpr long long kTrailerBytes = 12;
// A header is a few hundred bytes; a file whose "data_start" is not found this early is not ours.
constexpr long long kMaxHeaderBytes = 65536;

// Texts from the user go on one header line each: line breaks would start a new key.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Both headers begin with this same text, so durationAt and countAt fall at equal offsets in
// either file. The blank fields let Finish overwrite them in place without moving the data behind
// the header.
EpHeaderText Common(const EpTrialInfo& info) {
    EpHeaderText h;
    std::string& s = h.text;
    const CivilTime start = CivilFromSeconds(info.start);
    s += "trial_date " + TrialDateText(start) + "\r\n";
    s += "trial_time " + TrialTimeText(start) + "\r\n";
    s += "experimenter " + OneLine(info.experimenter) + "\r\n";
    s += "subject " + OneLine(info.subject) + "\r\n";
    s += "trial " + OneLine(info.trial) + "\r\n";
    s += "comments " + OneLine(info.comments) + "\r\n";
    // The offset skips "duration" and one blank; the 6-character field ends just before the "s".
    h.durationAt = s.size() + 9;
    s += "duration" + std::string(7, ' ') + "s\r\n";  // 18 bytes; 6 for the seconds
    s += "sw_version " + OneLine(info.swVersion) + "\r\n";
    // The offset skips "num_waves" and one blank, leaving 10 blanks for the count before CR LF.
    h.countAt = s.size() + 10;
    s += "num_waves" + std::string(11, ' ') + "\r\n";  // 22 bytes; 10 for the count
    // Written as one more than the count field's offset; for example, a countAt of 250 gives 251.
    s += "num_waveforms_offset " + std::to_string(h.countAt + 1) + "\r\n";
    return h;
}

bool WriteAt(std::FILE* f, long long at, const void* data, std::size_t n) {
    return ::fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fwrite(data, 1, n, f) == n;
}
bool ReadAt(std::FILE* f, long long at, void* data, std::size_t n) {
    return ::fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(data, 1, n, f) == n;
}

// A number into a reserved field: the whole field is blanked first, so a shorter number
// never leaves a digit of a longer one behind.
bool WriteField(std::FILE* f, long long at, std::size_t width, long long value) {
    // Growing to width pads with blanks, then shrinking cuts a longer number to its first width
    // characters. For example, 42 in width 10 becomes "42" plus eight blanks. The callers keep
    // their values within the field: at most 999999 seconds, and 32-bit counts, which have at most
    // 10 digits.
    std::string text = std::to_string(value);
    text.resize(std::max(width, text.size()), ' ');
    text.resize(width);
    return WriteAt(f, at, text.data(), width);
}

std::string Errno(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

// Nulling the pointer makes a second close, or the destructor after Finish, do nothing.
void CloseFile(std::FILE*& f) {
    if (f) std::fclose(f);
    f = nullptr;
}

}  // namespace

// ---- the six-byte real ------------------------------------------------------------------

std::array<std::uint8_t, 6> EncodeReal6(double value) {
    std::array<std::uint8_t, 6> b{};
    // NaN fails value == value. Both NaN and zero give six zero bytes, which DecodeReal6 reads as
    // 0 from the zero exponent.
    if (!(value == value) || value == 0) return b;
    const bool negative = value < 0;
    double mag = std::abs(value);
    int e = 0;
    // frexp gives m in [0.5, 1), so 2m lies in [1, 2). 2m-1 is the part below its implied leading
    // 1, and e+128 equals (e-1)+129, the biased exponent of 2m. For example, 3.0 gives m 0.75 and
    // e 2, so the fraction is 0.5*2^39 and the exponent 130. Decoding gives 1.5 * 2^1 = 3.
    const double m = std::isinf(mag) ? 1.0 : std::frexp(mag, &e);  // mag = m * 2^e, m in [0.5, 1)
    int exponent = std::isinf(mag) ? 256 : e + 128;
    auto fraction = static_cast<std::uint64_t>(std::llround((2 * m - 1) * 549755813888.0));  // 2^39
    // Rounding an m close to 1 can reach 2^39, one bit past the field. That equals the next power
    // of two, so the fraction becomes 0 and the exponent rises by one.
    if (fraction >> 39) {
        fraction = 0;
        ++exponent;
    }
    // There are no subnormals: anything below exponent 1 becomes 0.
    if (exponent < 1) return b;  // too small: 0
    if (exponent > 255) {        // too large: the largest value
        exponent = 255;
        fraction = (1ull << 39) - 1;
    }
    b[0] = static_cast<std::uint8_t>(exponent);
    // The fraction goes into bytes 1..5, least significant first. Its 39 bits leave the top bit of
    // byte 5 free for the sign.
    for (int i = 0; i < 5; ++i) b[static_cast<std::size_t>(i + 1)] = static_cast<std::uint8_t>(fraction >> (8 * i));
    if (negative) b[5] = static_cast<std::uint8_t>(b[5] | 0x80);
    return b;
}

double DecodeReal6(const std::uint8_t* b) {
    if (b[0] == 0) return 0;
    std::uint64_t fraction = 0;
    // Reassembles the bytes from byte 5 down to byte 1; the mask then drops the sign bit.
    for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | b[i + 1];
    fraction &= (1ull << 39) - 1;
    const double v = std::ldexp(1.0 + static_cast<double>(fraction) / 549755813888.0, b[0] - 129);
    return (b[5] & 0x80) ? -v : v;
}

// ---- headers -------------------------------------------------------------------------------

EpHeaderText EpWaveformHeader(const EpTrialInfo& info) {
    EpHeaderText h = Common(info);
    // The text ends with "data_start" and no line break, so the first record follows it directly.
    // ScanHeader looks for exactly CR LF "data_start".
    h.text += "num_chans 1\r\ntimebase 96000 hz\r\nbytes_per_timestamp 4\r\nsamples_per_wave " +
              std::to_string(info.samples) + "\r\nchannel_gain " + std::to_string(info.gain) +
              "\r\nsample_rate 48000 hz\r\nbytes_per_sample 1\r\nwave_format t,ch1\r\ndata_start";
    return h;
}

EpHeaderText EpParameterHeader(const EpTrialInfo& info) {
    EpHeaderText h = Common(info);
    h.text += "num_param_cols " + std::to_string(info.columns) + "\r\n";
    for (int i = 0; i < info.columns; ++i)
        h.text += "paramname_" + std::to_string(i + 1) + " " + EpColumnNames()[static_cast<std::size_t>(i)] + "\r\n";
    h.text += "data_start";
    return h;
}

// ---- writing -------------------------------------------------------------------------------

EpFileWriter::~EpFileWriter() {
    CloseFile(epw_);
    CloseFile(epp_);
}

std::optional<std::string> EpFileWriter::Create(const std::string& base, const EpTrialInfo& info) {
    CloseFile(epw_);
    CloseFile(epp_);
    base_ = base;
    info_ = info;
    // Any column count other than 16 becomes kEpParamColumns. The header and every record size use
    // this stored value.
    info_.columns = info.columns == 16 ? 16 : kEpParamColumns;
    count_ = 0;
    const EpHeaderText w = EpWaveformHeader(info_), p = EpParameterHeader(info_);
    // "w+b" truncates an existing file of the same name and allows the reads done by ReadSweep.
    epw_ = std::fopen((base + ".epw").c_str(), "w+b");
    if (!epw_) return Errno("Cannot create", base + ".epw");
    epp_ = std::fopen((base + ".epp").c_str(), "w+b");
    if (!epp_) return Errno("Cannot create", base + ".epp");
    if (std::fwrite(w.text.data(), 1, w.text.size(), epw_) != w.text.size() ||
        std::fwrite(p.text.data(), 1, p.text.size(), epp_) != p.text.size())
        return Errno("Cannot write", base + ".epw");
    // The data begin right after the header text, so its length is each file's first record
    // offset.
    epwStart_ = static_cast<long long>(w.text.size());
    eppStart_ = static_cast<long long>(p.text.size());
    epwCountAt_ = static_cast<long long>(w.countAt);
    eppCountAt_ = static_cast<long long>(p.countAt);
    return std::nullopt;
}

std::optional<std::string> EpFileWriter::Append(std::uint32_t timeMs, const std::uint8_t* sweep, std::size_t samples,
                                                const EpRecord& record) {
    if (!epw_) return "The evoked-potential files are not open.";
    const auto n = static_cast<std::size_t>(info_.samples);
    // The record is prefilled with 128, so a shorter sweep is padded; a longer one is cut to the
    // header's length.
    std::vector<std::uint8_t> rec(n + 4, 128);
    // The time is stored most significant byte first; for example, 2000 ms becomes 00 00 07 D0.
    rec[0] = static_cast<std::uint8_t>(timeMs >> 24);
    rec[1] = static_cast<std::uint8_t>(timeMs >> 16);
    rec[2] = static_cast<std::uint8_t>(timeMs >> 8);
    rec[3] = static_cast<std::uint8_t>(timeMs);
    std::memcpy(rec.data() + 4, sweep, std::min(n, samples));
    // The record position comes from the count, not from the end of the file. For example, 1536
    // samples with count_ 2 writes at epwStart_ + 3080.
    const long long at = epwStart_ + static_cast<long long>(count_) * static_cast<long long>(n + 4);
    if (!WriteAt(epw_, at, rec.data(), rec.size())) return Errno("Cannot write", base_ + ".epw");
    ++count_;
    // The new sweep's parameters are written as record count_. If that fails, the count is
    // restored, so the next Append reuses the same waveform slot.
    if (auto why = RewriteParams(count_, record)) {
        --count_;
        return why;
    }
    return std::nullopt;
}

std::optional<std::string> EpFileWriter::RewriteParams(std::uint32_t n, const EpRecord& record) {
    if (!epp_ || n < 1 || n > count_) return "No such evoked-potential sweep.";
    const auto c = static_cast<std::size_t>(info_.columns);
    std::vector<std::uint8_t> rec(c * 6);
    for (std::size_t i = 0; i < c; ++i) {
        const auto r = EncodeReal6(record[i]);
        std::memcpy(rec.data() + 6 * i, r.data(), 6);
    }
    // For example, 18 columns make 108-byte records, and sweep 3 starts at eppStart_ + 216.
    const long long at = eppStart_ + static_cast<long long>(n - 1) * static_cast<long long>(c * 6);
    if (!WriteAt(epp_, at, rec.data(), rec.size())) return Errno("Cannot write", base_ + ".epp");
    return std::nullopt;
}

bool EpFileWriter::ReadSweep(std::uint32_t n, std::vector<std::uint8_t>& bytes) {
    if (!epw_ || n < 1 || n > count_) return false;
    const auto size = static_cast<std::size_t>(info_.samples);
    bytes.resize(size);
    // The offset skips the 4-byte time at the front of the record.
    return ReadAt(epw_, epwStart_ + static_cast<long long>(n - 1) * static_cast<long long>(size + 4) + 4, bytes.data(),
                  size);
}

std::optional<std::string> EpFileWriter::Finish(std::int64_t durationSeconds) {
    // Finish without an open pair returns no error.
    if (!epw_) return std::nullopt;
    const long long seconds = std::clamp<long long>(durationSeconds, 0, 999999);
    const auto n = static_cast<long long>(info_.samples), c = static_cast<long long>(info_.columns);
    const EpHeaderText w = EpWaveformHeader(info_);
    // The trailer goes where the next record would start. Both duration fields use the waveform
    // header's offset, which is the same in both files because Common comes first in each.
    bool ok = WriteAt(epw_, epwStart_ + count_ * (n + 4), kTrailer, kTrailerBytes) &&
              WriteAt(epp_, eppStart_ + count_ * c * 6, kTrailer, kTrailerBytes) &&
              WriteField(epw_, static_cast<long long>(w.durationAt), 6, seconds) &&
              WriteField(epp_, static_cast<long long>(w.durationAt), 6, seconds) &&
              WriteField(epw_, epwCountAt_, 10, count_) && WriteField(epp_, eppCountAt_, 10, count_);
    // The call sits before && ok, so both flushes and both closes run even after a failed write,
    // and the files are always closed.
    ok = std::fflush(epw_) == 0 && ok;
    ok = std::fflush(epp_) == 0 && ok;
    ok = std::fclose(epw_) == 0 && ok;
    ok = std::fclose(epp_) == 0 && ok;
    // Nulled so the destructor or a second Finish does not close again.
    epw_ = epp_ = nullptr;
    if (!ok) return Errno("Cannot finish", base_ + ".epw");
    return std::nullopt;
}

// ---- reading -------------------------------------------------------------------------------

namespace {

struct Scanned {
    std::vector<std::pair<std::string, std::string>> lines;
    long long dataStart = -1;
    long long countAt = -1;  // the num_waves value's offset
};

// Reads the header byte by byte up to CR LF "data_start"; the data begin after it.
Scanned ScanHeader(std::FILE* f) {
    Scanned s;
    std::string text;
    // Reads at most kMaxHeaderBytes. dataStart becomes the offset just past "data_start", which is
    // where the records begin.
    std::rewind(f);
    int ch;
    while (static_cast<long long>(text.size()) < kMaxHeaderBytes && (ch = std::fgetc(f)) != EOF) {
        text.push_back(static_cast<char>(ch));
        if (text.size() >= 12 && text.compare(text.size() - 12, 12, "\r\ndata_start") == 0) {
            s.dataStart = static_cast<long long>(text.size());
            break;
        }
    }
    // Without data_start, dataStart stays -1 and there are no lines, which Open rejects.
    if (s.dataStart < 0) return s;
    std::size_t at = 0;
    // Splits on CR LF; the last piece is "data_start" itself. A line without a blank gets an empty
    // value.
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        // Start of the line plus 10 reaches the same field that Common reserved after "num_waves
        // ".
        if (key == "num_waves") s.countAt = static_cast<long long>(at + 10);
        s.lines.emplace_back(key, sp == std::string::npos ? std::string() : line.substr(sp + 1));
        at = end + 2;
    }
    return s;
}

// Uses the first line with the key and skips leading blanks. It parses digits up to the first
// non-digit, so "12 s" gives 12. A missing key or a non-numeric value gives 0.
long long Number(const Scanned& s, const std::string& key) {
    for (const auto& [k, v] : s.lines) {
        if (k != key) continue;
        std::size_t i = v.find_first_not_of(' ');
        if (i == std::string::npos) return 0;
        long long n = 0;
        const auto r = std::from_chars(v.data() + i, v.data() + v.size(), n);
        return r.ec == std::errc() ? n : 0;
    }
    return 0;
}

}  // namespace

EpPair::~EpPair() { close(); }

void EpPair::close() {
    CloseFile(epw_);
    CloseFile(epp_);
    count_ = 0;
}

std::optional<std::string> EpPair::Open(const std::string& base, bool writable) {
    // Drops any earlier pair, so a failed Open leaves the object empty.
    close();
    base_ = base;
    const std::string invalid = "File " + base + ".epw invalid.";
    const char* mode = writable ? "r+b" : "rb";
    epw_ = std::fopen((base + ".epw").c_str(), mode);
    epp_ = std::fopen((base + ".epp").c_str(), mode);
    if (!epw_ || !epp_) {
        close();
        return invalid;
    }
    std::error_code e1, e2;
    // The error_code overloads report a failure through e1 and e2 instead of throwing.
    const auto wSize = static_cast<long long>(std::filesystem::file_size(base + ".epw", e1));
    const auto pSize = static_cast<long long>(std::filesystem::file_size(base + ".epp", e2));
    const Scanned w = ScanHeader(epw_), p = ScanHeader(epp_);
    const long long cols = Number(p, "num_param_cols"), waves = Number(p, "num_waves");
    const long long n = Number(w, "samples_per_wave"), stamp = Number(w, "bytes_per_timestamp");
    const long long wWaves = Number(w, "num_waves");
    // Every size is checked before it is used: a damaged or foreign file must not make a
    // read go anywhere but its records.
    const bool ok = !e1 && !e2 && w.dataStart > 0 && p.dataStart > 0 && (cols == 16 || cols == 18) && waves > 0 &&
                    waves <= 100000000 && n >= 1 && n <= 1000000 && stamp >= 1 && stamp <= 8 && wWaves == waves &&
                    pSize - p.dataStart - kTrailerBytes >= 0 &&
                    waves == (pSize - p.dataStart - kTrailerBytes) / (cols * 6) &&
                    wSize - w.dataStart - kTrailerBytes >= 0 &&
                    waves == (wSize - w.dataStart - kTrailerBytes) / (n + stamp);
    // For example, 1536 samples with 4-byte stamps and 10 waves need (wSize - dataStart - 12) /
    // 1540 to equal 10. The integer division lets up to 1539 stray bytes pass.
    if (!ok) {
        close();
        return invalid;
    }
    // Only the waveform file's lines are kept; HeaderValue and the exports read from them.
    header_ = w.lines;
    count_ = static_cast<std::uint32_t>(waves);
    samples_ = static_cast<int>(n);
    stampBytes_ = static_cast<int>(stamp);
    columns_ = static_cast<int>(cols);
    // A missing gain reads as 0; the clamp keeps any value within int.
    gain_ = static_cast<int>(std::clamp<long long>(Number(w, "channel_gain"), 0, 1000000000));
    epwStart_ = w.dataStart;
    eppStart_ = p.dataStart;
    // waves > 0 guarantees a num_waves line, so both offsets are set here.
    epwCountAt_ = w.countAt;
    eppCountAt_ = p.countAt;
    return std::nullopt;
}

std::string EpPair::HeaderValue(const std::string& key) const {
    for (const auto& [k, v] : header_)
        if (k == key) return v;
    return {};
}

// The time is read most significant byte first over stampBytes_ bytes; an 8-byte stamp keeps only
// its low 32 bits.
bool EpPair::ReadSweep(std::uint32_t n, std::uint32_t& timeMs, std::vector<std::uint8_t>& bytes) {
    if (!epw_ || n < 1 || n > count_) return false;
    const long long size = samples_ + stampBytes_;
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
    if (!ReadAt(epw_, epwStart_ + (n - 1) * size, rec.data(), rec.size())) return false;
    std::uint64_t t = 0;
    for (int i = 0; i < stampBytes_; ++i) t = (t << 8) | rec[static_cast<std::size_t>(i)];
    timeMs = static_cast<std::uint32_t>(t);
    bytes.assign(rec.begin() + stampBytes_, rec.end());
    return true;
}

bool EpPair::ReadParams(std::uint32_t n, EpRecord& record) {
    if (!epp_ || n < 1 || n > count_) return false;
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(columns_) * 6);
    if (!ReadAt(epp_, eppStart_ + (n - 1) * static_cast<long long>(rec.size()), rec.data(), rec.size())) return false;
    // Zeroed first, so a 16-column file leaves the remaining entries at 0.
    record.fill(0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(columns_); ++i) record[i] = DecodeReal6(rec.data() + 6 * i);
    return true;
}

bool EpPair::WriteParams(std::uint32_t n, const EpRecord& record) {
    if (!epp_ || n < 1 || n > count_) return false;
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(columns_) * 6);
    for (std::size_t i = 0; i < static_cast<std::size_t>(columns_); ++i) {
        const auto r = EncodeReal6(record[i]);
        std::memcpy(rec.data() + 6 * i, r.data(), 6);
    }
    // The flush puts the record into the file before the call reports success.
    return WriteAt(epp_, eppStart_ + (n - 1) * static_cast<long long>(rec.size()), rec.data(), rec.size()) &&
           std::fflush(epp_) == 0;
}

// Each later record moves down one slot in both files. The trailer then goes after the new last
// record, the count field is rewritten and the file is cut. For example, deleting sweep 2 of 5
// moves records 3..5 into slots 2..4 and puts the trailer at start + 4*size.
std::optional<std::string> EpPair::Delete(std::uint32_t n) {
    if (!epw_ || !epp_ || n < 1 || n > count_) return "No such evoked-potential sweep.";
    const std::string fail = "Cannot delete the sweep from " + base_ + ".epw";
    for (int file = 0; file < 2; ++file) {
        std::FILE* f = file == 0 ? epw_ : epp_;
        const long long size = file == 0 ? samples_ + stampBytes_ : columns_ * 6LL;
        const long long start = file == 0 ? epwStart_ : eppStart_;
        std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
        for (std::uint32_t k = n + 1; k <= count_; ++k) {
            if (!ReadAt(f, start + (k - 1) * size, rec.data(), rec.size()) ||
                !WriteAt(f, start + (k - 2) * size, rec.data(), rec.size()))
                return fail;
        }
        const long long end = start + (count_ - 1) * size;
        if (!WriteAt(f, end, kTrailer, kTrailerBytes) ||
            !WriteField(f, file == 0 ? epwCountAt_ : eppCountAt_, 10, count_ - 1) || std::fflush(f) != 0 ||
            ::ftruncate(::fileno(f), static_cast<off_t>(end + kTrailerBytes)) != 0)
            return fail;
    }
    // Lowered only after both files are done; an early return keeps the old count.
    --count_;
    return std::nullopt;
}

// ---- exports -------------------------------------------------------------------------------

namespace {

std::string Heading(const std::string& subject, const std::string& trial, std::int64_t date) {
    return "Subject:\t" + subject + "\r\nTrial:\t" + trial + "\r\nDate:\t" + TrialDateText(CivilFromSeconds(date)) + "\r\n";
}

std::string Fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

}  // namespace

// Uses the waveform file's subject and trial. The time column gets no decimals and every other
// column two. The export stops at the first record that cannot be read.
std::string EpExportParameters(EpPair& pair, std::int64_t date) {
    std::string s = Heading(pair.HeaderValue("subject"), pair.HeaderValue("trial"), date);
    s += "Parameters for each waveform\r\nWaveforms:\t" + std::to_string(pair.count()) +
         "\r\nParameters per waveform:\t" + std::to_string(pair.columns()) + "\r\n";
    for (int i = 0; i < pair.columns(); ++i)
        s += std::string(i ? "\t" : "") + EpColumnNames()[static_cast<std::size_t>(i)];
    s += "\r\n";
    EpRecord r{};
    for (std::uint32_t n = 1; n <= pair.count(); ++n) {
        if (!pair.ReadParams(n, r)) break;
        for (int i = 0; i < pair.columns(); ++i)
            s += std::string(i ? "\t" : "") + Fixed(r[static_cast<std::size_t>(i)], i == kColTime ? 0 : 2);
        s += "\r\n";
    }
    return s;
}

// One sample per line, as its byte value 0..255.
std::string EpExportWaveform(const std::string& subject, const std::string& trial, std::int64_t date,
                             const std::vector<std::uint8_t>& sweep, int gain) {
    std::string s = Heading(subject, trial, date);
    s += "Waveforms in ASCII format\r\nWaveforms:\t1\r\nSamples per waveform:\t" + std::to_string(sweep.size()) +
         "\r\nSample rate (Hz):\t48000\r\nGain:\t" + std::to_string(gain) + "\r\n";
    for (std::uint8_t b : sweep) s += std::to_string(b) + "\r\n";
    return s;
}

// One sweep per line with its samples separated by tabs; the trigger times are not exported.
std::string EpExportAllWaveforms(EpPair& pair, std::int64_t date) {
    std::string s = Heading(pair.HeaderValue("subject"), pair.HeaderValue("trial"), date);
    s += "Waveforms in ASCII format\r\nWaveforms:\t" + std::to_string(pair.count()) + "\r\nSamples per waveform:\t" +
         std::to_string(pair.samples()) + "\r\nSample rate (Hz):\t48000\r\nGain:\t" + std::to_string(pair.gain()) +
         "\r\n";
    std::vector<std::uint8_t> bytes;
    std::uint32_t t = 0;
    for (std::uint32_t n = 1; n <= pair.count(); ++n) {
        if (!pair.ReadSweep(n, t, bytes)) break;
        for (std::size_t i = 0; i < bytes.size(); ++i) s += (i ? "\t" : "") + std::to_string(bytes[i]);
        s += "\r\n";
    }
    return s;
}

}  // namespace zorv
