// The waveform and parameter files: the six-byte real, the header's byte layout, a pair
// written and read back, the checks that refuse a damaged pair, deletion and the exports.
#include "ep/ep_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace zorv {
namespace {

using test::TempDir;

using Bytes = std::array<std::uint8_t, 6>;

// Each value must encode to its listed bytes. All except NaN and 0.1 must also decode back
// exactly. NaN encodes to zeros, and 0.1 has no exact six-byte form, so it is checked within 1e-12
// instead.
TEST(EpReal6, KnownEncodingsAndRoundTrip) {
    const struct {
        double v;
        Bytes b;
    } cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},
        {1, {0x81, 0, 0, 0, 0, 0}},
        {-1, {0x81, 0, 0, 0, 0, 0x80}},
        {0.5, {0x80, 0, 0, 0, 0, 0}},
        {1.5, {0x81, 0, 0, 0, 0, 0x40}},
        {0.1, {0x7d, 0xcd, 0xcc, 0xcc, 0xcc, 0x4c}},
        {std::nan(""), {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeReal6(c.v), c.b) << c.v;
        if (c.v == c.v && c.v != 0.1) {
            EXPECT_EQ(DecodeReal6(c.b.data()), c.v);
        }
    }
    EXPECT_NEAR(DecodeReal6(EncodeReal6(0.1).data()), 0.1, 1e-12);
    // A fraction that rounds up to the next power of two carries into the exponent.
    EXPECT_EQ(DecodeReal6(EncodeReal6(std::nextafter(2.0, 0.0)).data()), 2.0);
    // Far beyond the range: the largest value, or 0.
    EXPECT_GT(DecodeReal6(EncodeReal6(1e300).data()), 1e38);
    EXPECT_EQ(DecodeReal6(EncodeReal6(1e-300).data()), 0);
    // The seed is fixed, so the thousand random values are the same on every run. The relative
    // bound of 2e-12 allows for the shorter mantissa of the six-byte form.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    for (int i = 0; i < 1000; ++i) {
        const double v = u(rng);
        EXPECT_NEAR(DecodeReal6(EncodeReal6(v).data()), v, std::abs(v) * 2e-12);
    }
}

// Reads the whole file in binary mode, so the \r\n line ends arrive unchanged.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Header values for one trial; samples sets the sweep length that the header records.
EpTrialInfo Info(int samples) {
    EpTrialInfo i;
    i.start = 1'796'000'000;  // Monday, 30 Nov 2026
    i.experimenter = "ann";
    i.subject = "rat 7\r\nx";  // a line break would start a new key
    i.trial = "ltp";
    i.swVersion = "1.0";
    i.samples = samples;
    i.gain = 10000;
    return i;
}

// n sweeps of `samples` bytes: sweep k holds k everywhere, its record k in every column.
void WritePair(const std::string& base, int n, int samples, std::int64_t seconds = 75) {
    EpFileWriter w;
    // Each writer step returns a value that tests false on success. The refusal test below shows
    // that Open returns an error text, so these asserts fail on any reported error.
    ASSERT_FALSE(w.Create(base, Info(samples)));
    for (int k = 1; k <= n; ++k) {
        std::vector<std::uint8_t> s(static_cast<std::size_t>(samples), static_cast<std::uint8_t>(k));
        EpRecord r;
        r.fill(k);
        // Sweep k is stamped 1000·k ms; the read-back test checks this as 7000 for sweep 7.
        ASSERT_FALSE(w.Append(static_cast<std::uint32_t>(1000 * k), s.data(), s.size(), r));
    }
    // The seconds passed here appear as the header's duration, 75 in the layout test.
    ASSERT_FALSE(w.Finish(seconds));
}

