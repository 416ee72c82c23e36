// Every help topic the program can open has its page, and the pages hang together: the
// table against docs/help, the oscilloscope's zones and the dialogs' topics against the
// table, and every number written into the sources against it too.
#include "platform/help_topics.h"
#include "recording/recording_setup_model.h"
#include "scope/scope_layout.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace zorv::test {
namespace {

const std::filesystem::path kSource = ZORV_SOURCE_DIR;
const std::filesystem::path kPages = kSource / "docs" / "help";

std::string text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HelpTopics, EveryTopicHasItsPageAndEveryLinkAPageToGoTo) {
    int previous = 0;
    for (const HelpTopic& t : HelpTopics()) {
        EXPECT_GT(t.number, previous) << "numbers in order, each once";
        previous = t.number;
        const std::string page = text(kPages / t.page);
        ASSERT_FALSE(page.empty()) << t.page;
        EXPECT_NE(page.find(std::string("<h1>") + t.title + "</h1>"), std::string::npos) << t.page;
        EXPECT_EQ(HelpPageFor(t.number), t.page);
    }
    EXPECT_EQ(HelpPageFor(12345), kHelpContentsPage);  // an unknown number opens the contents

    // The index names every page; no link or picture of a page points nowhere.
    const std::string index = text(kPages / kHelpIndexPage);
    const std::regex link("(?:href|src)=\"([^\"#]+)\"");
    for (const auto& entry : std::filesystem::directory_iterator(kPages)) {
        if (entry.path().extension() != ".html") continue;
        const std::string name = entry.path().filename().string();
        if (name != kHelpIndexPage) {
            EXPECT_NE(index.find("href=\"" + name + "\""), std::string::npos) << name;
        }
        const std::string page = text(entry.path());
        for (std::sregex_iterator m(page.begin(), page.end(), link), end; m != end; ++m)
            EXPECT_TRUE(std::filesystem::exists(kPages / (*m)[1].str())) << name << " -> " << (*m)[1];
    }
}

TEST(HelpTopics, EveryNumberTheProgramOpensIsATopic) {
    for (int zone = 1; zone <= 26; ++zone) {
        for (bool stim : {false, true}) EXPECT_TRUE(HasHelpTopic(ZoneHelpTopic(zone, stim))) << zone << stim;
    }
    EXPECT_TRUE(HasHelpTopic(LayoutOf(RecordingLayout::Unit).helpContext));
    EXPECT_TRUE(HasHelpTopic(LayoutOf(RecordingLayout::Raw).helpContext));

    // A number written straight into a help call anywhere in the sources.
    const std::regex call(R"((ShowHelp|showHelp|MakeDialogButtons|SetHelpTopic|AddHelpKey)\([^;]*?\b(\d{2,5})\))");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string source = text(entry.path());
        for (std::sregex_iterator m(source.begin(), source.end(), call), end; m != end; ++m) {
            EXPECT_TRUE(HasHelpTopic(std::stoi((*m)[2].str()))) << entry.path() << ": " << (*m)[0];
        }
    }
}

}  // namespace
}  // namespace zorv::test
