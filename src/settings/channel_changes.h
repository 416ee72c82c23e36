#pragma once
// What one edit of a channel's settings changed, as the setting groups that must reach the
// unit. An editor takes a snapshot of the channels it is about to touch, lets the user
// change them, and hands the snapshots to the station, which sends only what differs and
// saves the setup once for the whole action. Main thread only.

#include "settings/setting_groups.h"
#include "settings/system_setup.h"

#include <string>
#include <vector>

namespace zorv {

struct ChannelSnapshot {
    int channel = -1;
    std::uint32_t gain = 0;
    std::string name;
    std::uint16_t signalInput = 0, reference = 0;
    std::uint8_t mode = 0, filterType = 0, displayMode = 0;
    std::uint8_t response = 0, kind = 0;
    std::uint16_t freq1 = 0, freq2 = 0, dcBlock = 0;
    double ripple = 0;

    bool operator==(const ChannelSnapshot&) const = default;
};

ChannelSnapshot TakeSnapshot(const SystemSetup& s, int channel);

// One change to send: a group, for one channel or (-1) the whole group.
struct SettingChange {
    SettingGroup group;
    int channel = -1;
    bool operator==(const SettingChange&) const = default;
};

// A reference bus given a new input: bus 0..7 of a half, the input relative to the half
// (0..63), -1 for not connected.
struct BusChange {
    int bus = 0;
    int input = 0;
    bool operator==(const BusChange&) const = default;
};

// The changes between a snapshot and the channel as it is now, in the order the unit is
// told: gain, labels (name and signal input: stored and shown only), reference, filter
// (its type or any value of its design), mode, display mode.
std::vector<SettingChange> ChangesSince(const ChannelSnapshot& before, const SystemSetup& now);

}  // namespace zorv
