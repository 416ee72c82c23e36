// The menu commands that start companion programs from the program's folder.
#include "app/ui/Main.h"
#include "support/scripted_prompt.h"
#include "support/station_fixture.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

namespace zorv::test {
namespace {

// Each case gets a fresh fixture and writes a shell script under prog/ with the companion's name.
// The script writes "$0 $#" into the file ran, so the test can see the path it was started by and
// how many arguments it got.
TEST(CompanionMenu, PlaybackAndFileSplitterStartTheirProgramsFromTheProgramFolder) {
    const struct {
        const char* action;
        const char* caption;
        const char* program;
        std::vector<std::string> boxes;
    } cases[] = {
        {"PlaybackRawdata", "&Raw data", "Plivet", {"Select file to play back in Plivet by \"File | Open...\"."}},
        {"intFileSplitter1", "Mosk File Splitter", "ZorvFileSplitter", {}},
    };
    for (const auto& c : cases) {
        StationFixture f(steppedSim(), false, false);
        const auto program = f.dir / "prog" / c.program;
        const auto ran = f.dir / "ran";
        writeFile(program, "#!/bin/sh\necho \"$0 $#\" > '" + ran.string() + "'\n");
        // owner_all makes the script executable; without that bit the start would fail and only
        // the second half of the case would pass.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        ScriptedPrompt prompt;
        TMainForm form(*f.station, &prompt);
        auto* a = form.findChild<QAction*>(c.action);
        ASSERT_NE(a, nullptr) << c.action;
        EXPECT_EQ(a->text().toStdString(), c.caption);
        a->trigger();
        // The program starts on its own, so this polls for up to 500 × 10 ms = 5 s, letting the
        // event loop run, until the script has written ran.
        for (int i = 0; i < 500 && !std::filesystem::exists(ran); ++i) QTest::qWait(10);
        // "<full path> 0" proves the program was started by its path in the program folder with no
        // arguments.
        EXPECT_EQ(std::filesystem::exists(ran) ? readFile(ran) : "", program.string() + " 0\n") << c.action;
        std::vector<std::string> texts;
        for (const auto& s : prompt.shown) texts.push_back(s.text);
        EXPECT_EQ(texts, c.boxes) << c.action;

        // Without the program the user is told, not left waiting for a window.
        std::filesystem::remove(program);
        // Clearing the earlier messages leaves only what the failed start reports.
        prompt.shown.clear();
        a->trigger();
        ASSERT_FALSE(prompt.shown.empty()) << c.action;
        EXPECT_EQ(prompt.shown.back().text, "Couldn't start " + program.string() + ".") << c.action;
    }
}

}  // namespace
}  // namespace zorv::test
