// The BPF header and record layout: a golden header for one fixed setup, the rules of its
// number lists, and the record sizes the header declares and a reader finds.
#include "bpf/bpf_format.h"
#include "bpf/bpf_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace zorv {
namespace {

// Splits header text at each CR LF. A trailing piece with no CR LF is kept with <no CR LF>
// appended, so a missing terminator shows as a mismatched last line; a lone LF stays inside its
// line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eol = text.find("\r\n", pos);
        if (eol == std::string::npos) {
            out.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(pos, eol - pos));
        pos = eol + 2;
    }
    return out;
}

// Two tetrodes, three EEG channels (a slot, a slot that names no channel, an input bit
// above 31), sync on, one-millisecond spikes, a name with a quotation mark.
SystemSetup fixedSetup() {
    SystemSetup s;
    s.gain_ch.fill(10000);
    s.gain_ch[2] = 2000;
    s.gain_ch[4] = 5000;
    // Slot 1 saves EEG from channel 5 as BPF channel 3. EEG_ch counts from 1, so its calibration
    // uses gain_ch[4]: 5000 times BPFcaladjust 1.5 gives 7500.000000.
    s.saveEEG_ch[1] = 1;
    s.EEG_ch[1] = 5;
    s.BPFEEG_ch[1] = 3;
    // Slot 3 is saved but names channel 0, so its calibration prints as 0.000000, while it is
    // still listed as BPF channel 40.
    s.saveEEG_ch[3] = 1;
    s.EEG_ch[3] = 0;
    s.BPFEEG_ch[3] = 40;
    // A recorded input adds a third EEG channel, listed as BPFEEGin 33 with calibration 1.0 after
    // the two slots.
    s.BPFrecord[2] = 1;
    s.BPFbit[2] = 40;
    s.BPFEEGin[2] = 33;
    // Turning sync on with input 31 gives one sync channel, listed as 31, and a 2005-byte sync
    // record: 1 identifier byte, 4 stamp bytes and 1000 two-byte samples.
    s.BPFrecordSyncin1 = 1;
    s.BPFsyncin1 = 31;
    s.collectMask[1] = 1;
    s.collectMask[3] = 1;
    // Names index channels from 0 but labels print from 1, and the quotation mark becomes an
    // apostrophe, so entry 0 is listed as label 1 and entry 9 as label 10.
    s.channame_ch[0] = "A\"b";
    s.channame_ch[9] = "T3";
    // A spike length of 1 gives 48 samples per channel, so a tetrode record is 7 + 2 × 4 × 48 =
    // 391 bytes.
    s.BPFspikelen = 1;
    s.pretrigSamps = 10;
    s.BPFcaladjust = 1.5;
    s.BPFcaladjustmode = 0;
    return s;
}

// A fixed start keeps the Date and Time lines the same on every run. The date prints day first
// without leading zeros, and the time is zero-padded.
const CivilTime kStart{2026, 3, 7, 9, 5, 4};

