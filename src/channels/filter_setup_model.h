#pragma once
// What the filter setup dialog does, without the window: the fields it shows, which of
// them are in use for a response and kind, its check on OK, and the moves between its
// fields and the designs the settings keep (a channel's own design and the two default
// designs). Main thread only.

#include "settings/setup_context.h"
#include "settings/system_setup.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zorv {

// A design as the settings keep it: response 0 lowpass, 1 highpass, 2 bandpass,
// 3 bandstop; kind 0 Butterworth, 1 Chebyshev, 2 Bessel; corners in Hz; ripple in dB.
struct StoredFilterDesign {
    int response = 0;
    int kind = 0;
    std::uint16_t freq1 = 0;
    std::uint16_t freq2 = 0;
    double ripple = 0.1;
    bool dcBlock = false;  // the stored flag is 1 for on; anything else is off
    bool operator==(const StoredFilterDesign&) const = default;
};

StoredFilterDesign ChannelFilterDesign(const SystemSetup& s, int channel);
void SetChannelFilterDesign(SystemSetup& s, int channel, const StoredFilterDesign& d);
// OK in a channel's own design edit: the design stored and the channel's filter type set
// to the custom one (5), for each channel the edit covers.
void SetCustomFilter(SystemSetup& s, int channel, const StoredFilterDesign& d);
StoredFilterDesign DefaultFilterDesign(const SystemSetup& s, DefaultDesign which);
void SetDefaultFilterDesign(SystemSetup& s, DefaultDesign which, const StoredFilterDesign& d);

// The dialog's fields as the user sees them; frequencies and ripple are the texts typed.
struct FilterSetupFields {
    int response = 0;  // item of Response
    int kind = 0;      // item of Kind
    std::string frequency1 = "300";
    std::string frequency2 = "7000";
    std::string ripple = "0.1";
    bool dcBlock = false;
    bool operator==(const FilterSetupFields&) const = default;
};

// The fields of a stored design: frequencies as whole numbers, the ripple with three
// significant digits.
FilterSetupFields FieldsFromDesign(const StoredFilterDesign& d);

// Ripple is used by Chebyshev designs only, Frequency 2 by bandpass and bandstop only;
// the fields (and their labels) of the others stay greyed.
struct FilterSetupEnabling {
    bool frequency2 = false;
    bool ripple = false;
    bool operator==(const FilterSetupEnabling&) const = default;
};
FilterSetupEnabling EnablingFor(int response, int kind);

enum class FilterSetupField { Frequency1, Frequency2, Ripple };
struct FilterSetupProblem {
    FilterSetupField field;  // the field to correct
    std::string message;
};

// OkButtonClick's check at the unit's DSP clock: nothing when the dialog may close with
// OK. Corners run from 1 Hz to one below half the clock (half the clock itself has no
// design); a band's upper corner must lie above its lower one; a Chebyshev ripple lies
// in 0.1..100 dB. Fields a design does not use are not checked.
std::optional<FilterSetupProblem> CheckFilterSetup(const FilterSetupFields& f, double dspSampleRate);

// The design of checked fields. Fields the design does not use keep what `previous` had
// when their text is not a valid value, so an unused field never spoils the stored one.
StoredFilterDesign DesignFromFields(const FilterSetupFields& f, const StoredFilterDesign& previous);

// A default design edit changes nothing when response, kind, both frequency texts, the
// ripple text and the DC block all equal what the stored design shows.
bool ShowsStoredDesign(const FilterSetupFields& f, const StoredFilterDesign& stored);

// OK in a default design edit: stores the new design unless it shows the stored one; true
// when it stored. The caller then commits the default's setting group, which rebuilds the
// shared coefficients, reprograms the channels that use them and saves the setup.
bool StoreDefaultDesign(SystemSetup& s, DefaultDesign which, const FilterSetupFields& f);

// ---- Texts ----------------------------------------------------------------------------------

inline constexpr const char* kFilterSetupCaption = "Filter Setup";
inline constexpr const char* kCustomFilterCaption = "Set custom filter characteristics";
inline constexpr const char* kDefaultHighpassCaption = "Set default highpass filter characteristics";
inline constexpr const char* kDefaultLowpassCaption = "Set default lowpass filter characteristics";
inline constexpr const char* kDefineFilterTitle = "Define filter";

inline constexpr std::array<const char*, 4> kFilterResponseItems = {"Lowpass", "Highpass", "Bandpass", "Bandstop"};
inline constexpr std::array<const char*, 3> kFilterKindItems = {"Butterworth", "Chebyshev", "Bessel"};
inline constexpr const char* kDCBlockText = "DC blocking filter";
inline constexpr const char* kResponseLabel = "Filter response:";
inline constexpr const char* kKindLabel = "Filter type:";
inline constexpr const char* kFrequency1Label = "Frequency 1:";
inline constexpr const char* kFrequency2Label = "Frequency 2:";
inline constexpr const char* kRippleLabel = "Ripple (dB):";

}  // namespace zorv
