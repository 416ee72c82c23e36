/*
 * Checks that each companion menu command starts its program from the program folder under a fixed
 * name with no arguments. When the start fails, the command shows a box naming the full path. Raw
 * playback shows kRawPlaybackHint before any such box. RecordingLauncher records every program
 * asked for and answers with works. The test reads ScriptedPrompt's shown list to see which boxes
 * appeared.
 */
#include "companions/companion_programs.h"

#include <gtest/gtest.h>

#include "support/scripted_prompt.h"

namespace zorv {
namespace {

struct RecordingLauncher final : ProgramLauncher {
    bool works = true;
    std::vector<std::string> started;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override {
        started.push_back(program);
        // Any arguments passed would fail the test at the call itself.
        EXPECT_TRUE(args.empty());
        return works;
    }
};

TEST(CompanionMenuCommands, StartByNameFromTheProgramFolderAndSayWhenTheyCannot) {
    const struct {
        const char* what;
        // A pointer to member lets one table drive both commands.
        void (CompanionCommands::*command)();
        bool works;
        const char* program;
        std::vector<std::string> boxes;
    } cases[] = {
        {"raw playback", &CompanionCommands::PlaybackRawdata, true, "/opt/zorv/Plivet", {kRawPlaybackHint}},
        {"raw playback, missing viewer", &CompanionCommands::PlaybackRawdata, false, "/opt/zorv/Plivet",
         {kRawPlaybackHint, "Couldn't start /opt/zorv/Plivet."}},
        {"file splitter", &CompanionCommands::FileSplitter, true, "/opt/zorv/ZorvFileSplitter", {}},
        {"file splitter, missing", &CompanionCommands::FileSplitter, false, "/opt/zorv/ZorvFileSplitter",
         {"Couldn't start /opt/zorv/ZorvFileSplitter."}},
    };
    for (const auto& c : cases) {
        RecordingLauncher launcher;
        launcher.works = c.works;
        test::ScriptedPrompt prompt;
        CompanionCommands commands(launcher, prompt, "/opt/zorv/");
        (commands.*c.command)();
        // Each command must try exactly one program, even when the start fails.
        EXPECT_EQ(launcher.started, std::vector<std::string>{c.program}) << c.what;
        std::vector<std::string> texts;
        for (const auto& s : prompt.shown) texts.push_back(s.text);
        EXPECT_EQ(texts, c.boxes) << c.what;
    }
}

}  // namespace
}  // namespace zorv