TEST(EpFiles, HeaderLayoutRecordsAndTrailer) {
    TempDir dir;
    const std::string base = (dir / "p").string();
    WritePair(base, 10, 960);
    const std::string epw = Slurp(base + ".epw"), epp = Slurp(base + ".epp");
    // The CR and LF in the subject have each become a space, keeping the value on one line.
    EXPECT_NE(epw.find("\r\nsubject rat 7  x\r\n"), std::string::npos);
    EXPECT_NE(epw.find("\r\nduration 75    s\r\n"), std::string::npos);
    const std::size_t count = epw.find("num_waves ");
    // The count is padded to a fixed 22 bytes with its line end; the deletion test shows it
    // rewritten at the same width.
    EXPECT_EQ(epw.substr(count, 22), "num_waves 10        \r\n");
    // The header also records where the count sits: the key's offset plus 11.
    EXPECT_NE(epw.find("num_waveforms_offset " + std::to_string(count + 11) + "\r\n"), std::string::npos);
    EXPECT_NE(epw.find("samples_per_wave 960\r\nchannel_gain 10000\r\n"), std::string::npos);
    // The sweep records start right after the data_start key.
    const std::size_t data = epw.find("\r\ndata_start") + 12;
    // Each record is 964 bytes, a 4-byte time followed by 960 samples, and the file ends with the
    // 12-byte \r\ndata_end\r\n trailer.
    EXPECT_EQ(epw.size(), data + 10 * 964 + 12);
    EXPECT_EQ(epw.substr(epw.size() - 12), "\r\ndata_end\r\n");
    // Record 3: its time (3000 ms) most significant byte first, then its bytes.
    EXPECT_EQ(static_cast<unsigned char>(epw[data + 2 * 964 + 2]), 0x0B);
    EXPECT_EQ(static_cast<unsigned char>(epw[data + 2 * 964 + 3]), 0xB8);
    EXPECT_NE(epp.find("num_param_cols 18\r\nparamname_1 Slope V/s\r\n"), std::string::npos);
    EXPECT_NE(epp.find("paramname_18 Y Pos\r\ndata_start"), std::string::npos);
    // 108 bytes a sweep is 18 × 6, one six-byte real per column.
    EXPECT_EQ(epp.size(), epp.find("\r\ndata_start") + 12 + 10 * 108 + 12);
}

TEST(EpFiles, PairReadBackAndDeletion) {
    TempDir dir;
    const std::string base = (dir / "p").string();
    WritePair(base, 10, 960);
    EpPair pair;
    // Open returns a value that tests false on success. Reading and deleting both follow from this
    // opened pair.
    ASSERT_FALSE(pair.Open(base, true));
    EXPECT_EQ(pair.count(), 10u);
    EXPECT_EQ(pair.samples(), 960);
    EXPECT_EQ(pair.gain(), 10000);
    EXPECT_EQ(pair.HeaderValue("trial"), "ltp");
    std::uint32_t t = 0;
    std::vector<std::uint8_t> bytes;
    EpRecord r{};
    ASSERT_TRUE(pair.ReadSweep(7, t, bytes));
    EXPECT_EQ(t, 7000u);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(960, 7));
    ASSERT_TRUE(pair.ReadParams(7, r));
    EXPECT_EQ(r[kColTime], 7);
    // Sweeps are numbered from 1 to count, so 0 and 11 are refused.
    EXPECT_FALSE(pair.ReadSweep(0, t, bytes));
    EXPECT_FALSE(pair.ReadSweep(11, t, bytes));
    // Deleting the middle sweep moves the rest down; the shorter count leaves no stale digit.
    ASSERT_FALSE(pair.Delete(5));
    ASSERT_TRUE(pair.ReadSweep(5, t, bytes));
    EXPECT_EQ(t, 6000u);
    // The count in the .epp also drops to 9 and keeps its padding.
    EXPECT_NE(Slurp(base + ".epp").find("num_waves 9         \r\n"), std::string::npos);
    // A fresh pair reads the new count from disk, so the deletion was written rather than only
    // held in memory.
    EpPair again;
    ASSERT_FALSE(again.Open(base));
    EXPECT_EQ(again.count(), 9u);
}

