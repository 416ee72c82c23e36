#pragma once
// The user at the stimulator's windows: each description is answered from a list (then
// with `otherwise`), and the dialogs asked for are recorded.

#include "stim/stim_front_end.h"

#include <deque>
#include <string>
#include <vector>

namespace zorv::test {

struct ScriptedStimulatorFront final : StimulatorFrontEnd {
    std::deque<bool> answers;
    bool otherwise = true;  // the answer once the list is used up
    std::vector<std::string> described;
    std::vector<std::string> dialogs;  // "setup", "patterns", "protocols"
    bool ConfirmDescription(const std::string& d) override {
        described.push_back(d);
        if (answers.empty()) return otherwise;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void RunSetupDialog() override { dialogs.push_back("setup"); }
    void RunPatternDialog() override { dialogs.push_back("patterns"); }
    void RunProtocolDialog() override { dialogs.push_back("protocols"); }
};

}  // namespace zorv::test
