#pragma once
// The files of an evoked-potential recording: the waveform file (.epw: one record per
// sweep, a 4-byte trigger time in ms, most significant byte first, then the sweep's bytes)
// and the parameter file (.epp: one record of 16 or 18 six-byte reals per sweep), both
// behind a common text header; the six-byte real; reading a pair back with every size
// taken from its header and checked against the file; the text exports (.exp).
//
// Threads: one object on one thread at a time (the main thread in the program).

#include "ep/ep_measure.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

// A real as 6 bytes: byte 0 the exponent biased by 129 (0 for the value 0), bytes 1..5 a
// 39-bit fraction, least significant first, the sign in the top bit of byte 5. Values
// beyond its range saturate; NaN is written as 0.
std::array<std::uint8_t, 6> EncodeReal6(double value);
double DecodeReal6(const std::uint8_t* bytes);

// What the header of both files says about the trial.
struct EpTrialInfo {
    std::int64_t start = 0;       // the recording's start, local seconds since 1970
    std::string experimenter, subject, trial, comments;
    std::string swVersion;
    int samples = 0;              // samples per sweep
    int gain = 0;                 // the channel's gain
    int columns = kEpParamColumns;  // 18, or 16 without tracked positions
};

// The file pair of a recording being made. Every method either completes or returns the
// reason it failed (the files are left as far as they got).
class EpFileWriter {
public:
    EpFileWriter() = default;
    ~EpFileWriter();
    EpFileWriter(const EpFileWriter&) = delete;
    EpFileWriter& operator=(const EpFileWriter&) = delete;

    // Creates base.epw and base.epp with their headers.
    std::optional<std::string> Create(const std::string& base, const EpTrialInfo& info);
    // Appends one sweep (exactly the header's samples; shorter ones are padded with 128).
    std::optional<std::string> Append(std::uint32_t timeMs, const std::uint8_t* sweep, std::size_t samples,
                                      const EpRecord& record);
    // Rewrites the parameter record of sweep n (1-based).
    std::optional<std::string> RewriteParams(std::uint32_t n, const EpRecord& record);
    // Reads back the bytes of sweep n (1-based) already written.
    bool ReadSweep(std::uint32_t n, std::vector<std::uint8_t>& bytes);
    // The trailer and the counts; the files are closed.
    std::optional<std::string> Finish(std::int64_t durationSeconds);
    bool open() const { return epw_ != nullptr; }
    std::uint32_t count() const { return count_; }

private:
    std::FILE* epw_ = nullptr;
    std::FILE* epp_ = nullptr;
    std::string base_;
    EpTrialInfo info_;
    long long epwStart_ = 0, eppStart_ = 0;
    long long epwCountAt_ = 0, eppCountAt_ = 0;  // byte offsets of the num_waves values
    std::uint32_t count_ = 0;
};

// The common header's text up to "data_start" for one file, with where the count and the
// duration go; exposed for the tests of the byte layout.
struct EpHeaderText {
    std::string text;
    std::size_t durationAt = 0;  // offset of the duration's 6-character field
    std::size_t countAt = 0;     // offset of num_waves's 10-character field
};
EpHeaderText EpWaveformHeader(const EpTrialInfo& info);
EpHeaderText EpParameterHeader(const EpTrialInfo& info);

// A pair read back. Open refuses a pair whose counts, sizes and trailers do not agree;
// every read afterwards stays inside the records the header announced.
class EpPair {
public:
    EpPair() = default;
    ~EpPair();
    EpPair(const EpPair&) = delete;
    EpPair& operator=(const EpPair&) = delete;

    // base: the path without extension. The reason when the pair is not valid.
    std::optional<std::string> Open(const std::string& base, bool writable = false);

    std::uint32_t count() const { return count_; }
    int samples() const { return samples_; }
    int columns() const { return columns_; }
    int gain() const { return gain_; }
    // Header lines by key ("subject", "trial", "trial_date", ...); empty when absent.
    std::string HeaderValue(const std::string& key) const;

    // Sweep n (1-based): its trigger time and bytes. False when n is out of range or the read failed.
    bool ReadSweep(std::uint32_t n, std::uint32_t& timeMs, std::vector<std::uint8_t>& bytes);
    bool ReadParams(std::uint32_t n, EpRecord& record);
    bool WriteParams(std::uint32_t n, const EpRecord& record);
    // Removes sweep n from both files; the counts and trailers follow.
    std::optional<std::string> Delete(std::uint32_t n);

private:
    void close();

    std::FILE* epw_ = nullptr;
    std::FILE* epp_ = nullptr;
    std::string base_;
    std::vector<std::pair<std::string, std::string>> header_;
    std::uint32_t count_ = 0;
    int samples_ = 0, stampBytes_ = 4, columns_ = 0, gain_ = 0;
    long long epwStart_ = 0, eppStart_ = 0, epwCountAt_ = 0, eppCountAt_ = 0;
};

// The text exports, as the results window shows them. `date`: local seconds of the export.
std::string EpExportParameters(EpPair& pair, std::int64_t date);
std::string EpExportWaveform(const std::string& subject, const std::string& trial, std::int64_t date,
                             const std::vector<std::uint8_t>& sweep, int gain);
std::string EpExportAllWaveforms(EpPair& pair, std::int64_t date);

}  // namespace zorv
