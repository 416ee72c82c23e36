// Loading setup files: the load rules, reference conversion and hostile input.
#include "setup_fixture.h"
#include "settings/setup_commands.h"
#include "support/scripted_prompt.h"

#include <functional>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Loading an empty text rewrites only the fields that have a value for a missing key and leaves
// every other field as it was. The expected setup is copied before the load and then given just
// those values, and both are compared as saved text, so any other field that changes fails the
// comparison.
TEST(SetupLoad, EmptyFileChangesOnlyTheFieldsWithAMissingKeyRule) {
    SetupFixture f;
    SystemSetup& s = f.s();
    // Every field set here gets a value that differs from its missing-key result, so a field the
    // load resets and a field it keeps give different saved text.
    s.channame_ch[0] = "x";
    s.stimfile = s.info_subject = s.info_trial = s.script = s.postProcessor = s.postProcessorParams = "x";
    s.trial_comment = s.experimenter = s.updateproxy = s.updateproxyid = s.updateproxypw = "x";
    s.trialPrefix = "rat";
    s.palette = "/p.gvp";
    s.lastfileext = "bin";
    s.lasttrialdatetime = s.lastupdatecheck = 1000;
    s.rawRate = 1;
    s.USBpackets = 10;
    s.Spike2msMode = 1;
    s.pretrigSamps = 20;
    s.BPFspikelen = 3;
    s.tracked_spots = 2;
    // colactive is not kept across the load: the expected value below is what the load gives while
    // tracked_spots stays 2.
    s.colactive = {0, 0, 0, 1, 1};
    s.gain_ch[3] = 77;
    // dataDir and the phase name are not rewritten in the expected copy, so the load must keep
    // them.
    s.dataDir = "/kept/";
    s.stim_patternnames[2] = "kept";
    SystemSetup expected = s;

    f.load("");

    expected.channame_ch[0].clear();
    for (std::string* t : {&expected.stimfile, &expected.info_subject, &expected.info_trial, &expected.script,
                           &expected.postProcessor, &expected.postProcessorParams, &expected.trial_comment,
                           &expected.experimenter, &expected.updateproxy, &expected.updateproxyid,
                           &expected.updateproxypw})
        t->clear();
    expected.trialPrefix = "trial";
    expected.palette = "/opt/zorvusb/default.gvp";
    expected.lastfileext = "set";
    expected.lasttrialdatetime = expected.lastupdatecheck = 0;
    expected.rawRate = 0;
    expected.USBpackets = 100;
    // With no spikeLockout key the lockout is computed as 50, plus another 50 under Spike2msMode
    // 1, minus pretrigSamps: 50 + 50 - 20 = 80.
    expected.spikeLockout = 50 + 50 - 20;
    // With no BPFspikeLockout key it is 48 times BPFspikelen minus pretrigSamps: 48 * 3 - 20 =
    // 124.
    expected.BPFspikeLockout = 48 * 3 - 20;
    expected.colactive = {0, 1, 1, 0, 0};
    // Group 17 takes its missing-key values, -1 everywhere except entry 3, which is 0.
    expected.groups[17] = {-1, -1, -1, 0, -1, -1, -1, -1, -1, -1};
    // FormatSystemSetup turns both setups into saved text, so every field that is saved takes part
    // in the comparison.
    EXPECT_EQ(FormatSystemSetup(s, false, "v"), FormatSystemSetup(expected, false, "v"));
    // A file without channel keys converts no references, so no channel is reported.
    EXPECT_EQ(s.ChangedReferenceChannels, "");
}

// One row of the rules table: a trace name, the file text to load and a check run on the loaded
// setup.
struct LoadCase {
    const char* name;
    const char* text;
    std::function<void(const SystemSetup&)> check;
};