TEST(BpfHeader, GoldenHeaderForAFixedSetupLineByLine) {
    const SystemSetup s = fixedSetup();
    const BpfLayout l = BpfLayoutFrom(s, 1000, 1);
    std::string gains = "%ListOfGains.0 (";
    for (int c = 0; c < 64; ++c) gains += c == 2 ? "5000 " : c == 4 ? "5000 " : "10000 ";
    gains += ")";
    // The EEG record holds 1000 samples for each of the three channels: 1 + 4 + 2 × 3 × 1000 =
    // 6005 bytes.
    const std::vector<std::string> want = {
        "%%BEGIN_HEADER BRAIN_POTENTIAL_FILE Version.2.0",
        "%%BEGIN GENERAL_INFORMATION",
        "//\tThis format was designed to be flexible and transparent to developers and users alike.",
        "//\tTo achieve this respect the following conventions in creating and analysing these files.",
        "//\tConventions.",
        "//\t'//' lines indicate a comment.",
        "//\tWhite space separates fields.",
        "//\t%%BEGIN_HEADER PROGRAM_NAME Version.#.# must be on first line.",
        "//\tInformation is organized according to any number of \"sections\".",
        "//\t'%%BEGIN SECTION_NAME' marks the start of a section.",
        "//\t'%%END' (SECTION_NAME is optional) marks the end of a section.",
        "//\tThe order of sections and the information within a section is not important.",
        "//\tThe file format mixes ASCII and Binary. These encodings are distinguished using the convention below.",
        "//\t%Label.Number indicates a type of information (Label) and the number of Bytes used to represent it.",
        "//\t\t%Label.0  indicates the representation is ASCII.",
        "//\t\t%Label.NumberGreaterThanZero indicates the representation is Binary and occupies "
        "NumberGreaterThanZero bytes.",
        "//\t\tInformation following %Label.Number is given between ()i and/or [].",
        "//\t\t() encloses ASCII information",
        "//\t\t[] indicates the binary array structure that is used.",
        "//\t\te.g. %TetrodeRecordFormat.519 Identifier.1 100usTimeStamp.4 TetrodeChannel.1 DiscriminatedUnit.1 "
        "Voltage.2[4][64]",
        "//\t\tmeans the TetrodeRecordFormat s binary and occupies 519 bytes that are organized as:",
        "//\t\t1 byte Identifier",
        "//\t\t4 byte 100usTimeStamp",
        "//\t\t1 byte TetrodeChannel",
        "//\t\t1 byte DiscriminatedUnit",
        "//\t\t2 byte Voltages in a 4X64 2-D array [4 Channels][32 Voltages per Channel]",
        "//\tA particular %Label is not necessary but if it is present the appropriate type of value also be given.",
        "//\tFor example",
        "//\t%NumberOfSingleChannels.0 (0)",
        "//\t%ListOfSingleChannels.0 (-1)",
        "//\tcould both be omitted since there are none.",
        "//\tbut since they appear %NumberOfSingleChannels.0 must have (0) to indicate there are no channels",
        "//\tand since it is also given",
        "//\t%ListOfSingleChannels.0 must have (-1) or some other non-sensical integer number to indicate it "
        "doesn't apply.",
        "%%END GENERAL_INFORMATION",
        "",
        "%%BEGIN DATABASE_INFORMATION",
        "%Date.0 (7/3/2026)",
        "\t//(dd/mm/yy)",
        "%Time.0 (09:05:04)",
        "\t//(hh:mm:ss)",
        "%AcquisitionSystem.0 (QuarnZorvUSB-v1.0)",
        "%%END DATABASE_INFORMATION",
        "",
        "%%BEGIN SETUP_INFORMATION",
        "%NumberOfSamplingTypes.0 (2)",
        "%SpikeSamplingFrequency.0 (48000)",
        "%EegSamplingFrequency.0 (2000)",
        "%NumberOfChannelTypes.0 (5)",
        "%NumberOfEegChannels.0 (3)",
        "%ListOfEegChannels.0 ( 3 40 33)",
        "%NumberOfSyncChannels.0 (1)",
        "%ListOfSyncChannels.0 (31)",
        "%NumberOfSingleChannels.0 (0)",
        "%ListOfSingleChannels.0 (-1)",
        "%NumberOfStereoChannels.0 (0)",
        "%ListOfStereoChannels.0 (-1)",
        "%NumberOfTetrodeChannels.0 (2)",
        "%ListOfTetrodeChannels.0 (0.1.2.3 8.9.10.11)",
        gains,
        "%ListOfCalibrations.0 ( 7500.000000 0.000000 1.0)",
        "%ChannelLabel.0 ( 1 \"A'b\" )",
        "%ChannelLabel.0 ( 10 \"T3\" )",
        "%%END SETUP_INFORMATION",
        "",
        "%%BEGIN RECORD_FORMAT_INFORMATION",
        "%EegIdentifier.1 ('E')",
        "%EegRecordFormat.6005 Identifier.1 100usTimeStamp.4 Voltage.2[3][1000]",
        "%SyncIdentifier.1 ('Y')",
        "%SyncRecordFormat.2005 Identifier.1 100usTimeStamp.4 Voltage.2[1000]",
        "%SingleIdentifier.1 ('U')",
        "%SingleRecordFormat.71 Identifier.1 100usTimeStamp.4 Channel.1 DiscriminatedUnit.1 Voltage.2[1][32]",
        "%StereoIdentifier.1 ('S')",
        "%StereoRecordFormat.135 Identifier.1 100usTimeStamp.4 StereoChannel.1 DiscriminatedUnit.1 Voltage.2[2][32]",
        "%TetrodeIdentifier.1 ('T')",
        "%TetrodeRecordFormat.391 Identifier.1 100usTimeStamp.4 TetrodeChannel.1 DiscriminatedUnit.1 "
        "Voltage.2[4][48]",
        "%KeyEventIdentifier.1 ('K')",
        "%KeyEventRecordFormat.6 Identifier.1 100usTimestamp.4 ASCII.1",
        "%InputEventIdentifier.1 ('I')",
        "%InputEventRecordFormat.7 Identifier.1 100usTimeStamp.4 Value.2",
        "%OutputEventIdentifier.1 ('O')",
        "%OutputEventRecordFormat.7 Identifier.1 100usTimeStamp.4 Value.2",
        "%%END RECORD_FORMAT_INFORMATION",
        "",
        "%%END_HEADER",
    };
    const auto got = lines(BuildBpfHeader(s, l, kStart));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

// A default setup has no EEG slots, tetrodes or sync inputs here, so each of those lists prints
// -1. Insight mode includes only E records, yet with no EEG channels no EegRecordFormat line is
// written.
TEST(BpfHeader, ListsWithoutEegTetrodesOrSyncAndInsightMode) {
    SystemSetup s;
    // A default setup records sync, as the header check near the end reads one sync channel from
    // it, so sync is switched off here to get -1 in the sync list.
    s.BPFrecordSyncin1 = 0;
    s.BPFinsightmode = 1;
    // Channel index 3 is labelled 4, and CR and LF each become one space, which gives two spaces.
    s.channame_ch[3] = "a\r\nb";
    const auto got = lines(BuildBpfHeader(s, BpfLayoutFrom(s, 0, 1), kStart));
    auto has = [&](const std::string& line) { return std::find(got.begin(), got.end(), line) != got.end(); };
    EXPECT_TRUE(has("%NumberOfEegChannels.0 (0)"));
    EXPECT_TRUE(has("%ListOfEegChannels.0 (-1)"));
    EXPECT_TRUE(has("%ListOfSyncChannels.0 (-1)"));
    EXPECT_TRUE(has("%ListOfTetrodeChannels.0 (-1)"));
    EXPECT_TRUE(has("%IncludedRecordTypes.0 ( \"E\" )"));
    EXPECT_TRUE(has("%ChannelLabel.0 ( 4 \"a  b\" )"));  // a line end in a name cannot split the header
    // rfind with position 0 matches only at the start of a line, so this checks that no line
    // begins with the EEG format label.
    for (const auto& l : got) EXPECT_EQ(l.rfind("%EegRecordFormat", 0), std::string::npos) << l;
}

TEST(BpfHeader, CalibrationRulesAndNumbersIgnoreTheUserLocale) {
    // A decimal comma from the user's locale would make the header unreadable.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    struct Case {
        std::uint32_t gain;
        int mode;
        double adjust;
        const char* want;
    };
    // Slot 2 names channel 7, so each case sets gain_ch[6]. Mode 0 multiplies: 5000 × 1.5 = 7500.
    // Mode 1 gives 0.125 for gain 8 at adjust 1.0. A zero gain prints 0.000000 in both modes.
    for (const Case& c : {Case{5000, 0, 1.5, "%ListOfCalibrations.0 ( 7500.000000)"},
                          Case{8, 1, 1.0, "%ListOfCalibrations.0 ( 0.125000)"},
                          Case{0, 1, 1.0, "%ListOfCalibrations.0 ( 0.000000)"},
                          Case{0, 0, 2.0, "%ListOfCalibrations.0 ( 0.000000)"}}) {
        SystemSetup s;
        s.saveEEG_ch[2] = 1;
        s.EEG_ch[2] = 7;
        s.gain_ch[6] = c.gain;
        s.BPFcaladjustmode = static_cast<std::uint16_t>(c.mode);
        s.BPFcaladjust = c.adjust;
        EXPECT_EQ(BpfCalibrationList(s, BpfLayoutFrom(s, 0, 1)), c.want) << c.gain << " " << c.mode;
    }
    if (comma) std::setlocale(LC_ALL, "C");
}

