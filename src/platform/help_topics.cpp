/*
 * A constant table of help topics in ascending number order, with lookups by number. HelpTopics
 * exposes the table as a span. HasHelpTopic and HelpPageFor scan it from the start, and
 * HelpPageFor falls back to the contents page for a number the table lacks. The data never
 * changes, so any thread may read it.
 */
#include "platform/help_topics.h"

#include <algorithm>
#include <array>

namespace zorv {

namespace {
// Keep the entries sorted by number, since HelpTopics promises number order; the lookups do not
// depend on it. If a number appeared twice, HelpPageFor would return the first page. The element
// type and count are deduced from the initializers.
constexpr std::array kTopics{
    HelpTopic{30, "how-to-use-help.html", "How to use help"},
    HelpTopic{50, "quick-start.html", "Quick start guide"},
    HelpTopic{100, "main-window.html", "The main window and its menus"},
    HelpTopic{110, "digital-io-test.html", "Digital I/O test"},
    HelpTopic{120, "program-updates.html", "Program updates"},
    HelpTopic{210, "scope-single-units.html", "Oscilloscope: single units"},
    HelpTopic{220, "scope-field-potentials.html", "Oscilloscope: field potentials"},
    HelpTopic{3000, "scope-signal-input.html", "Oscilloscope: signal input"},
    HelpTopic{3010, "scope-channel-mode.html", "Oscilloscope: channel mode"},
    HelpTopic{3020, "scope-gain.html", "Oscilloscope: gain"},
    HelpTopic{3030, "scope-filter.html", "Oscilloscope: filters"},
    HelpTopic{3031, "filter-setup.html", "Filter setup"},
    HelpTopic{3050, "scope-trigger.html", "Oscilloscope: trigger"},
    HelpTopic{3051, "scope-trigger-slope.html", "Oscilloscope: trigger slope and source"},
    HelpTopic{3060, "scope-time-base.html", "Oscilloscope: time base"},
    HelpTopic{3070, "scope-channel.html", "Oscilloscope: channel of a display slot"},
    HelpTopic{3080, "scope-traces.html", "Oscilloscope: trace display"},
    HelpTopic{3095, "scope-menu.html", "Oscilloscope: main menu"},
    HelpTopic{3100, "scope-slots.html", "Oscilloscope: display slots"},
    HelpTopic{3130, "references.html", "References"},
    HelpTopic{3140, "scope-groups.html", "Oscilloscope: electrode groups"},
    HelpTopic{4000, "unit-recording.html", "Recording single units"},
    HelpTopic{4010, "raw-recording.html", "Recording raw data"},
    HelpTopic{4020, "evoked-potentials.html", "Evoked potentials"},
    HelpTopic{4030, "control-scripts.html", "Control scripts"},
    HelpTopic{5000, "stimulator.html", "The stimulator"},
    HelpTopic{5010, "stim-patterns.html", "Stimulation patterns"},
    HelpTopic{5015, "stim-pattern-errors.html", "Errors in a stimulation pattern"},
    HelpTopic{5020, "stim-protocols.html", "Stimulation protocols"},
    HelpTopic{5030, "stim-setup.html", "Stimulation setup"},
    HelpTopic{5040, "scope-stim-trigger.html", "Oscilloscope: triggering on the stimulator"},
    HelpTopic{5050, "scope-stim-off.html", "Oscilloscope: stopping the stimulator"},
    HelpTopic{6020, "tracker-setup.html", "Tracker setup"},
    HelpTopic{6040, "tracker-thresholds.html", "Tracker colour thresholds"},
    HelpTopic{40000, "options.html", "Options"},
};
}  // namespace

// A span over static storage, valid for the whole run of the program.
std::span<const HelpTopic> HelpTopics() { return kTopics; }

bool HasHelpTopic(int topic) {
    // A linear scan is enough for a table of this size.
    return std::any_of(kTopics.begin(), kTopics.end(), [&](const HelpTopic& t) { return t.number == topic; });
}

std::string HelpPageFor(int topic) {
    // For example, 3031 gives "filter-setup.html", while 9999 is not in the table and gives
    // "index.html".
    for (const HelpTopic& t : kTopics)
        if (t.number == topic) return t.page;
    return kHelpContentsPage;
}

}  // namespace zorv
