#pragma once
// What the Options dialog does, without the window: the values it shows, the live audio
// mode, "Set default", and what OK and Cancel change. Main thread only.

#include "settings/setup_context.h"

#include <optional>
#include <string>

namespace zorv {

struct OptionsValues {
    std::string folder;        // the temporary data folder shown and chosen, ending in "/"
    int audioMode = 0;         // contaudio
    bool enable128 = false;    // mode128channels
    int referencingMode = 0;   // preamptype
    int usbPackets = 100;      // USBpackets, 1..100
};

class OptionsModel {
public:
    explicit OptionsModel(SetupContext& ctx) : ctx_(ctx) {}
    OptionsModel(const OptionsModel&) = delete;
    OptionsModel& operator=(const OptionsModel&) = delete;

    // FormShow: the values to show. A data folder that no longer exists is replaced by the
    // default at once (and saved), as "Set default" would.
    OptionsValues Show();
    // AudioModeClick: remembered, and sent to the unit at once so the user hears it.
    void AudioModeClick(int item);
    // DefaultTmpDirClick: back to the user data folder, saved at once; the folder to select.
    std::string SetDefaultFolder();
    // OkButtonClick: applies and saves; the message to show, if any.
    std::optional<std::string> Ok(const OptionsValues& v);
    // CancelButtonClick: undoes a live audio change.
    void Cancel();

private:
    SetupContext& ctx_;
    int newcontaudio_ = 0;
};

inline constexpr const char* kPreampChangedText =
    "Preamp type changed.  Please exit zorvUSB, turn system unit and preamp off and on again, then restart zorvUSB.";
inline constexpr const char* kChannelModeChangedText = "Channel mode changed.  Please exit and restart zorvUSB.";

}  // namespace zorv