// Each step writes a fresh pair, damages it in one way and expects the same refusal naming the
// .epw. This holds even when only the .epp is damaged or missing.
TEST(EpFiles, DamagedPairsAreRefused) {
    TempDir dir;
    const std::string base = (dir / "p").string();
    auto refused = [&](const std::string& why) {
        EpPair pair;
        EXPECT_EQ(pair.Open(base), "File " + base + ".epw invalid.") << why;
    };
    WritePair(base, 3, 96);
    {
        // The last sweep of a one-sweep file: a valid pair of none, which playback refuses.
        WritePair(base, 1, 96);
        EpPair one;
        ASSERT_FALSE(one.Open(base, true));
        // Deleting the only sweep succeeds and leaves a pair with no sweeps, which Open then
        // refuses.
        ASSERT_FALSE(one.Delete(1));
    }
    refused("no sweeps");
    WritePair(base, 3, 96);
    // Cutting the last 12 bytes removes the data_end trailer.
    std::filesystem::resize_file(base + ".epw", std::filesystem::file_size(base + ".epw") - 12);
    refused("no trailer (recording cut off)");
    WritePair(base, 3, 96);
    std::string epp = Slurp(base + ".epp");
    // The replacement has the same 17 bytes, so every later offset stays valid and only the column
    // count is wrong.
    epp.replace(epp.find("num_param_cols 18"), 17, "num_param_cols 99");
    std::ofstream(base + ".epp", std::ios::binary) << epp;
    refused("column count");
    WritePair(base, 3, 96);
    std::filesystem::remove(base + ".epp");
    refused("no parameter file");
}

TEST(EpFiles, FilesOfLongPeriodsStillOpen) {
    // Recordings of 64 ms and more were once written with 48 samples a ms in the header.
    TempDir dir;
    const std::string base = (dir / "p").string();
    WritePair(base, 2, 4800);
    EpPair pair;
    ASSERT_FALSE(pair.Open(base));
    // The sample count comes back as written, 4800 a sweep.
    EXPECT_EQ(pair.samples(), 4800);
}

// The parameter export is a head with subject, trial and date, then the counts, a tab-separated
// row of names, and one row per sweep. In each row the time column prints as an integer and every
// other column with two decimals.
TEST(EpFiles, ExportsAsText) {
    TempDir dir;
    const std::string base = (dir / "p").string();
    WritePair(base, 2, 3);
    EpPair pair;
    ASSERT_FALSE(pair.Open(base));
    const std::string head = "Subject:\trat 7  x\r\nTrial:\tltp\r\nDate:\tMonday, 30 Nov 2026\r\n";
    std::string params = head + "Parameters for each waveform\r\nWaveforms:\t2\r\nParameters per waveform:\t18\r\n";
    for (int i = 0; i < 18; ++i) params += std::string(i ? "\t" : "") + EpColumnNames()[static_cast<std::size_t>(i)];
    params += "\r\n";
    for (int k = 1; k <= 2; ++k) {
        for (int i = 0; i < 18; ++i)
            params += std::string(i ? "\t" : "") + (i == kColTime ? std::to_string(k) : std::to_string(k) + ".00");
        params += "\r\n";
    }
    EXPECT_EQ(EpExportParameters(pair, 1'796'000'000), params);
    EXPECT_EQ(EpExportAllWaveforms(pair, 1'796'000'000),
              head + "Waveforms in ASCII format\r\nWaveforms:\t2\r\nSamples per waveform:\t3\r\nSample rate "
                     "(Hz):\t48000\r\nGain:\t10000\r\n1\t1\t1\r\n2\t2\t2\r\n");
    // A single waveform is exported from its bytes alone, with the same head and one sample per
    // line.
    EXPECT_EQ(EpExportWaveform("s", "t", 1'796'000'000, {0, 255}, 500),
              "Subject:\ts\r\nTrial:\tt\r\nDate:\tMonday, 30 Nov 2026\r\nWaveforms in ASCII format\r\nWaveforms:\t1\r\n"
              "Samples per waveform:\t2\r\nSample rate (Hz):\t48000\r\nGain:\t500\r\n0\r\n255\r\n");
}

}  // namespace
}  // namespace zorv