// Each case loads its text into a fresh fixture, so the fixture's values (for example gain 10000,
// contrast 128, defaultTime 120) are what a rejected value leaves behind.
TEST(SetupLoad, RulesTable) {
    const LoadCase cases[] = {
        {"defaultTime through 16 bits", "defaultTime 70000", [](auto& s) { EXPECT_EQ(s.defaultTime, 4464); }},
        {"defaultTime out of range kept", "defaultTime 50000", [](auto& s) { EXPECT_EQ(s.defaultTime, 120); }},
        {"rawRate 24000", "rawRate 24000", [](auto& s) { EXPECT_EQ(s.rawRate, 1); }},
        {"rawRate other", "rawRate 12345", [](auto& s) { EXPECT_EQ(s.rawRate, 0); }},
        {"trailing blanks", "gain_ch_3 5000   ", [](auto& s) { EXPECT_EQ(s.gain_ch[3], 5000u); }},
        {"one-blank text stays", "experimenter  ", [](auto& s) { EXPECT_EQ(s.experimenter, " "); }},
        {"duplicate: first line wins", "experimenter header\r\nexperimenter body",
         [](auto& s) { EXPECT_EQ(s.experimenter, "header"); }},
        {"numPatterns 0 keeps library", "numPatterns 0\r\nstim_patt_1 \"x\" 1 1 1 1 1 1 1 1 1 1 1",
         [](auto& s) { EXPECT_EQ(s.patterns[0], DefaultLibraryPattern()); }},
        {"numPatterns clamped", "numPatterns 150\r\nstim_patt_100 \"hundred\" 1 1 1 1 1 1 1 1 1 1 1",
         [](auto& s) {
             EXPECT_EQ(s.patterns.size(), 2u);  // entry 1 kept, entry 100 read, the rest absent
             EXPECT_EQ(s.patterns[1].name, "hundred");
         }},
        {"numProtocols clamped", "numProtocols 41", [](auto& s) { EXPECT_EQ(s.protocols.size(), 1u); }},
        {"group 17 forced", "groups_17_0 5\r\ngroups_17_3 9\r\ngroups_17_7 4",
         [](auto& s) {
             // Entry 0 of group 17 is forced to -1 even though the file gives 5, while the file's
             // other entries are taken.
             EXPECT_EQ(s.groups[17][0], -1);
             EXPECT_EQ(s.groups[17][3], 9);
             EXPECT_EQ(s.groups[17][7], 4);
         }},
        {"colactive from tracked_spots 4", "tracked_spots 4\r\ncolactive_1 1\r\ntwo_cameras 1",
         [](auto& s) {
             // tracked_spots 4 overrides colactive_1 and leaves only the last column active, and
             // it clears two_cameras.
             EXPECT_EQ(s.colactive, (std::array<std::uint16_t, 5>{0, 0, 0, 0, 1}));
             EXPECT_EQ(s.two_cameras, 0);
         }},
        {"two cameras kept with one spot", "two_cameras 1", [](auto& s) { EXPECT_EQ(s.two_cameras, 1); }},
        {"enumerations out of range ignored",
         "filter_ch_0 6\r\nmode_ch_1 7\r\nfiltresp_ch_2 4\r\nfiltkind_ch_3 3\r\ndispmode_ch_4 2\r\nfilter_ch_5 258",
         [](auto& s) {
             // Every value here is outside its enumeration's range, so each channel keeps the
             // value it had before the load.
             EXPECT_EQ(s.filter_ch[0], 2);
             EXPECT_EQ(s.mode_ch[1], 0);
             EXPECT_EQ(s.filtresp_ch[2], 2);
             EXPECT_EQ(s.filtkind_ch[3], 0);
             EXPECT_EQ(s.dispmode_ch[4], 1);
             EXPECT_EQ(s.filter_ch[5], 2);
         }},
        {"a bus with no input stays unconnected", "ref_2 -1\r\nref_3 -2\r\nref_4 200",
         [](auto& s) {
             EXPECT_EQ(s.ref[2], -1);
             EXPECT_EQ(s.ref[3], 24);  // out of range: kept
             // 200 is out of range as well, so ref_4 keeps its prior 32, while -1 is accepted as
             // "no input".
             EXPECT_EQ(s.ref[4], 32);
         }},
        {"hand-edited channel values", "gain_ch_0 0\r\ngain_ch_1 1000000\r\nb_in_ch_2 200",
         [](auto& s) {
             // A gain of 0 and a gain of 1000000 are both rejected and keep 10000, and slot 200 is
             // rejected and keeps 0.
             EXPECT_EQ(s.gain_ch[0], 10000u);
             EXPECT_EQ(s.gain_ch[1], 10000u);
             EXPECT_EQ(s.b_in_ch[2], 0);
         }},
        {"sizes and indices range-checked",
         "USBpackets 0\r\nchan_group 18\r\npretrigSamps 47\r\nrejstart 0\r\nsyncRate 0\r\nsecond_audio 128\r\n"
         "groups_3_3 200\r\nEEGdisplay 64\r\nfiltripple_ch_0 nan",
         [](auto& s) {
             // Each value is outside its field's range (a NaN ripple included), so each field
             // keeps its prior value.
             EXPECT_EQ(s.USBpackets, 100);
             EXPECT_EQ(s.chan_group, 1);
             EXPECT_EQ(s.pretrigSamps, 10);
             EXPECT_EQ(s.rejstart, 30);
             EXPECT_EQ(s.syncRate, 1.0);
             EXPECT_EQ(s.second_audio, -1);
             EXPECT_EQ(s.groups[3][3], 19);
             EXPECT_EQ(s.EEGdisplay, 0);
             EXPECT_EQ(s.filtripple_ch[0], 0.1);
         }},
        {"value parsers", "trig_slope -1\r\nthreshold $FF\r\nleftthreshold 0x10\r\nrightthreshold -100x\r\n"
                          "brightness 99999999999\r\ncontrast abc\r\nsweeprate 65537\r\nstim_pwidth 250us\r\n"
                          "stim_pamp -5\r\ngain_ch_1 99999999999\r\nlasttrialdatetime -86400\r\nsa_time 1,5",
         [](auto& s) {
             // The parsers take $FF and 0x10 as hex (255 and 16), stop at trailing text ("-100x"
             // gives -100, "250us" gives 250, "1,5" gives 1.0), take 65537 through 16 bits (65537
             // - 65536 = 1) and give 0 for an overflowing brightness, while "abc" leaves contrast
             // at 128.
             EXPECT_EQ(s.trig_slope, -1);
             EXPECT_EQ(s.threshold, 255);
             EXPECT_EQ(s.leftthreshold, 16);
             EXPECT_EQ(s.rightthreshold, -100);
             EXPECT_EQ(s.brightness, 0);
             EXPECT_EQ(s.contrast, 128);
             EXPECT_EQ(s.sweeprate, 1);
             EXPECT_EQ(s.stim.pwidth, 250);
             EXPECT_EQ(s.stim.pamp, 1);
             EXPECT_EQ(s.gain_ch[1], 10000u);
             EXPECT_EQ(s.lasttrialdatetime, -86400);
             EXPECT_EQ(s.sa_time, 1.0);
         }},
        {"lockouts computed when absent", "Spike2msMode 1\r\npretrigSamps 12\r\nBPFspikelen 1\r\nspikeLockout 30",
         [](auto& s) {
             // A spikeLockout in the file is taken as given; the missing BPFspikeLockout is
             // computed as 48 * 1 - 12 = 36.
             EXPECT_EQ(s.spikeLockout, 30);
             EXPECT_EQ(s.BPFspikeLockout, 48 - 12);
         }},
        {"a lockout that cannot be taken is computed", "pretrigSamps 12\r\nspikeLockout abc\r\nBPFspikeLockout 9999",
         [](auto& s) {
             // An unreadable spikeLockout is computed as 50 - 12 = 38 with Spike2msMode at its
             // default. The rejected 9999 is recomputed from the fixture's BPFspikelen.
             EXPECT_EQ(s.spikeLockout, 50 - 12);
             EXPECT_EQ(s.BPFspikeLockout, 48 * s.BPFspikelen - 12);
         }},
        {"lone CR line ends", "notch_frequency 60\rthreshold 777\r", [](auto& s) {
             // A CR with no LF after it still ends a line, so both keys are read.
             EXPECT_EQ(s.notch_frequency, 60);
             EXPECT_EQ(s.threshold, 777);
         }},
        {"EEGmap 9..16 not loaded", "EEGmap_8 1\r\nEEGmap_9 1", [](auto& s) {
             // EEGmap entries up to 8 are read; the entry for 9 is skipped and stays 0.
             EXPECT_EQ(s.EEGmap[8], 1);
             EXPECT_EQ(s.EEGmap[9], 0);
         }},
        {"phase names cut to 80",
         "stim_patternnames_2 0123456789012345678901234567890123456789012345678901234567890123456789012345678955555",
         [](auto& s) { EXPECT_EQ(s.stim_patternnames[2].size(), 80u); }},
        {"ref128 only with the file's 128-channel mode", "ref128_1 99\r\nref_1 3",
         [](auto& s) {
             // Without mode128channels in the file, ref128_1 is ignored and keeps 8, while ref_1
             // is taken.
             EXPECT_EQ(s.ref128[1], 8);
             EXPECT_EQ(s.ref[1], 3);
         }},
        {"LF-only file without a last line end", "overlap 2\nnotch_frequency 60",
         [](auto& s) {
             // LF alone ends a line, and a last line with no line end is still read.
             EXPECT_EQ(s.overlap, 2);
             EXPECT_EQ(s.notch_frequency, 60);
         }},
    };
    // Each case gets its own fixture, so no case sees another's loaded values; SCOPED_TRACE names
    // the case that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        f.load(c.text);
        c.check(f.s());
    }
}

