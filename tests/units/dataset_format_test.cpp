/*
 * Fixes the text and byte layout of dataset files. BuildDatasetHeaders turns DatasetHeaderValues
 * into a common header, shared by every file, plus a header for each file kind that ends in a
 * blank count field at a known offset. The encode and decode functions fix each record's bytes.
 * DatasetFileWriter writes the headers, "data_start", the records and a trailer, and on finish
 * fills the count and duration fields in place. DatasetFileReader reads back whatever records are
 * present, even from files that are cut short or were never finished.
 */
#include "units/dataset_format.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "units/dataset_reader.h"
#include "units/dataset_writer.h"

namespace zorv {
namespace {

DatasetHeaderValues sampleValues() {
    DatasetHeaderValues v;
    v.start = {2015, 3, 3, 14, 7, 9};
    v.experimenter = "Ann";
    // In the header the comment's CR LF becomes two spaces, as kCommon shows.
    v.comment = "two\r\nlines";
    v.swVersion = "1.2.2.16";
    v.position = {768, 574, 40, 753, 20, 560, 0, 4, {{90, 270, 0, 360}}, 600};
    return v;
}

// The duration field is ten blanks, filled in only when a writer finishes.
const std::string kCommon =
    "trial_date Tuesday, 3 Mar 2015\r\n"
    "trial_time 14:07:09\r\n"
    "experimenter Ann\r\n"
    "comments two  lines\r\n"
    "duration           \r\n"
    "sw_version 1.2.2.16\r\n";

// Overwrites digits.size() characters in place, so the length never changes; "12" written into the
// ten-blank duration leaves eight blanks after it.
std::string filled(std::string text, std::size_t offset, std::string_view digits) {
    text.replace(offset, digits.size(), digits);
    return text;
}

TEST(DatasetFormat, TrialDateAndTime) {
    struct Case {
        TrialStart t;
        const char* date;
        const char* time;
    } cases[] = {{{2026, 12, 10, 9, 5, 30}, "Thursday, 10 Dec 2026", "09:05:30"},
                 {{2015, 3, 3, 14, 7, 9}, "Tuesday, 3 Mar 2015", "14:07:09"},
                 {{2000, 2, 29, 0, 0, 0}, "Tuesday, 29 Feb 2000", "00:00:00"},
                 {{1969, 12, 31, 23, 59, 59}, "Wednesday, 31 Dec 1969", "23:59:59"}};
    // The cases include a leap day and a day before 1970.
    for (const auto& c : cases) {
        EXPECT_EQ(TrialDateText(c.t), c.date);
        EXPECT_EQ(TrialTimeText(c.t), c.time);
    }
}

TEST(DatasetFormat, HeadersAndCountFieldOffsets) {
    const DatasetHeaders h = BuildDatasetHeaders(sampleValues());
    EXPECT_EQ(h.common, kCommon);
    // The offset points just past "duration ", at the first blank.
    EXPECT_EQ(h.durationOffset, kCommon.find("duration ") + 9);
    const std::string blanks(10, ' ');
    struct Case {
        DatasetFileKind kind;
        std::string text;
        std::size_t countLineBytes;
    } cases[] = {
        {DatasetFileKind::Tetrode,
         "num_chans 4\r\ntimebase 96000 hz\r\nbytes_per_timestamp 4\r\nsamples_per_spike 50\r\n"
         "sample_rate 48000 hz\r\nbytes_per_sample 1\r\nspike_format t,ch1,t,ch2,t,ch3,t,ch4\r\n"
         "num_spikes " + blanks + "\r\n", 23},
        {DatasetFileKind::Eeg,
         "num_chans 1\r\nsample_rate 250.0 hz\r\nEEG_samples_per_position 5\r\nbytes_per_sample 1\r\n"
         "num_EEG_samples " + blanks + "\r\n", 28},
        {DatasetFileKind::Egf,
         "num_chans 1\r\nsample_rate 4800 Hz\r\nbytes_per_sample 2\r\nnum_EGF_samples " + blanks + "\r\n", 28},
        {DatasetFileKind::Position,
         "num_colours 4\r\nmin_x 0\r\nmax_x 768\r\nmin_y 0\r\nmax_y 574\r\nwindow_min_x 40\r\nwindow_max_x 753\r\n"
         "window_min_y 20\r\nwindow_max_y 561\r\ntimebase 50 hz\r\nbytes_per_timestamp 4\r\nsample_rate 50.0 hz\r\n"
         "EEG_samples_per_position 5\r\nbearing_colour_1 90\r\nbearing_colour_2 270\r\nbearing_colour_3 0\r\n"
         "bearing_colour_4 360\r\npos_format t,x1,y1,x2,y2,x3,y3,x4,y4\r\nbytes_per_coord 2\r\n"
         "pixels_per_metre 600\r\nnum_pos_samples " + blanks + "\r\n", 28},
        {DatasetFileKind::Input,
         "num_chans 1\r\nevent_logging\r\nbytes_per_sample 7\r\ntimebase 1000 hz\r\nbytes_per_timestamp 4\r\n"
         "bytes_per_type 1\r\nbytes_per_value 2\r\ndata_format t,type,value\r\nnum_inp_samples " + blanks + "\r\n", 28},
        {DatasetFileKind::Stimulus,
         "num_chans 1\r\ntimebase 1000 hz\r\nbytes_per_timestamp 4\r\ndata_format t\r\nnum_stm_samples " + blanks + "\r\n",
         28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(h.typeHeader(c.kind), c.text);
        const std::string file = h.common + h.typeHeader(c.kind);
        // The count field is the ten blanks and CR LF that end the file's headers, hence size
        // minus 12.
        EXPECT_EQ(h.countFieldOffset(c.kind), file.size() - 12);
        // Measures the last line with its CR LF: "num_spikes " (11) + 10 blanks + 2 = 23.
        EXPECT_EQ(file.size() - file.rfind("\r\n", file.size() - 3) - 2, c.countLineBytes);
    }
    EXPECT_EQ(kCommon.substr(h.durationOffset - 9, 21), "duration " + blanks + "\r\n");
}

TEST(DatasetFormat, PositionHeaderFollowsTheTrackerKind) {
    struct Case {
        int kind, spots;
        const char* maxX;
        const char* maxY;
        bool numpix;
    } cases[] = {{0, 4, "753", "561", false}, {0, 2, "753", "561", false}, {2, 4, "753", "561", true},
                 {3, 2, "753", "561", true},  {3, 4, "753", "561", false}, {4, 1, "755", "563", true},
                 {4, 4, "755", "563", false}};
    // In these cases kinds 2, 3 and 4 can switch the format to numpix, kind 3 only with two spots
    // and kind 4 with one; kind 4 also moves both window maxima up by 2.
    for (const auto& c : cases) {
        auto v = sampleValues();
        v.position.trackerKind = c.kind;
        v.position.trackedSpots = c.spots;
        const std::string text = BuildDatasetHeaders(v).typeHeader(DatasetFileKind::Position);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find(std::string("window_max_x ") + c.maxX + "\r\n"), std::string::npos);
        EXPECT_NE(text.find(std::string("window_max_y ") + c.maxY + "\r\n"), std::string::npos);
        EXPECT_EQ(text.find("pos_format t,x1,y1,x2,y2,numpix1,numpix2\r\n") != std::string::npos, c.numpix);
    }
    // The 16 kHz flag changes the timebase of both input and stimulus files.
    auto v = sampleValues();
    v.dioTimeBase16k = true;
    const auto h = BuildDatasetHeaders(v);
    EXPECT_NE(h.typeHeader(DatasetFileKind::Input).find("timebase 16000 hz\r\n"), std::string::npos);
    EXPECT_NE(h.typeHeader(DatasetFileKind::Stimulus).find("timebase 16000 hz\r\n"), std::string::npos);
}

TEST(DatasetFormat, RecordBytes) {
    SpikeRecord s;
    s.time = 0x01020304;
    for (std::size_t b = 0; b < 4; ++b)
        for (std::size_t i = 0; i < 50; ++i) s.samples[b][i] = static_cast<std::int8_t>(b * 10 + i - 100);
    std::uint8_t out[kSpikeRecordBytes];
    encodeSpikeRecord(s, out);
    for (std::size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 54 * b), 4), "\x01\x02\x03\x04");
        EXPECT_EQ(static_cast<std::int8_t>(out[54 * b + 4]), static_cast<std::int8_t>(b * 10 - 100));
    }
    EXPECT_EQ(decodeSpikeRecord(out).samples, s.samples);
    // A stereotrode of channels 3 and 4: two blocks of time and zeros first.
    s.blocks = 0x0C;
    encodeSpikeRecord(s, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 108),
              std::string("\x01\x02\x03\x04", 4) + std::string(50, '\0') + std::string("\x01\x02\x03\x04", 4) +
                  std::string(50, '\0'));
    EXPECT_EQ(static_cast<std::int8_t>(out[108 + 4]), -80);

    std::uint8_t pos[20];
    // Position records are a 4-byte big-endian time followed by eight big-endian 16-bit words, 20
    // bytes in all.
    const PositionRecord p{7, {{1, 2, 0x0304, 1023, 5, 6, 7, 0xFFFF}}};
    encodePositionRecord(p, pos);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pos), 20),
              std::string("\0\0\0\x07\0\x01\0\x02\x03\x04\x03\xff\0\x05\0\x06\0\x07\xff\xff", 20));
    EXPECT_EQ(decodePositionRecord(pos), p);

    std::uint8_t inp[7];
    // Input records are a 4-byte big-endian time, a type byte and a big-endian 16-bit value, 7
    // bytes.
    encodeInputRecord({0x10000, 'K', 0x0041}, inp);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inp), 7), std::string("\0\x01\0\0K\0A", 7));
    EXPECT_EQ(decodeInputRecord(inp), (InputRecord{0x10000, 'K', 0x41}));

    std::uint8_t egf[2];
    // EGF samples are little-endian two's complement, so -2 is FE FF.
    encodeEgfSample(-2, egf);
    EXPECT_EQ(egf[0], 0xFE);
    EXPECT_EQ(egf[1], 0xFF);
    EXPECT_EQ(decodeEgfSample(egf), -2);
    // Number 1 takes the bare extension; any other number is appended to it.
    EXPECT_EQ(eegExtension(1), ".eeg");
    EXPECT_EQ(eegExtension(2), ".eeg2");
    EXPECT_EQ(egfExtension(64), ".egf64");
    EXPECT_EQ(tetrodeExtension(0), ".0");
    EXPECT_EQ(tetrodeExtension(16), ".16");
}

