#pragma once
// The program's help: pages of HTML installed beside the program, one page per topic
// number. Windows, dialogs and the oscilloscope's zones name their topic by number; this
// table turns a number into its page, so a number without a page cannot go unnoticed (a
// test walks the table against the pages). Any thread (constant data).

#include <span>
#include <string>

namespace zorv {

struct HelpTopic {
    int number;
    const char* page;   // file name in the help folder
    const char* title;  // the page's heading, as the index lists it
};

// Topics the program opens by number.
namespace help {
inline constexpr int kHowToUseHelp = 30;
inline constexpr int kQuickStart = 50;
inline constexpr int kMainWindow = 100;
inline constexpr int kDigitalIoTest = 110;
inline constexpr int kProgramUpdates = 120;
inline constexpr int kSingleUnitScope = 210;
inline constexpr int kFieldScope = 220;
inline constexpr int kFilterSetup = 3031;
inline constexpr int kReferenceSelect = 3130;
inline constexpr int kUnitRecordingSetup = 4000;  // also the start dialog
inline constexpr int kRawRecordingSetup = 4010;
inline constexpr int kEvokedPotentials = 4020;
inline constexpr int kControlScripts = 4030;  // the script editor
inline constexpr int kStimulatorMenu = 5000;
inline constexpr int kStimPatterns = 5010;
inline constexpr int kStimPatternErrors = 5015;
inline constexpr int kStimProtocols = 5020;
inline constexpr int kStimSetup = 5030;
inline constexpr int kTrackerSetup = 6020;
inline constexpr int kTrackerThresholds = 6040;
inline constexpr int kOptions = 40000;
}  // namespace help

// Pages without a number: the contents, the index of every topic, and the page the
// program opens when a number has no page of its own.
inline constexpr const char* kHelpContentsPage = "index.html";
inline constexpr const char* kHelpIndexPage = "search.html";

// Every topic, in number order.
std::span<const HelpTopic> HelpTopics();
// The topic's page; the contents page for a number the table does not know.
std::string HelpPageFor(int topic);
bool HasHelpTopic(int topic);

}  // namespace zorv