// A channel-127 key in a 64-channel file sets HasChannel128Entries without changing ChannelCount.
// Saves then write all 128 channel entries, but no ref128 entries. Each load decides the flag
// again, and ResetSystemSetup after a load clears it, so saves stop at channel 63.
TEST(SetupLoad, Channel127EntryMakesLaterSavesWrite128ChannelsUntilReset) {
    SetupFixture f;
    f.load("mode128channels 0\r\ngain_ch_127 2000\r\nchanname_ch_100 far");
    EXPECT_TRUE(f.s().HasChannel128Entries);
    EXPECT_EQ(f.s().ChannelCount, 64u);
    EXPECT_EQ(f.s().gain_ch[127], 2000u);
    EXPECT_EQ(f.s().channame_ch[100], "far");
    std::string out = f.save();
    // The extra channels are written even when empty, as a key with a blank value.
    EXPECT_NE(out.find("\r\nchanname_ch_127 \r\n"), std::string::npos);
    EXPECT_EQ(out.find("ref128_"), std::string::npos);
    f.load("notch_frequency 60");
    EXPECT_FALSE(f.s().HasChannel128Entries);  // every load decides again
    f.load("gain_ch_127 2000");
    // After the reset no gain_ch_64 key is saved, so saves are back to 64 channels.
    ResetSystemSetup(f.ctx());
    EXPECT_EQ(f.save().find("gain_ch_64 "), std::string::npos);
}