// Every file of a small dataset, byte for byte.
TEST(DatasetWriter, GoldenFiles) {
    test::TempDir dir;
    const DatasetHeaders h = BuildDatasetHeaders(sampleValues());
    const std::string trailer = "\r\ndata_end\r\n";

    DatasetFileWriter set;
    // A ".set" takes its body in place of records and gets no "data_start" or trailer; finish
    // still fills the duration.
    ASSERT_TRUE(set.create(dir / "t.set", h, DatasetFileKind::Setup, "ADC_fullscale_mv 1500\r\n"));
    ASSERT_TRUE(set.finish(0, 12));
    EXPECT_EQ(test::readFile(dir / "t.set"), filled(kCommon, h.durationOffset, "12") + "ADC_fullscale_mv 1500\r\n");

    struct Case {
        DatasetFileKind kind;
        std::string records;
        std::uint32_t count;
        const char* countText;
    } cases[] = {
        {DatasetFileKind::Tetrode, std::string(216, '\x05'), 1, "1"},
        {DatasetFileKind::Eeg, std::string("\x01\xff\x7f", 3), 3, "3"},
        {DatasetFileKind::Egf, std::string("\x01\x00\xfe\xff", 4), 2, "2"},
        {DatasetFileKind::Position, std::string(40, '\x02'), 2, "2"},
        {DatasetFileKind::Input, std::string("\0\0\0\0I\0\0\0\0\0\0O\0\0", 14), 2, "2"},
        {DatasetFileKind::Stimulus, std::string("\0\0\0\x10", 4), 123, "123"},
        {DatasetFileKind::Tetrode, "", 0, "0"},
        {DatasetFileKind::Egf, "", 4294967295u, "4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        DatasetFileWriter w;
        ASSERT_TRUE(w.create(dir / "t.x", h, c.kind));
        w.append(c.records);
        ASSERT_TRUE(w.finish(c.count, 12));
        std::string expected = filled(kCommon, h.durationOffset, "12") + h.typeHeader(c.kind);
        expected = filled(expected, h.countFieldOffset(c.kind), c.countText);
        expected += "data_start" + c.records + trailer;
        EXPECT_EQ(test::readFile(dir / "t.x"), expected);
    }
}

TEST(DatasetWriter, LargeAppendsAndDiscard) {
    test::TempDir dir;
    const DatasetHeaders h = BuildDatasetHeaders(sampleValues());
    DatasetFileWriter w;
    ASSERT_TRUE(w.create(dir / "t.egf", h, DatasetFileKind::Egf));
    std::string second(9600, '\0');
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 7);
    // Twenty EGF seconds of 9600 bytes and one append of 200000 bytes; recordBytes counts every
    // byte appended.
    for (int s = 0; s < 20; ++s) w.append(second);       // crosses the buffer many times
    w.append(std::string(200000, 'z'));                   // larger than the buffer
    EXPECT_EQ(w.recordBytes(), 20u * 9600 + 200000);
    ASSERT_TRUE(w.finish(100000, 20));
    const std::string bytes = test::readFile(dir / "t.egf");
    // Record data begins after the headers and the 10 bytes of "data_start"; the file ends with
    // the 12-byte trailer.
    const std::size_t data = (kCommon + h.typeHeader(DatasetFileKind::Egf)).size() + 10;
    EXPECT_EQ(bytes.size(), data + 20 * 9600 + 200000 + 12);
    EXPECT_EQ(bytes.substr(data + 9600, 9600), second);

    DatasetFileWriter empty;
    ASSERT_TRUE(empty.create(dir / "t.3", h, DatasetFileKind::Tetrode));
    // Discarding removes the file that create made.
    ASSERT_TRUE(empty.discard());
    EXPECT_FALSE(std::filesystem::exists(dir / "t.3"));

    DatasetFileWriter bad;
    const auto r = bad.create(dir / "missing" / "t.1", h, DatasetFileKind::Tetrode);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("t.1"), std::string::npos);
    // finish on a writer whose create failed returns false.
    EXPECT_FALSE(bad.finish(0, 0));
}

