// Writing setup files: the exact default files, round trips, the trial header, the
// library and protocol lines, and the tolerant reader.
#include "settings/setup_keys.h"
#include "setup_fixture.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// The default setup is compared byte for byte with checked-in files, once in 64-channel mode and
// once after mode128channels is switched on.
TEST(SetupWriter, DefaultFilesMatchTheIndependentlyWrittenGoldenFiles) {
    SetupFixture f;
    EXPECT_EQ(f.save(), readFile(sourceFile("settings/data/default64.set")));
    f.s().mode128channels = 1;
    EXPECT_EQ(f.save(), readFile(sourceFile("settings/data/default128.set")));
}

// At defaults, the dataDir, USBpackets and ref128_0 lines are absent. Each search starts with a
// line end, so a longer key ending in the same text cannot match.
TEST(SetupWriter, ConditionalLines) {
    SetupFixture f;
    std::string out = f.save();
    EXPECT_EQ(out.find("\r\ndataDir "), std::string::npos);
    EXPECT_EQ(out.find("\r\nUSBpackets "), std::string::npos);
    EXPECT_EQ(out.find("\r\nref128_0 "), std::string::npos);
    f.s().dataDir = "/data/rat7/";
    f.s().USBpackets = 50;
    f.s().rawRate = 1;
    out = f.save();
    // The neighbouring lines in each search pin where the conditional lines go: dataDir just
    // before sync_out, and USBpackets just after modeanalog32.
    EXPECT_NE(out.find("\r\ndataDir /data/rat7/\r\nsync_out 0\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\nmodeanalog32 0\r\nUSBpackets 50\r\n"), std::string::npos);
    // rawRate is held as the flag 1 but written as the rate 24000.
    EXPECT_NE(out.find("\r\nrawRate 24000\r\n"), std::string::npos);
}

