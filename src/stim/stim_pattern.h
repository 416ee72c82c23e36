#pragma once
// The rules a stimulation pattern must keep before it is programmed, the words that report
// a breach, and the plain description shown before a pattern is used. Pure functions.

#include "settings/stim_types.h"

#include <string>

namespace zorv {

// The first rule a pattern breaks, or 0. Codes 1..7 are checked in the order the pattern
// dialog has always reported them (current 5, 6 before the width). After them:
//   8  a count of a level in use (pulses per train, trains per burst, bursts) is outside
//      1..65535: the stimulator keeps 16 bits, and 0 would silently mean "no trains";
//   9  more pulses in all than the stimulator's 32-bit total can hold.
// A flag (prepeat, trepeat, brepeat) counts as set only when it is 1; any other value is
// taken as 0 here, in the description and in the pulse total alike. Period sums are made
// in 64 bits, so no pattern read from a file can wrap into a valid one.
int ValidateStimPattern(const StimPattern& p, const StimOptions& options);

// The reason of a code, as the error box shows it ("" for 0 or an unknown code).
std::string StimPatternReason(int code);
// The error box's text: the reason between carriage returns and the offer of help.
std::string StimPatternErrorText(int code);
inline constexpr const char* kStimPatternErrorCaption = "Stimulation pattern";
// Caption of the box that shows a description for confirmation.
inline constexpr const char* kStimDescriptionCaption = "Stimulation Pattern";

// One to three lines, broken by single carriage returns. The current is shown only when
// the stimulator's current is programmed. A pulse period of 0 or less (possible only in
// a pattern that fails validation) is described as 0 Hz instead of dividing by it.
std::string DescribeStimPattern(const StimPattern& p, const StimOptions& options);

// A pulse rate with as many decimals as its size leaves room for: 1 above 100 Hz, 2
// above 10, 3 above 1, else 4. A rate that is not a finite number reads as 0.
std::string FormatStimFrequency(double hz);

}  // namespace zorv
