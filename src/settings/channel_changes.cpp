/*
 * Copies one channel's settings out of the setup into a snapshot, and later compares that snapshot
 * with the live setup to list the groups to resend for that channel. ChangesSince snapshots the
 * same channel again through TakeSnapshot, so both sides of each comparison read the same fields.
 */
#include "settings/channel_changes.h"

namespace zorv {

ChannelSnapshot TakeSnapshot(const SystemSetup& s, int channel) {
    ChannelSnapshot c;
    // A channel outside 0..kMaxChannels-1 gives a default snapshot whose channel stays -1, which
    // ChangesSince reads as nothing to compare.
    if (channel < 0 || channel >= kMaxChannels) return c;
    const auto i = static_cast<std::size_t>(channel);
    c.channel = channel;
    c.gain = s.gain_ch[i];
    c.name = s.channame_ch[i];
    c.signalInput = s.a_in_ch[i];
    c.reference = s.b_in_ch[i];
    c.mode = s.mode_ch[i];
    c.filterType = s.filter_ch[i];
    c.displayMode = s.dispmode_ch[i];
    c.response = s.filtresp_ch[i];
    c.kind = s.filtkind_ch[i];
    c.freq1 = s.filtfreq1_ch[i];
    c.freq2 = s.filtfreq2_ch[i];
    c.dcBlock = s.filtdcblock_ch[i];
    c.ripple = s.filtripple_ch[i];
    return c;
}

std::vector<SettingChange> ChangesSince(const ChannelSnapshot& before, const SystemSetup& now) {
    std::vector<SettingChange> out;
    const int c = before.channel;
    // A snapshot of an invalid channel produces no changes.
    if (c < 0) return out;
    const ChannelSnapshot after = TakeSnapshot(now, c);
    // The order of the pushes is the order the groups are sent; for example, a gain and mode
    // change on channel 3 gives {Gains,3} then {Modes,3}.
    if (after.gain != before.gain) out.push_back({SettingGroup::Gains, c});
    if (after.name != before.name || after.signalInput != before.signalInput)
        out.push_back({SettingGroup::Labels, c});
    if (after.reference != before.reference) out.push_back({SettingGroup::References, c});
    // The DC block travels in the filter word, and a custom design is built when the
    // filter is programmed: any of them sends the filter again.
    if (after.filterType != before.filterType || after.response != before.response || after.kind != before.kind ||
        after.freq1 != before.freq1 || after.freq2 != before.freq2 || after.ripple != before.ripple ||
        after.dcBlock != before.dcBlock)
        out.push_back({SettingGroup::Filters, c});
    if (after.mode != before.mode) out.push_back({SettingGroup::Modes, c});
    if (after.displayMode != before.displayMode) out.push_back({SettingGroup::DisplayModes, c});
    return out;
}

}  // namespace zorv