TEST(DatasetReader, ReadsWhatIsThereEvenFromDamagedFiles) {
    test::TempDir dir;
    const DatasetHeaders h = BuildDatasetHeaders(sampleValues());
    {
        DatasetFileWriter w;
        ASSERT_TRUE(w.create(dir / "t.inp", h, DatasetFileKind::Input));
        for (std::uint32_t i = 0; i < 5; ++i) {
            std::uint8_t r[7];
            encodeInputRecord({i, 'I', static_cast<std::uint16_t>(i * 3)}, r);
            w.append(r, 7);
        }
        ASSERT_TRUE(w.finish(5, 1));
    }
    const std::string whole = test::readFile(dir / "t.inp");
    const std::string countLine = "num_inp_samples ";
    // countAt is the first character of the count digits.
    const std::size_t countAt = whole.find(countLine) + countLine.size();
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint32_t> declared;
        std::uint64_t records;
        bool trailer;
    } cases[] = {
        {"whole", whole, 5, 5, true},
        {"interrupted: blank count, no trailer", whole.substr(0, whole.size() - 12).replace(countAt, 1, " "),
         std::nullopt, 5, false},
        {"cut inside a record", whole.substr(0, whole.size() - 12 - 3), 5, 4, false},
        {"count larger than the data", std::string(whole).replace(countAt, 2, "99"), 99, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir / "c.inp", c.bytes);
        DatasetFileReader r;
        ASSERT_TRUE(r.open(dir / "c.inp"));
        EXPECT_EQ(r.info().kind, DatasetFileKind::Input);
        EXPECT_EQ(r.info().declaredCount, c.declared);
        EXPECT_EQ(r.info().records, c.records);
        EXPECT_EQ(r.info().hasTrailer, c.trailer);
        EXPECT_EQ(r.info().value("timebase"), "1000 hz");
        // A key with no value reads as empty text.
        EXPECT_EQ(r.info().value("event_logging"), "");
        EXPECT_EQ(r.info().number("duration"), 1u);
        std::uint8_t buf[7 * 10];
        // readRecords returns how many records it actually read: starting at record 1 it can read
        // only records - 1, however many are asked for.
        ASSERT_EQ(r.readRecords(1, 10, buf), c.records - 1);
        EXPECT_EQ(decodeInputRecord(buf + 7), (InputRecord{2, 'I', 6}));
    }
    // Rejected: an empty file, text with no header, a common header with no kind header, and the
    // same followed by "data_start".
    for (const std::string& bad : {std::string(), std::string("hello"), kCommon, kCommon + "data_start"}) {
        test::writeFile(dir / "bad.1", bad);
        DatasetFileReader r;
        EXPECT_FALSE(r.open(dir / "bad.1"));
    }
    DatasetFileReader none;
    EXPECT_FALSE(none.open(dir / "absent.1"));
}

}  // namespace
}  // namespace zorv