// The file uses limited referencing and the system uses free referencing, so each channel's
// b_in_ch slot number is replaced by the reference that slot holds.
TEST(SetupLoad, LimitedFileOnFreeSystemTurnsSlotsIntoChannels) {
    SetupFixture f;
    // referencingKnown makes the system's FreeReferencing decide the kind, not the file.
    f.ctx().referencingKnown = true;
    f.s().FreeReferencing = 1;
    // mode128channels 1 with a channel-127 key loads the second half, so the ref128 entries apply
    // to channels 64 and up.
    f.load("modeanalog32 0\r\nmode128channels 1\r\ngain_ch_127 1\r\nref_2 17\r\nref128_3 90\r\n"
           "b_in_ch_0 2\r\nb_in_ch_1 9\r\nb_in_ch_70 3\r\nb_in_ch_71 0");
    // Channel 0's slot 2 becomes the value of ref_2, 17.
    EXPECT_EQ(f.s().b_in_ch[0], 17);
    EXPECT_EQ(f.s().b_in_ch[1], 0);  // slot 9 does not exist: slot 0
    // Channel 70 is in the second half, so its slot 3 is looked up in ref128, giving 90.
    EXPECT_EQ(f.s().b_in_ch[70], 90);
    EXPECT_EQ(f.s().b_in_ch[71], 64 - 64 + 0);
    EXPECT_EQ(f.s().b_in_ch[5], 0);
}