// The length counts milliseconds of 48 samples and is held to 1 through 10, so 0 acts as 1 and 200
// as 10. The pretrigger is held to 1 through L − 1, so 0 becomes 1, and 48 or 1000 become 47.
TEST(BpfLayout, SpikeLengthAndPretriggerAreBroughtIntoRange) {
    struct Case {
        int len, pre, wantL, wantP;
    };
    for (const Case& c : {Case{1, 10, 48, 10}, Case{2, 10, 96, 10}, Case{10, 10, 480, 10}, Case{0, 10, 48, 10},
                          Case{200, 10, 480, 10}, Case{1, 0, 48, 1}, Case{1, 48, 48, 47}, Case{1, 1000, 48, 47}}) {
        SystemSetup s;
        s.BPFspikelen = static_cast<std::uint16_t>(c.len);
        s.pretrigSamps = static_cast<std::uint16_t>(c.pre);
        const BpfLayout l = BpfLayoutFrom(s, 0, 1);
        EXPECT_EQ(l.spikeLength, c.wantL) << c.len << "/" << c.pre;
        EXPECT_EQ(l.pretrigger, c.wantP) << c.len << "/" << c.pre;
        // Each record has 7 bytes of identifier, stamp, channel and unit, then 2 bytes for each of
        // 4 × L samples, which makes 8L + 7.
        EXPECT_EQ(l.tetrodeRecordBytes(), static_cast<std::size_t>(8 * c.wantL + 7));
    }
}

