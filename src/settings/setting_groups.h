#pragma once
// The settings travel to the unit in groups. Whoever changes a group (a setup opened, a
// dialog, a key in the oscilloscope, a script, the automation service) asks the one apply
// entry of that group to send it; the entry announces the change, so every window that
// shows the group can redraw. Main thread only.

#include "settings/system_setup.h"

#include <algorithm>
#include <string>

namespace zorv {

enum class SettingGroup {
    Gains,
    Filters,              // a channel's filter type and design (with its DC block)
    References,           // a channel's reference, or (whole group) every bus and route
    Modes,                // the amplifier's input arrangement per channel
    DisplayModes,         // average or peak detect per channel, for the scope stream
    Labels,               // channel name and signal input: stored and shown, nothing sent
    Notch,                // 50 or 60 Hz
    DefaultHighpass,      // the shared designs: rebuilt, and every channel using one reprogrammed
    DefaultLowpass,
    TriggerChannel,       // the channel the unit's scope triggers on
    Threshold,            // the trigger level
    TriggerMode,          // the trigger source with its slope or external line and edge
    TriggerPoint,         // where in the sweep the trigger instant is shown
    Sweep,                // the scope's time base
    ScopeSlots,           // the channels of the scope's ten slots
    ScopeView,            // what the scope shows without telling the unit: selected slot, overlap, audio channel
    Tracker,              // tracker board settings and colour map
    Stimulator,
    DigitalOutputs,
    Audio,
};

// What the unit's oscilloscope triggers on: free-running, a channel's signal crossing the
// threshold, an edge of an external input line, or the stimulator's pulses.
enum class ScopeTrigger { Auto = 0, Signal = 1, ExternalInput = 2, Stimulator = 3 };

// channel: the one channel changed, or -1 for the whole group.
struct SettingGroupChanged {
    SettingGroup group;
    int channel = -1;
};

// A setup file was loaded over the settings (the palette it names, for the oscilloscope).
struct SetupLoaded {
    std::string path;
    std::string palettePath;
};

// The channel shown in the oscilloscope's trigger slot ("trigger_chan" is that slot,
// 0..9, in the displayed group), or -1 when the slot shows none.
inline int TriggerSlotChannel(const SystemSetup& s) {
    const auto group = static_cast<std::size_t>(std::clamp<int>(s.chan_group, 1, 17));
    const auto slot = static_cast<std::size_t>(std::clamp<int>(s.trigger_chan, 0, 9));
    const int channel = s.groups[group][slot];
    return channel >= 0 && channel < kMaxChannels ? channel : -1;
}

// The apply entries, as parts below the station see them.
class SettingsApplier {
public:
    virtual ~SettingsApplier();
    // Sends the group (or one channel of it) to the unit when one is up, then announces it.
    virtual void Apply(SettingGroup group, int channel = -1) = 0;
    // The channel the unit triggers on now (-1: none). It follows the trigger slot, and a
    // click in the unit recording window may pick another channel for a while.
    virtual int TriggerChannel() const = 0;
    virtual void SetTriggerChannel(int channel) = 0;
};

}  // namespace zorv
