#pragma once
// A Prompt that answers from a script and records every question, so tests can drive the
// program's dialogs and check the exact texts.

#include "platform/prompt.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorv::test {

class ScriptedPrompt final : public Prompt {
public:
    struct Shown {
        std::string caption;
        std::string text;
        MsgIcon icon;
        MsgButtons buttons;
    };

    std::deque<MsgResult> answers;                    // for message(); Ok/Yes when empty
    std::deque<std::optional<std::string>> files;     // for openFile()/saveFile(); cancel when empty
    std::deque<std::vector<std::string>> fileLists;   // for openFiles(); else one file from `files`
    std::vector<Shown> shown;
    std::vector<FileDialogSpec> dialogs;
    std::deque<std::optional<std::string>> texts;    // for askText(); cancel when empty
    std::vector<Shown> asked;                        // askText's caption and label (icon None)
    std::vector<int> helpTopics;                     // showHelp's topics, in order

    MsgResult message(const std::string& caption, const std::string& text, MsgIcon icon,
                      MsgButtons buttons) override {
        shown.push_back({caption, text, icon, buttons});
        if (answers.empty()) return buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
        MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    std::deque<int> filterChoices;                   // filter entry chosen per dialog; kept when empty
    std::optional<std::string> openFile(FileDialogSpec& spec) override { return nextFile(spec); }
    std::optional<std::string> saveFile(FileDialogSpec& spec) override { return nextFile(spec); }
    std::optional<std::vector<std::string>> openFiles(FileDialogSpec& spec) override {
        if (fileLists.empty()) return Prompt::openFiles(spec);
        dialogs.push_back(spec);
        auto f = fileLists.front();
        fileLists.pop_front();
        return f;
    }

    void showHelp(int topic) override { helpTopics.push_back(topic); }
    std::optional<std::string> askText(const std::string& caption, const std::string& label,
                                       const std::string&) override {
        asked.push_back({caption, label, MsgIcon::None, MsgButtons::OkCancel});
        if (texts.empty()) return std::nullopt;
        auto t = texts.front();
        texts.pop_front();
        return t;
    }

private:
    std::optional<std::string> nextFile(FileDialogSpec& spec) {
        dialogs.push_back(spec);
        if (!filterChoices.empty()) {
            spec.filterIndex = filterChoices.front();
            filterChoices.pop_front();
        }
        if (files.empty()) return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }
};

}  // namespace zorv::test
