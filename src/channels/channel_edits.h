#pragma once
// The per-channel front-end settings as the oscilloscope shows and edits them, without a
// window: input names, the one-line prompts and the reading of their answers, the channel
// field of the status bar, the reference menu captions and the three channel menus.
// Everything here is a pure function of the settings; the caller applies the results.
// Main thread (the settings are the main thread's).

#include "platform/menu_model.h"
#include "settings/system_setup.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// Channel groups 9..16 show channels 65..128, whose tetrodes use the second set of eight
// reference buses (ref128) and inputs 17a..32d; every other group the first.
enum class ReferenceHalf { Low, High };
ReferenceHalf HalfOfGroup(int chanGroup);

inline constexpr int kReferenceBuses = 8;
inline constexpr int kInputsPerHalf = 64;
// The first input of a half: 0 (1a), or 64 (17a) for the high half.
inline int FirstInput(ReferenceHalf half) { return half == ReferenceHalf::High ? kInputsPerHalf : 0; }

// ---- Input names ------------------------------------------------------------------------

// Input k is named by its tetrode k div 4 + 1 and a letter a..d for k mod 4: 0 "1a",
// 63 "16d", 64 "17a", 127 "32d". A negative input has no name ("").
std::string InputName(int input);
// The input a name stands for: tetrode 1..32 without leading zero, then a..d (either
// case); blanks around it are allowed. Nothing for anything else.
std::optional<int> ParseInputName(std::string_view text);
// The input's name followed by its one-based number: "1a  (input 1)", "17a  (input 65)".
std::string InputCaption(int input);

// ---- One-line prompts -------------------------------------------------------------------
// Each *PromptText is the instruction the prompt shows. Each Parse* reads the answer and
// returns the new value, or nothing to leave the setting as it is: an empty answer, one
// that is not a plain decimal number or name, or one out of range.

// A whole decimal number (optional sign, blanks around allowed, no other characters)
// within [min, max]; nothing otherwise. Shared by every numeric prompt of the scope.
std::optional<std::int64_t> ParsePromptNumber(std::string_view answer, std::int64_t min, std::int64_t max);

// A real number in decimal or exponent form with "." as the point (optional sign, blanks
// around allowed); nothing for anything else, infinities and NaN included.
std::optional<double> ParsePromptReal(std::string_view answer);

// The channel a screen slot shows: 1..64 in groups 1..8 and 17, 65..128 in groups 9..16,
// or 0 for none. Returns the zero-based channel, or -1 for none.
std::string SlotChannelPromptText(int chanGroup);
std::optional<int> ParseSlotChannel(std::string_view answer, int chanGroup);

// Gain 100..100000, rounded down to a multiple of 100 (12345 becomes 12300).
std::string GainPromptText();
std::optional<std::uint32_t> ParseGain(std::string_view answer);

// The channel's name: the first four characters of any non-empty answer.
std::string NamePromptText();
std::optional<std::string> ParseName(std::string_view answer);

// The signal input of channel `channel` (zero-based): one of the four inputs of the
// channel's own tetrode.
std::string SignalInputPromptText(int channel);
std::optional<int> ParseSignalInput(std::string_view answer, int channel);

// Free referencing only: the channel's own reference input. The range shown follows the
// channel (1a..16d for channels 1..64); the names accepted follow the group's half
// (1a..16d, or 17a..32d in groups 9..16). The value is relative to the half: 17a is 0.
std::string ReferenceInputPromptText(int channel);
std::optional<int> ParseReferenceInput(std::string_view answer, int chanGroup);

// The input feeding reference bus `bus` (0..7) of the group's half, for every channel
// that uses it. The answer is read as ParseReferenceInput reads it; the caller hands
// the value to the bus programming.
std::string ReferenceBusPromptText(int bus, int chanGroup);

// ---- Names of the per-channel settings ----------------------------------------------------

// mode_ch 0..6 and filter_ch 0..5 as the status bar shows them; "--" for an unknown value.
std::string ModeName(int mode);
std::string FilterTypeName(int filterType);

// ---- Reference buses ----------------------------------------------------------------------

// The input feeding bus `bus` of a half (absolute: 0..63, or 64..127 for the high half),
// or -1 when the bus is not connected or holds no valid input.
int BusInput(const SystemSetup& s, ReferenceHalf half, int bus);
// For each bus of the half: its input's caption, or "<not connected>".
std::array<std::string, kReferenceBuses> RefCaptions(const SystemSetup& s, ReferenceHalf half);
// A bus chosen for a channel is used by all four channels of its tetrode.
void SetTetrodeBus(SystemSetup& s, int channel, int bus);
// The one bus all the channels use, or nothing when they use different ones (or none).
std::optional<int> SharedBus(const SystemSetup& s, const std::vector<int>& channels);

// ---- Channel field of the status bar -----------------------------------------------------

enum class FieldRole { Name, Value };
// The palette colour of a role: names teal (3), values the edit colour (11).
int FieldColour(FieldRole role);

struct FieldText {
    int x = 0, y = 0;  // where the text is drawn, in scope pixels
    std::string text;
    FieldRole role = FieldRole::Name;
    bool operator==(const FieldText&) const = default;
};

// The trace icon in the lower row, right: (1007..1018, 749..761).
inline constexpr int kTraceIconLeft = 1007, kTraceIconTop = 749, kTraceIconRight = 1018, kTraceIconBottom = 761;

struct ChannelFieldView {
    // Without multi-selection: one entry, the selected slot's channel (-1: empty slot).
    // With it: the channels of the selected slots, the first selected first; empty slots
    // (-1) are passed over.
    std::vector<int> channels;
    bool multiSelection = false;
    int chanGroup = 1;
    bool reducedModel = false;  // the unit variant without reference routing
};

struct ChannelField {
    std::vector<FieldText> texts;
    std::optional<int> traceIcon;  // display mode the icon shows (0 average, 1 peak detect), if any
};

// What the channel field shows: names and values with their positions; the frames are
// fixed and drawn by the scope.
ChannelField ChannelFieldTexts(const SystemSetup& s, const ChannelFieldView& view);

// ---- Channel menus --------------------------------------------------------------------------
// Each menu ends with "CANCEL (NO CHANGES)" (id kMenuCancel), which changes nothing.

// Ids 0..6: the chosen mode.
MenuModel ModePopup();

enum class FilterChoice : int {
    Direct = 0,        // ids 0..4 are the filter types they set
    DirectNotch = 1,
    Highpass = 2,
    Lowpass = 3,
    LowpassNotch = 4,
    Custom = 5,        // the channel's own design, through the filter dialog
    Notch50 = 6,
    Notch60 = 7,
    DefaultHighpass = 8,
    DefaultLowpass = 9,
};
// The notch item matching notchFrequency (50 or 60) carries the mark.
MenuModel FilterPopup(int notchFrequency);

// Ids 0..7: the bus chosen; kSetReferences opens the reference dialog of the half.
inline constexpr int kSetReferences = 8;
// Captions from RefCaptions of the half; checkedBus carries the mark (nothing in
// multi-selection).
MenuModel RefPopup(const SystemSetup& s, ReferenceHalf half, std::optional<int> checkedBus);

}  // namespace zorv