// A free-referencing file loaded on a limited system must fit its references into the 8 ref slots,
// one reference per tetrode. Channels that cannot keep their own reference are reported by number,
// counted from 1.
TEST(SetupLoad, FreeFileOnLimitedSystemAssignsSlotsAndReportsTheNinthReference) {
    SetupFixture f;
    f.ctx().referencingKnown = true;
    f.s().FreeReferencing = 0;
    std::string text = "modeanalog32 1\r\n";
    // Tetrodes 0..8 each use their own reference (9 distinct); tetrode 9 reuses tetrode 1's
    // but its third channel disagrees.
    for (int t = 0; t < 16; ++t) {
        // Tetrodes 0..8 get 100..108, nine distinct references; later tetrodes reuse 101.
        int r = t <= 8 ? 100 + t : 101;
        for (int c = 4 * t; c < 4 * t + 4; ++c) {
            // Channel 38, tetrode 9's third channel, disagrees with its tetrode's 101.
            int rc = (t == 9 && c == 4 * t + 2) ? 5 : r;
            if (t > 9) rc = 101;
            text += "b_in_ch_" + std::to_string(c) + " " + std::to_string(rc) + "\r\n";
        }
    }
    f.load(text);
    // Channels 32..35 (the ninth reference, 108) and channel 38 (5 against its tetrode's 101) are
    // reported from 1: 33, 34, 35, 36 and 39.
    EXPECT_EQ(f.s().ChangedReferenceChannels, "33,34,35,36,39");
    // The first eight distinct references fill the slots in the order they first appear.
    EXPECT_EQ(f.s().ref, (std::array<std::int32_t, 8>{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(f.s().b_in_ch[0], 0);
    // Channel 7 belongs to tetrode 1, whose 101 sits in slot 1.
    EXPECT_EQ(f.s().b_in_ch[7], 1);
    EXPECT_EQ(f.s().b_in_ch[32], 0);  // the ninth reference fell back to slot 0
    // Channel 38 takes its tetrode's slot 1 instead of its own 5.
    EXPECT_EQ(f.s().b_in_ch[38], 1);
}

TEST(SetupLoad, TheSecondHalfOf128ChannelsTakesItsSlotsFromItsOwnTable) {
    SetupFixture f;
    f.ctx().referencingKnown = true;
    f.s().FreeReferencing = 0;
    std::string text = "modeanalog32 1\r\nmode128channels 1\r\ngain_ch_127 1\r\n";
    for (int c = 0; c < 128; ++c) {
        // Channels below 64 use reference 5; above, tetrode 16 (64..67) uses 70 and the rest 71.
        const int r = c < 64 ? 5 : c < 68 ? 70 : 71;
        text += "b_in_ch_" + std::to_string(c) + " " + std::to_string(r) + "\r\n";
    }
    f.load(text);
    // Each half fills its own table: the first half puts 5 in ref, the second half puts 70 and 71
    // in ref128.
    EXPECT_EQ(f.s().ref[0], 5);
    EXPECT_EQ(f.s().ref128[0], 70);
    EXPECT_EQ(f.s().ref128[1], 71);
    // Channels 3 and 64 point at slot 0 of their own tables, and channels 68 and 127 point at slot
    // 1.
    EXPECT_EQ(f.s().b_in_ch[3], 0);
    EXPECT_EQ(f.s().b_in_ch[64], 0);
    EXPECT_EQ(f.s().b_in_ch[68], 1);
    EXPECT_EQ(f.s().b_in_ch[127], 1);
    // Each half needs fewer than nine references and every tetrode agrees, so nothing is reported.
    EXPECT_EQ(f.s().ChangedReferenceChannels, "");
}

// With referencingKnown left unset, the load takes the file's free referencing and keeps channel
// 0's 77 as a reference rather than a slot.
TEST(SetupLoad, OfflineLoadAdoptsTheFilesReferencingKind) {
    SetupFixture f;  // no unit has said what its preamplifier is
    f.s().FreeReferencing = 0;
    f.load("modeanalog32 1\r\nb_in_ch_0 77");
    EXPECT_EQ(f.s().FreeReferencing, 1);
    EXPECT_EQ(f.s().b_in_ch[0], 77);
    EXPECT_EQ(f.s().ChangedReferenceChannels, "");
    // A forced type still decides.
    f.session->store.RegistryWriteDword(kParametersKey, "preamptype", 2);
    f.load("modeanalog32 1\r\nb_in_ch_0 77");
    EXPECT_EQ(f.s().FreeReferencing, 0);
    EXPECT_EQ(f.s().b_in_ch[0], 0);
    EXPECT_EQ(f.s().ref[0], 77);
    EXPECT_EQ(f.s().preamptype, 2);
}

TEST(SetupLoad, HostileFiles) {
    SetupFixture f;
    const auto big = f.dir / "big.set";
    writeFile(big, std::string(kMaxSetupFileBytes + 1, 'a'));
    const std::string before = f.save();
    // A file one byte over kMaxSetupFileBytes, a folder and a missing path each fail to load.
    EXPECT_FALSE(LoadSystemSetup(f.ctx(), big.string(), false));
    EXPECT_FALSE(LoadSystemSetup(f.ctx(), f.dir.path().string(), false));  // a folder
    EXPECT_FALSE(LoadSystemSetup(f.ctx(), (f.dir / "none.set").string(), false));
    // None of the failed loads changes any saved field.
    EXPECT_EQ(f.save(), before);

    // Binary junk, NULs, huge lines and a CR-only file load without harm.
    std::string junk;
    // 20000 bytes stepping through all byte values by multiples of 7919, taken modulo 256.
    for (int i = 0; i < 20000; ++i) junk += static_cast<char>((i * 7919) % 256);
    junk += std::string(100000, 'x') + "\r\r\r\0\0gain_ch_0 5\r";
    f.load(junk);
    EXPECT_EQ(f.s().gain_ch[0], 10000u);
}

// While the unit reports a loaded program of 64 channels, a file's mode128channels 1 is stored,
// but ChannelCount stays 64.
TEST(SetupLoad, LoadedChannelModeStaysWhileTheUnitRuns) {
    struct Unit final : NoSetupHardware {
        std::optional<std::uint32_t> LoadedChannelCount() const override { return 64u; }
    } unit;
    SetupFixture f;
    f.session->SetHardware(unit);
    f.load("mode128channels 1");
    EXPECT_EQ(f.s().mode128channels, 1);
    EXPECT_EQ(f.s().ChannelCount, 64u);
}

}  // namespace
}  // namespace zorv::test

namespace zorv::test {
namespace {

// A post-processor named in a file is taken without a question when it matches the current program
// or when the file turns post-processing off. Any other program is taken only if the user answers
// Yes to a question that shows it with the current parameters.
TEST(SetupOpen, APostProcessorFromAFileRunsOnlyWhenTheUserSaysSo) {
    struct Case {
        const char* name;
        std::uint16_t filePost;
        const char* fileProgram;
        std::optional<MsgResult> answer;  // nothing: no question
        bool taken;
    };
    const Case cases[] = {
        {"same program", 1, "/opt/sort", std::nullopt, true},
        {"another program, refused", 1, "/tmp/evil", MsgResult::No, false},
        {"another program, accepted", 1, "/tmp/sorter", MsgResult::Yes, true},
        {"none in the file", 0, "/tmp/evil", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SetupFixture f;
        f.s().postProcess = 1;
        f.s().postProcessor = "/opt/sort";
        f.s().postProcessorParams = "-q";
        // The file is the current setup with only the post-processing fields changed, written in
        // the save format with the application's version.
        SystemSetup file = f.s();
        file.postProcess = c.filePost;
        file.postProcessor = c.fileProgram;
        const auto path = f.dir / "user" / "other.set";
        writeFile(path, FormatSystemSetup(file, false, f.ctx().swVersion));

        ScriptedPrompt prompt;
        // The open dialog returns this path.
        prompt.files.push_back(path.string());
        // An answer is queued only for cases that expect a question; prompt.shown records each
        // question asked.
        if (c.answer) prompt.answers.push_back(*c.answer);
        ASSERT_TRUE(OpenSystemSetupCommand(f.ctx(), prompt).loaded) << c.name;
        EXPECT_EQ(prompt.shown.size(), c.answer ? 1u : 0u) << c.name;
        if (c.answer) {
            // The question quotes the file's program followed by its parameters, -q.
            EXPECT_NE(prompt.shown[0].text.find(std::string("\"") + c.fileProgram + "\" -q"), std::string::npos);
        }
        // A refused program leaves the current 1 and /opt/sort in place.
        EXPECT_EQ(f.s().postProcess, c.taken ? c.filePost : 1) << c.name;
        EXPECT_EQ(f.s().postProcessor, c.taken ? std::string(c.fileProgram) : "/opt/sort") << c.name;
    }
}

}  // namespace
}  // namespace zorv::test