TEST(BpfRecords, SizesAndLayoutAreWhatTheHeaderDeclares) {
    for (int len = 1; len <= 10; ++len) {
        SystemSetup s;
        s.BPFspikelen = static_cast<std::uint16_t>(len);
        s.saveEEG_ch[1] = 1;
        // One EEG channel makes the EEG record 1 + 4 + 2 × 1000 = 2005 bytes.
        s.EEG_ch[1] = 1;
        const BpfLayout l = BpfLayoutFrom(s, 0, 1);
        std::string file = BuildBpfHeader(s, l, kStart);
        std::vector<std::uint8_t> rec(l.tetrodeRecordBytes());
        // Samples lie channel after channel, L per channel. Every sample is filled with -2, so its
        // little-endian bytes FE FF are easy to spot.
        std::vector<std::int16_t> samples(4 * static_cast<std::size_t>(l.spikeLength), -2);
        samples[static_cast<std::size_t>(l.spikeLength)] = 0x1234;  // first sample of the second channel
        EncodeTetrodeRecord(0x01020304, 5, samples.data(), l.spikeLength, rec.data());
        // Byte 0 is the identifier, bytes 1 to 4 hold the stamp low byte first, byte 5 is the
        // tetrode channel and byte 6 is the unit, which stays 0.
        EXPECT_EQ(rec[0], 'T');
        EXPECT_EQ(rec[1], 0x04);
        EXPECT_EQ(rec[4], 0x01);
        EXPECT_EQ(rec[5], 5);
        EXPECT_EQ(rec[6], 0);
        EXPECT_EQ(rec[7], 0xFE);
        EXPECT_EQ(rec[8], 0xFF);
        // Voltages start at byte 7, and the second channel's block starts at 7 + 2L, whose first
        // byte is 0x34, the low byte of 0x1234.
        EXPECT_EQ(rec[7 + 2 * static_cast<std::size_t>(l.spikeLength)], 0x34);
        file.append(rec.begin(), rec.end());
        std::vector<std::int16_t> eeg(1000, 7);
        std::vector<std::uint8_t> e(l.eegRecordBytes());
        EncodeEegRecord(9, eeg.data(), 1, e.data());
        file.append(e.begin(), e.end());
        std::uint8_t k[kBpfKeyRecordBytes], io[kBpfEventRecordBytes];
        EncodeKeyRecord(10, 'a', k);
        EncodeEventRecord('I', 11, 0x8001, io);
        file.append(std::begin(k), std::end(k));
        file.append(std::begin(io), std::end(io));
        const BpfFileContents got = ReadBpf(file);
        ASSERT_TRUE(got.ok()) << got.error;
        EXPECT_EQ(got.recordBytes.at('T'), static_cast<std::size_t>(8 * 48 * len + 7));
        EXPECT_EQ(got.recordBytes.at('E'), 2005u);
        EXPECT_EQ(got.counts.at('T'), 1u);
        EXPECT_EQ(got.counts.at('E'), 1u);
        EXPECT_EQ(got.counts.at('K'), 1u);
        EXPECT_EQ(got.counts.at('I'), 1u);
    }
}