TEST(SetupWriter, TrialHeader) {
    SetupFixture f;
    // Thursday 10 Dec 2026 09:05:30 as local wall-clock seconds.
    f.s().lasttrialdatetime = 1796893530;
    f.s().experimenter = "Ann";
    // The CR LF in the comment comes out as two spaces, so the comment cannot start a line of its
    // own, such as a USBpackets key.
    f.s().trial_comment = "first\r\nUSBpackets 0";
    struct Case {
        double duration;
        const char* text;
    } cases[] = {{600, "600"}, {12.5, "12.5"}, {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333"}};
    for (const auto& c : cases) {
        // Durations print without trailing zeros, and 1/3 prints with ten decimals.
        f.s().duration = c.duration;
        std::string h = FormatTrialHeader(f.s(), "1.2.2.16");
        EXPECT_EQ(h, std::string("trial_date Thursday, 10 Dec 2026\r\ntrial_time 09:05:30\r\nexperimenter Ann\r\n"
                                 "comments first  USBpackets 0\r\nduration ") +
                         c.text + "\r\nsw_version 1.2.2.16\r\n");
    }
    f.s().lasttrialdatetime = -1;  // one second before 1970
    // The 59 characters are the date line with its CR LF (35), the time line (21) and "exp" (3).
    EXPECT_EQ(FormatTrialHeader(f.s(), "x").substr(0, 59),
              "trial_date Wednesday, 31 Dec 1969\r\ntrial_time 23:59:59\r\nexp");
    // A last version component of 0 is dropped; any other last component is kept.
    EXPECT_EQ(VersionForHeader("1.2.2.0"), "1.2.2");
    EXPECT_EQ(VersionForHeader("1.2.2.16"), "1.2.2.16");
}

TEST(SetupWriter, LibraryAndProtocolLines) {
    // A pattern entry is the quoted name followed by eleven numbers.
    EXPECT_EQ(FormatPatternEntry(DefaultLibraryPattern()),
              "\"One 100 us pulse every 30 s\" 100 100 30000000 0 1 1000 0 1 1000000 0 1");
    EXPECT_EQ(FormatProtocolEntry(DefaultProtocol()),
              "\"Ten minutes of 30 s pulse baseline\" 1 600 \"One 100 us pulse every 30 s\" 0 0 \"Pause (no "
              "stimulation)\" 0 0 \"Pause (no stimulation)\" 0 0 \"Pause (no stimulation)\" 0 0 \"Pause (no "
              "stimulation)\"");
    LibraryPattern p;
    // The name holds double quotes, a CR LF and 110 characters. It reads back with single quotes,
    // two spaces in place of the line end, and cut to 80 characters.
    p.name = "say \"hi\"\r\n" + std::string(100, 'x');
    const std::string line = FormatPatternEntry(p);
    LibraryPattern back;
    ASSERT_TRUE(ParsePatternEntry(line, back));
    EXPECT_EQ(back.name, ("say 'hi'  " + std::string(100, 'x')).substr(0, 80));
    EXPECT_EQ(back.pattern, p.pattern);

    // Incomplete entries are refused and leave the target alone.
    for (const char* bad : {"", "\"open", "\"n\" 1 2 3", "\"n\" 1 2 3 4 5 6 7 8 9 10 x",
                            "\"n\" 1 2 3 4 5 6 7 8 9 10 11 12", "\"n\" 1 2 3 4 5 6 7 8 9 10 99999999999"}) {
        // Besides short entries, the parser also refuses a twelfth number, a non-number in
        // eleventh place and an eleven-digit value.
        LibraryPattern keep = DefaultLibraryPattern();
        EXPECT_FALSE(ParsePatternEntry(bad, keep)) << bad;
        EXPECT_EQ(keep, DefaultLibraryPattern());
    }
    StimProtocol prot;
    // A protocol has five phases, each with two numbers and a pattern name. Two phases are
    // refused, and so is 70000, which is above the 65535 that the round trip below accepts.
    EXPECT_FALSE(ParseProtocolEntry("\"n\" 1 600 \"a\" 0 0 \"b\"", prot));
    EXPECT_FALSE(ParseProtocolEntry("\"n\" 1 70000 \"a\" 0 0 \"b\" 0 0 \"c\" 0 0 \"d\" 0 0 \"e\"", prot));
}

TEST(SetupWriter, SaveLoadSaveIsIdentityWithAFilledSetup) {
    SetupFixture f;
    SystemSetup& s = f.s();
    s.mode128channels = 1;
    s.channame_ch[5] = "CA1 \xe9lectrode";  // Windows-1252 bytes pass through
    s.channame_ch[127] = "last";
    s.gain_ch[127] = 4321;
    s.filtripple_ch[3] = 0.125;
    s.b_in_ch[9] = 7;
    s.trial_comment = "  leading blanks kept";
    s.experimenter = "E. Moser";
    s.patterns.clear();
    // A hundred patterns with negative gnumber values and forty protocols run long lists and
    // signed fields through the round trip.
    for (int i = 1; i <= 100; ++i) {
        LibraryPattern p;
        p.name = "pattern " + std::to_string(i);
        p.pattern.pwidth = i;
        p.pattern.gnumber = -i;
        s.patterns.push_back(p);
    }
    s.protocols.assign(40, DefaultProtocol());
    s.protocols[39].name = "last one";
    s.protocols[39].phases[4] = {1, 65535, "pattern 100"};
    s.lasttrialdatetime = -86400;
    s.lastupdatecheck = 1796893530;
    s.BPFcaladjust = 0.12345678;
    s.syncRate = 2.5;
    s.dataDir = f.dir.path().string() + "/";
    s.USBpackets = 64;
    s.defaultTime = 43200;
    s.rawRate = 1;

    const std::string first = f.save();
    SetupFixture g;
    g.load(first);
    // Saving the reloaded setup must give the same text, so every written field reads back to the
    // value it was written from.
    EXPECT_EQ(g.save(), first);
    EXPECT_EQ(g.s().patterns, s.patterns);
    EXPECT_EQ(g.s().protocols, s.protocols);
    EXPECT_EQ(g.s().filtripple_ch[3], 0.12);  // two decimals, tie to even
    EXPECT_EQ(g.session->locations.DatasetBase, s.dataDir + "data");
}

TEST(SetupWriter, SaveIsAtomicAndReportsFailure) {
    SetupFixture f;
    const auto target = f.dir / "user" / "a.set";
    writeFile(target, "old contents");
    // The old contents are replaced by exactly the formatted default setup.
    ASSERT_TRUE(SaveSystemSetup(f.ctx(), target.string(), false));
    EXPECT_EQ(readFile(target), f.save());
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(f.dir / "user")) ++files;
    EXPECT_EQ(files, 1);
    // Saving into a folder that does not exist fails instead of creating the folder.
    EXPECT_FALSE(SaveSystemSetup(f.ctx(), (f.dir / "missing-folder" / "b.set").string(), false));
    // The registry stand-in got the preamplifier type.
    f.s().preamptype = 2;
    ASSERT_TRUE(SaveSystemSetup(f.ctx(), target.string(), false));
    EXPECT_EQ(f.session->store.RegistryReadDword(kParametersKey, "preamptype"), 2u);
}

TEST(SetupReader, TolerantSingleKeyReader) {
    const std::string text =
        "trial_date Thursday, 10 Dec 2026\r\n"
        "Gain_Ch_3=500 more\r\n"
        "tabbed\t17 x\n"
        "blank_key 42\r\n"
        "rawRate 24000\r\n"
        "eq_in_value a=b\r\n"
        "last 99";  // no line end
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"trial_date", "Thursday,"}, {"gain_ch_3", "500"}, {"TABBED", "17"}, {"blank_key", "42"},
                 {"rawrate", "24000"},        {"last", "99"},       {"missing", ""}, {"eq_in_value a", "b"}};
    // Keys match regardless of case and are followed by a blank, a tab or '='. The value is the
    // first word after that, so trial_date yields only "Thursday," and a key may itself contain a
    // blank. A missing key yields an empty string.
    for (const auto& c : cases) EXPECT_EQ(ReadSetupValue(text, c.key), c.value) << c.key;

    std::uint16_t w = 7;
    // The typed readers leave the target unchanged when the key is missing. ReadSetupDigits also
    // leaves it unchanged when the value is not made of digits.
    ReadSetupWord(text, "missing", w);
    EXPECT_EQ(w, 7);
    ReadSetupWord(text, "rawrate", w);
    EXPECT_EQ(w, 24000);
    std::int32_t i = 5;
    ReadSetupDigits(text, "trial_date", i);
    EXPECT_EQ(i, 5);
    ReadSetupInt(text, "blank_key", i);
    EXPECT_EQ(i, 42);
}

TEST(SetupReader, IsTrialSetupFile) {
    SetupFixture f;
    const auto trial = f.dir / "t.set";
    const auto plain = f.dir / "p.set";
    const auto empty = f.dir / "e.set";
    // Only the file saved with its trial header counts. A save without the header, a trial_date
    // with no value and a missing file do not.
    writeFile(trial, f.save(true));
    writeFile(plain, f.save(false));
    writeFile(empty, "trial_date \r\n");
    EXPECT_TRUE(IsTrialSetupFile(trial.string()));
    EXPECT_FALSE(IsTrialSetupFile(plain.string()));
    EXPECT_FALSE(IsTrialSetupFile(empty.string()));
    EXPECT_FALSE(IsTrialSetupFile((f.dir / "none.set").string()));
}

}  // namespace
}  // namespace zorv::test