// The reader accepts a header alone or a header followed by whole records, and refuses every other
// case listed below.
TEST(BpfReader, RefusesWhatIsNotAWholeFile) {
    SystemSetup s;
    const std::string header = BuildBpfHeader(s, BpfLayoutFrom(s, 0, 1), kStart);
    std::uint8_t k[kBpfKeyRecordBytes];
    EncodeKeyRecord(1, 'x', k);
    const std::string key(reinterpret_cast<const char*>(k), sizeof k);
    struct Case {
        std::string file;
        bool ok;
    };
    // Trimming 14 characters removes the final %%END_HEADER line, which is 12 characters plus CR
    // LF. The default setup has no EEG channels, so it declares no E format.
    for (const Case& c : {Case{header, true}, Case{header + key + key, true},
                          Case{header + key.substr(0, 5), false},               // a record cut short
                          Case{header + key + "E", false},                      // 'E' declared without a format
                          Case{header + "Z", false},                            // no such record
                          Case{header.substr(0, header.size() - 14), false},    // no end of header
                          Case{"hello\r\n%%END_HEADER\r\n", false}}) {
        const auto got = ReadBpf(c.file);
        EXPECT_EQ(got.ok(), c.ok) << got.error;
    }
    EXPECT_EQ(BpfHeaderValue(ReadBpf(header), "%NumberOfSyncChannels.0"), "1");
}

// Stamps count 100 µs ticks. A packet holds three 48 kHz frames, which is 0.625 ticks, so packet 4
// falls at 2.5 and packet 12 at 7.5, and ties go to the even values 2 and 8. A frame stamp is (3 ×
// packet + frame) / 4.8, so 16000 packets, one second, give 10000.
TEST(BpfStamps, TiesRoundToEven) {
    EXPECT_EQ(BpfPacketStamp(0), 0u);
    EXPECT_EQ(BpfPacketStamp(4), 2u);   // 2.5
    EXPECT_EQ(BpfPacketStamp(12), 8u);  // 7.5
    EXPECT_EQ(BpfPacketStamp(16), 10u);
    EXPECT_EQ(BpfFrameStamp(4, 0), 2u);  // 12 / 4.8 = 2.5
    EXPECT_EQ(BpfFrameStamp(12, 0), 8u); // 36 / 4.8 = 7.5
    EXPECT_EQ(BpfFrameStamp(1, 2), 1u);  // 5 / 4.8
    EXPECT_EQ(BpfFrameStamp(16000, 0), 10000u);
}

}  // namespace
}  // namespace zorv
