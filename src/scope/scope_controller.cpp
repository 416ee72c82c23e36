/*
 * Turns scope keys, mouse clicks and menu choices into edits of the shared SystemSetup, then sends
 * the affected setting groups to the Station. Input handlers only change setup fields or
 * controller flags. ProcessChange, run at the end of each key and click, compares the setup with
 * the snapshot taken in Init, raises redraw flags and commits one batch of SettingChange entries.
 * Edits made while several slots are selected wait in pending_ and are spread to every selected
 * channel in that same step. The window collects redraw requests through TakeRedraw and the skip
 * flag through TakeSkipFlag.
 */
#include "scope/scope_controller.h"

#include "platform/help_topics.h"

#include "settings/setup_file.h"
#include "settings/stim_settings.h"
#include "station/station.h"
#include "station/stimulator_commands.h"

#include <algorithm>

namespace zorv {

namespace {

// PageUp and PageDown steps of 256 stop at plus or minus this value. Clicks of 1024 on the
// threshold zone step only while inside plus or minus kThresholdClickLimit.
constexpr int kThresholdKeyLimit = 32256;
constexpr int kThresholdClickLimit = 31488;

// Ids of the scope's own menus.
enum TriggerItem { kAuto, kSignal, kExternal, kStimulatorSource };
// Each menu's ids start at its own hundred, so they never collide with one another or with the
// trigger ids 0..3.
enum SlopeItem { kSetTriggerPoint = 100, kSlope, kThresholdLine, kExtinEdge, kExtinChannel, kStimPulses, kStimTrains,
                 kStimBursts, kSinglePulse, kPulseLength, kPulseAmplitude };
enum MainItem { kExit = 200, kHelp, kDumpWhite, kDumpBlack, kOverlapNone, kOverlapHalf, kOverlapFull };
enum TraceItem { kAverage = 300, kPeakDetect };
enum HelpItem { kShowHelp = 400, kHelpExit };

// Closing entry shared by the trigger, trace, slope and main menus.
MenuEntry cancelEntry() { return MenuEntry::Action("CANCEL (NO CHANGES)", kMenuCancel); }

}  // namespace

// Registers a consumer source with recording control that hands the feed to raw trials only and
// returns null for any other kind. The lambda captures a weak_ptr, so it never keeps the feed
// alive; once the feed is gone, lock() yields null.
ScopeController::ScopeController(Station& station, ScopeWindowPort& window) : station_(station), window_(window) {
    zones_ = HotZonesFor(kind_);
    // Every raw trial carries the feed; it builds sweeps only while a scope shows them.
    std::weak_ptr<SoftwareScopeFeed> feed = feed_;
    station_.recording().AddConsumerSource(
        [feed](RecordingKind kind, const ListenerConfig&) -> std::shared_ptr<BlockConsumer> {
            if (kind != RecordingKind::Raw) return nullptr;
            return feed.lock();
        });
}

SystemSetup& ScopeController::s() { return station_.setup(); }

bool ScopeController::reduced() const { return station_.unit().ReducedModel.load(); }
// The channel and group limits double on a unit in 128-channel mode: 128 and 16 instead of 64 and
// 8.
int ScopeController::channelLimit() const { return station_.unit().Mode128() ? 128 : 64; }
int ScopeController::groupLimit() const { return station_.unit().Mode128() ? 16 : 8; }

// selected_slot is clamped to the last slot before indexing. An empty slot (negative) or a channel
// beyond the unit's limit gives -1, which callers treat as no channel.
int ScopeController::selectedChannel() const {
    const SystemSetup& set = station_.setup();
    const int c = set.slot_chan[std::min<std::size_t>(set.selected_slot, kScopeSlots - 1)];
    return c >= 0 && c < channelLimit() ? c : -1;
}

// In multi-selection, returns the channels of the marked slots without duplicates, the selected
// slot's channel first. With slots 2 and 5 marked and slot 5 selected, slot 5's channel comes
// first, then slot 2's. Empty or out-of-range slots are left out, so the result can be empty.
std::vector<int> ScopeController::selectedChannels() const {
    if (!multi_) {
        const int c = selectedChannel();
        return c < 0 ? std::vector<int>{} : std::vector<int>{c};
    }
    std::vector<int> out;
    const SystemSetup& set = station_.setup();
    // The selected slot first: its values stand for the selection.
    auto add = [&](std::size_t slot) {
        const int c = set.slot_chan[slot];
        if (multiSlots_[slot] && c >= 0 && c < channelLimit() && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    };
    add(std::min<std::size_t>(set.selected_slot, kScopeSlots - 1));
    for (std::size_t slot = 0; slot < kScopeSlots; ++slot) add(slot);
    return out;
}

// Copies every field ProcessChange compares, plus the selected channel's per-channel settings.
// Until the next snapshot, any difference from these values counts as a user edit.
void ScopeController::snapshot() {
    const SystemSetup& set = station_.setup();
    snap_.selectedSlot = set.selected_slot;
    snap_.group = set.chan_group;
    snap_.triggerSlot = set.trigger_chan;
    snap_.trigPoint = set.trig_point;
    snap_.slope = set.trig_slope;
    snap_.sweep = set.sweeprate;
    snap_.threshold = set.threshold;
    snap_.extinEdge = set.extin_edge;
    snap_.extinBit = set.extin_bit;
    snap_.extinPort = set.extin_port;
    snap_.secondAudio = set.second_audio;
    snap_.stimTrigger = set.scopestimtrig;
    snap_.slotChannels = set.slot_chan;
    snap_.channel = TakeSnapshot(set, selectedChannel());
}

// chan_group is clamped to 1..17 before it indexes groups, so an out-of-range stored value still
// loads a group.
void ScopeController::loadGroup() {
    SystemSetup& set = s();
    const auto g = static_cast<std::size_t>(std::clamp<int>(set.chan_group, 1, 17));
    set.slot_chan = set.groups[g];
}

// Moves slot one step in direction with wrap-around, repeating until it reaches a slot this scope
// kind shows; from the last slot, +1 tries slot 0 first. If no slot is visible, it stops after
// kScopeSlots steps, back where it started.
void ScopeController::stepSlot(int& slot, int direction) {
    for (int k = 0; k < kScopeSlots; ++k) {
        slot = (slot + direction + kScopeSlots) % kScopeSlots;
        if (SlotVisible(kind_, slot)) return;
    }
}

// Resets the controller for a scope of the given kind. It raises the sweep to the unit's minimum,
// clamps the threshold, picks group 1 for single-unit and 17 otherwise, and moves the selected and
// trigger slots onto visible ones. It also drops multi-selection and pending edits and sets the
// trigger to auto. The snapshot is taken last, so ProcessChange does not see these corrections as
// edits.
void ScopeController::Init(ScopeKind kind, bool doHardwareSetup) {
    SystemSetup& set = s();
    kind_ = kind;
    hover_ = 0;
    triggerLock_ = false;
    redraw_.all();
    const int minimum = MinimumSweep(reduced(), station_.unit().Mode128());
    if (set.sweeprate < minimum) set.sweeprate = static_cast<std::uint16_t>(minimum);
    // A setup may hold any 32-bit threshold; the unit compares with a 16-bit one.
    set.threshold = ClampThreshold(set.threshold);
    set.chan_group = kind == ScopeKind::SingleUnit ? 1 : 17;
    loadGroup();
    // The slot channels go to the unit right after loadGroup, before the trigger channel is
    // applied below.
    station_.Apply(SettingGroup::ScopeSlots);
    int selected = set.selected_slot % kScopeSlots, trigger = set.trigger_chan % kScopeSlots;
    if (!SlotVisible(kind, selected)) stepSlot(selected, 1);
    if (!SlotVisible(kind, trigger)) stepSlot(trigger, 1);
    set.selected_slot = static_cast<std::uint16_t>(selected);
    set.trigger_chan = static_cast<std::uint16_t>(trigger);
    multi_ = false;
    multiSlots_.fill(false);
    pending_ = {};
    if (doHardwareSetup) station_.ApplyAll();  // the whole front end, then the trigger channel below
    station_.Apply(SettingGroup::TriggerChannel);
    thresholdLine_ = true;
    source_ = TriggerSource::Auto;
    station_.SetScopeTrigger(TriggerSource::Auto);
    frozen_ = false;
    zones_ = HotZonesFor(kind);
    snapshot();
}

// Sends the trigger point, sweep and threshold words directly. After Ctrl+R, Init has already
// re-snapshotted them, so ProcessChange would find no difference and send nothing.
void ScopeController::SendShowWords() {
    station_.Apply(SettingGroup::TriggerPoint);
    station_.Apply(SettingGroup::Sweep);
    station_.Apply(SettingGroup::Threshold);
}

// In single selection only the selected slot is marked; in multi-selection the whole marked-slot
// set is copied.
ScopeShown ScopeController::Shown() const {
    ScopeShown v;
    v.kind = kind_;
    v.source = source_;
    v.triggerLock = triggerLock_;
    v.triggerChannel = station_.TriggerChannel();
    v.reducedModel = reduced();
    v.stimulatorRunning = station_.unit().stimulator().Running();
    const auto sel = std::min<std::size_t>(station_.setup().selected_slot, kScopeSlots - 1);
    if (multi_) v.selected = multiSlots_;
    else v.selected[sel] = true;
    return v;
}

ChannelFieldView ScopeController::FieldView() const {
    ChannelFieldView v;
    v.multiSelection = multi_;
    v.chanGroup = station_.setup().chan_group;
    // Either reduced flag marks the view as reduced, while reduced() elsewhere reads only
    // ReducedModel.
    v.reducedModel = station_.unit().ReducedModel.load() || station_.unit().ReducedModel48.load();
    if (multi_) v.channels = selectedChannels();
    else v.channels = {selectedChannel()};
    return v;
}

// Hands over the accumulated redraw flags and clears them, so each request is seen once.
ScopeRedraw ScopeController::TakeRedraw() {
    ScopeRedraw r = redraw_;
    redraw_ = {};
    return r;
}

// Read-and-clear, like TakeRedraw: a raised flag is reported by one call only.
bool ScopeController::TakeSkipFlag() {
    const bool k = skip_;
    skip_ = false;
    return k;
}

// ---- the change step ----------------------------------------------------------------------

void ScopeController::ProcessChange() {
    // Each check compares one setup field with snap_, updates snap_ and queues the matching
    // setting group. Order matters where one step changes what a later one reads; for example, a
    // group change reloads slot_chan before the slot-channel check below.
    SystemSetup& set = s();
    std::vector<SettingChange> changes;
    bool changed = false;
    // Queues a group, with an optional channel, for the single Commit at the end.
    auto send = [&](SettingGroup g, int channel = -1) {
        changes.push_back({g, channel});
        changed = true;
    };

    if (set.selected_slot != snap_.selectedSlot) {
        redraw_.labels = redraw_.status = true;
        snap_.selectedSlot = set.selected_slot;
        // A new selected slot means a different channel, so its settings are snapshotted afresh
        // instead of being compared.
        snap_.channel = TakeSnapshot(set, selectedChannel());
        send(SettingGroup::ScopeView);
    }
    // A group change replaces every slot channel, so slotChannels and the channel snapshot are
    // retaken. While the trigger is locked, the trigger channel is not resent.
    if (set.chan_group != snap_.group) {
        loadGroup();
        snap_.group = set.chan_group;
        snap_.slotChannels = set.slot_chan;
        snap_.channel = TakeSnapshot(set, selectedChannel());
        skip_ = true;
        redraw_.all();
        if (!triggerLock_) send(SettingGroup::TriggerChannel);
        send(SettingGroup::ScopeSlots);
    }
    if (set.trigger_chan != snap_.triggerSlot) {
        snap_.triggerSlot = set.trigger_chan;
        redraw_.marker = redraw_.labels = redraw_.status = true;
        send(SettingGroup::TriggerChannel);
    }
    if (set.trig_point != snap_.trigPoint) {
        snap_.trigPoint = set.trig_point;
        redraw_.marker = true;
        send(SettingGroup::TriggerPoint);
    }
    if (set.trig_slope != snap_.slope) {
        snap_.slope = set.trig_slope;
        redraw_.status = true;
        send(SettingGroup::TriggerMode);
    }
    if (set.sweeprate != snap_.sweep) {
        snap_.sweep = set.sweeprate;
        redraw_.status = true;
        send(SettingGroup::Sweep);
    }
    if (set.threshold != snap_.threshold) {
        snap_.threshold = set.threshold;
        redraw_.marker = redraw_.status = true;
        send(SettingGroup::Threshold);
    }
    const auto sel = static_cast<std::size_t>(std::min<int>(set.selected_slot, kScopeSlots - 1));
    // editChannel writes only the selected slot, so only that slot is compared here.
    if (set.slot_chan[sel] != snap_.slotChannels[sel]) {
        const int now = set.slot_chan[sel];
        const auto g = static_cast<std::size_t>(std::clamp<int>(set.chan_group, 1, 17));
        if (now < 0) redraw_.clearSlot[sel] = true;
        // A channel shows in one slot at most: another slot that showed it is emptied.
        for (std::size_t k = 0; k < kScopeSlots; ++k) {
            // Putting channel 5 into slot 2 while slot 7 shows 5 clears slot 7, both in slot_chan
            // and in the stored group.
            if (k == sel || now < 0 || set.slot_chan[k] != now) continue;
            set.slot_chan[k] = -1;
            set.groups[g][k] = -1;
            redraw_.clearSlot[k] = true;
        }
        // The edit is written back into the stored group so that reloading the group keeps it.
        set.groups[g][sel] = now;
        // If the new channel is the current trigger channel, the trigger slot follows it.
        // snap_.triggerSlot is updated as well, so the trigger check above does not fire on the
        // next step.
        if (now >= 0 && now == station_.TriggerChannel()) set.trigger_chan = static_cast<std::uint16_t>(sel);
        snap_.slotChannels = set.slot_chan;
        snap_.triggerSlot = set.trigger_chan;
        snap_.channel = TakeSnapshot(set, selectedChannel());
        redraw_.labels = redraw_.status = redraw_.marker = true;
        if (!triggerLock_) send(SettingGroup::TriggerChannel);
        send(SettingGroup::ScopeSlots);
    }
    // Per-channel edits in single selection: ChangesSince lists what differs from the snapshot,
    // and the snapshot is retaken so the same edit is not sent twice.
    if (!multi_ && snap_.channel.channel >= 0) {
        const auto edits = ChangesSince(snap_.channel, set);
        if (!edits.empty()) {
            changes.insert(changes.end(), edits.begin(), edits.end());
            changed = true;
            redraw_.status = redraw_.labels = true;
            snap_.channel = TakeSnapshot(set, snap_.channel.channel);
        }
    }
    if (set.second_audio != snap_.secondAudio) {
        snap_.secondAudio = set.second_audio;
        redraw_.labels = true;
        send(SettingGroup::ScopeView);
    }
    if (set.scopestimtrig != snap_.stimTrigger) {
        // A running pattern is loaded again at once so its trigger follows the new level.
        snap_.stimTrigger = set.scopestimtrig;
        redraw_.status = true;
        send(SettingGroup::Stimulator);
    }
    // Runs on every step while the stimulator is the source, so a finished single pulse or counted
    // pattern gets stopped.
    if (source_ == TriggerSource::Stimulator) StimulatorIdleCheck();
    if (referencesEdited_) {
        referencesEdited_ = false;
        redraw_.status = true;
    }
    // A change to any of the three external-input fields resends the trigger mode, the same group
    // the slope uses.
    if (set.extin_edge != snap_.extinEdge || set.extin_bit != snap_.extinBit || set.extin_port != snap_.extinPort) {
        snap_.extinEdge = set.extin_edge;
        snap_.extinBit = set.extin_bit;
        snap_.extinPort = set.extin_port;
        send(SettingGroup::TriggerMode);
    }
    // pending_ holds edits chosen during multi-selection. Every affected channel is snapshotted
    // before any is written, so ChangesSince afterwards reports each channel's own differences.
    if (multi_ && pending_.any()) {
        // Every channel the edit reaches: the selected ones, and with a reference bus the
        // other channels of their tetrodes too.
        std::vector<ChannelSnapshot> before;
        auto touch = [&](int c) {
            if (std::none_of(before.begin(), before.end(), [c](const ChannelSnapshot& b) { return b.channel == c; }))
                before.push_back(TakeSnapshot(set, c));
        };
        const std::vector<int> channels = selectedChannels();
        for (int c : channels) {
            touch(c);
            if (pending_.bus)
                for (int k = c - c % 4; k < c - c % 4 + 4; ++k) touch(k);
        }
        for (int c : channels) {
            const auto u = static_cast<std::size_t>(c);
            if (pending_.bus) SetTetrodeBus(set, c, *pending_.bus);
            if (pending_.gain) set.gain_ch[u] = *pending_.gain;
            if (pending_.reference) set.b_in_ch[u] = static_cast<std::uint16_t>(*pending_.reference);
            // A custom design is applied instead of a plain filter type. For a custom choice,
            // filterMenu queues both, with type 5.
            if (pending_.design) SetCustomFilter(set, c, *pending_.design);
            else if (pending_.filterType) set.filter_ch[u] = static_cast<std::uint8_t>(*pending_.filterType);
            if (pending_.mode) set.mode_ch[u] = static_cast<std::uint8_t>(*pending_.mode);
            if (pending_.displayMode) set.dispmode_ch[u] = static_cast<std::uint8_t>(*pending_.displayMode);
        }
        // Cleared so the same edits are not applied again on the next step.
        pending_ = {};
        for (const ChannelSnapshot& b : before) {
            const auto edits = ChangesSince(b, set);
            changes.insert(changes.end(), edits.begin(), edits.end());
            if (!edits.empty()) changed = true;
        }
        snap_.channel = TakeSnapshot(set, selectedChannel());
        redraw_.status = redraw_.labels = true;
    }
    // Nothing is sent when no check found a difference.
    if (changed) station_.Commit(changes);
}

// ---- keys ---------------------------------------------------------------------------------

void ScopeController::setGroup(int group) {
    // The group changes only in the single-unit scope on a non-reduced unit. It is clamped to
    // 1..groupLimit(), so stepping past the last group stays on it.
    if (kind_ != ScopeKind::SingleUnit || reduced()) return;
    s().chan_group = static_cast<std::uint16_t>(std::clamp(group, 1, groupLimit()));
}

void ScopeController::changeSweep(bool longer) {
    SystemSetup& set = s();
    const int minimum = MinimumSweep(reduced(), station_.unit().Mode128());
    set.sweeprate = static_cast<std::uint16_t>(longer ? LongerSweep(set.sweeprate, minimum)
                                                      : ShorterSweep(set.sweeprate, minimum));
}

// Steps the threshold toward plus or minus limit and stops there. With limit 32256, 32000 + 256
// gives 32256, and a further +256 does nothing. A value already past the limit is not pushed
// further out.
void ScopeController::changeThreshold(int delta, int limit) {
    SystemSetup& set = s();
    if (delta > 0 && set.threshold < limit) set.threshold = std::min(set.threshold + delta, limit);
    if (delta < 0 && set.threshold > -limit) set.threshold = std::max(set.threshold + delta, -limit);
}

// A source change is sent to the station at once, not through ProcessChange, and asks for the
// marker and status to be redrawn.
void ScopeController::setSource(TriggerSource source) {
    source_ = source;
    station_.SetScopeTrigger(source);
    redraw_.marker = redraw_.status = true;
}

// Signal and auto are kept as they are; any other source falls back to auto.
void ScopeController::FreeRunUnlessSignal() {
    if (source_ != TriggerSource::Signal && source_ != TriggerSource::Auto) setSource(TriggerSource::Auto);
}

// Toggles between external input and signal. Switching external input on also stops the stimulator
// and forgets any single pulse.
void ScopeController::toggleExternal() {
    const bool on = source_ != TriggerSource::ExternalInput;
    setSource(on ? TriggerSource::ExternalInput : TriggerSource::Signal);
    if (on) {
        station_.unit().stimulator().Stop();
        singlePulse_ = false;
    }
}

void ScopeController::StimulatorIdleCheck() {
    StimulatorController& stim = station_.unit().stimulator();
    // Only what ends by itself is stopped: a single pulse, or a pattern with a pulse total.
    if (!singlePulse_ && TotalPulses(s().stim) == 0) return;
    // Stops only a stimulator that is running and reports it has finished.
    if (!stim.Running() || !stim.Finished()) return;
    stim.Stop();
    singlePulse_ = false;
    redraw_.status = true;
}

// Each key edits the setup or a flag, then reaches ProcessChange; only Escape and Ctrl+R return
// before it. idle is false during a raw recording, when the editing keys are ignored.
void ScopeController::KeyDown(const ScopeKeyPress& k) {
    SystemSetup& set = s();
    const bool idle = !rawRecording_;
    int slot = set.selected_slot % kScopeSlots;
    switch (k.key) {
    case ScopeKey::Up:
    case ScopeKey::Down:
        // The arrow keys do not move the selection in multi-selection.
        if (multi_) break;
        stepSlot(slot, k.key == ScopeKey::Down ? 1 : -1);
        set.selected_slot = static_cast<std::uint16_t>(slot);
        break;
    case ScopeKey::Left:
    case ScopeKey::Right:
        // Shift with Left or Right changes the group; plain Left or Right changes the sweep, Right
        // making it longer.
        if (k.shift) setGroup(set.chan_group + (k.key == ScopeKey::Right ? 1 : -1));
        else changeSweep(k.key == ScopeKey::Right);
        break;
    case ScopeKey::End:
    case ScopeKey::Home: {
        int t = set.trigger_chan % kScopeSlots;
        stepSlot(t, k.key == ScopeKey::End ? 1 : -1);
        set.trigger_chan = static_cast<std::uint16_t>(t);
        // Moving the trigger slot by key releases the trigger lock.
        triggerLock_ = false;
        break;
    }
    case ScopeKey::PageDown: changeThreshold(-256, kThresholdKeyLimit); break;
    case ScopeKey::PageUp: changeThreshold(256, kThresholdKeyLimit); break;
    case ScopeKey::Insert: setSource(TriggerSource::Signal); break;
    case ScopeKey::Delete: setSource(TriggerSource::Auto); break;
    case ScopeKey::Space: frozen_ = !frozen_; break;
    case ScopeKey::Escape:
        // During a raw recording Escape aborts the recording instead of closing the scope;
        // returning skips ProcessChange.
        if (rawRecording_) window_.AbortRecording();
        else window_.CloseScope();
        return;
    case ScopeKey::Digit:
        // Digits 1..8 pick groups 1..8. With Shift on a 128-channel unit they pick 9..16, so
        // Shift+3 gives group 11.
        if (k.digit >= 1 && k.digit <= 8)
            setGroup(k.shift && station_.unit().Mode128() ? k.digit + 8 : k.digit);
        break;
    case ScopeKey::Letter: {
        // Lower-case letters are folded to upper case by subtracting 32, so 'a' and 'A' act alike.
        const char c = static_cast<char>(k.letter >= 'a' && k.letter <= 'z' ? k.letter - 32 : k.letter);
        // Ctrl+A marks every visible slot that has a channel and selects the last of them.
        // Multi-selection turns on only if at least one such slot was found.
        if (k.ctrl && c == 'A') {
            multiSlots_.fill(false);
            int last = -1;
            for (int sl = 0; sl < kScopeSlots; ++sl)
                if (SlotVisible(kind_, sl) && set.slot_chan[static_cast<std::size_t>(sl)] >= 0) {
                    multiSlots_[static_cast<std::size_t>(sl)] = true;
                    last = sl;
                }
            multi_ = last >= 0;
            if (last < 0) {
                // Nothing to select: the first slot the scope shows.
                last = 0;
                if (!SlotVisible(kind_, 0)) stepSlot(last, 1);
            }
            set.selected_slot = static_cast<std::uint16_t>(last);
            redraw_.labels = redraw_.status = true;
            break;
        }
        if (k.ctrl && c == 'R') {
            // Refused during a raw recording.
            if (!idle) break;
            // The defaults reach every channel, not only the selected one.
            ResetSystemSetup(station_.ctx());
            SaveLastSetup(station_.ctx());
            station_.ApplyAll();
            // Init rebuilds the controller state and snapshot from the reset setup without
            // applying the hardware again, since ApplyAll has just done so.
            Init(kind_, false);
            SendShowWords();
            return;
        }
        // True with a channel in the selected slot, or with any channel among the marked slots.
        const bool hasChannel = selectedChannel() >= 0 || (multi_ && !selectedChannels().empty());
        switch (c) {
        case 'L':
            // The lock toggles only under signal triggering with a single selected channel.
            if (source_ == TriggerSource::Signal && selectedChannel() >= 0 && !multi_) {
                triggerLock_ = !triggerLock_;
                redraw_.status = true;
            }
            break;
        case 'P': promptTriggerPoint(); break;
        // trig_slope toggles between -1 and 1; any value other than -1 becomes -1.
        case 'S': set.trig_slope = set.trig_slope == -1 ? 1 : -1; break;
        case 'T':
            thresholdLine_ = !thresholdLine_;
            redraw_.marker = true;
            break;
        case 'A':
            if (idle && !reduced() && hasChannel) editSignalInput();
            break;
        case 'B':
            if (idle && hasChannel) editReference(true);
            break;
        case 'C':
            if (idle && !multi_) editChannel();
            break;
        case 'F':
            if (idle && hasChannel) filterMenu();
            break;
        case 'G':
            if (idle && hasChannel) editGain();
            break;
        case 'H':
            if (idle) window_.SaveDump(k.shift);
            break;
        case 'I':
            if (idle) toggleExternal();
            break;
        case 'M':
            if (idle && hasChannel) modeMenu();
            break;
        case 'N':
            if (idle && hasChannel) editName();
            break;
        case 'R':
            if (idle) {
                const int t = station_.TriggerChannel();
                // Toggles the second audio channel between the trigger channel and none (-1), and
                // copies the left threshold to the right.
                set.second_audio = set.second_audio == t ? -1 : t;
                set.rightthreshold = set.leftthreshold;
            }
            break;
        default: break;
        }
        break;
    }
    }
    ProcessChange();
}

// ---- mouse --------------------------------------------------------------------------------

bool ScopeController::MouseMove(int x, int y) {
    // Returns true only when the pointer enters a different zone, so the caller redraws the hover
    // only on a change; zone 0 counts as a zone too.
    const int z = ZoneAt(zones_, x, y);
    if (z == hover_) return false;
    hover_ = z;
    return true;
}

// A right click offers help for the zone; left and middle clicks act on it. Zone 0 lies outside
// every zone and is ignored.
void ScopeController::MouseDown(ScopeButton button, bool ctrl, int x, int y) {
    SystemSetup& set = s();
    int zone = ZoneAt(zones_, x, y);
    if (zone == 0) return;
    const bool idle = !rawRecording_;
    if (button == ScopeButton::Right) {
        if (!idle) return;
        const MenuModel help = {MenuEntry::Action("SHOW HELP ON THIS FUNCTION", kShowHelp),
                                MenuEntry::Action("EXIT", kHelpExit)};
        if (window_.Menu(help, x, y) == kShowHelp) window_.ShowHelp(ZoneHelpTopic(zone, source_ == TriggerSource::Stimulator));
        return;
    }
    // Zones 24 and 25 have their own action only while the stimulator is the source; otherwise
    // they act as zone 15.
    if ((zone == 24 || zone == 25) && source_ != TriggerSource::Stimulator) zone = 15;
    const bool hasChannel = selectedChannel() >= 0;
    // Zones 18 to 21 and 26 need a channel in the selected slot and do nothing without one.
    if (((zone >= 18 && zone <= 21) || zone == 26) && !hasChannel) return;
    // Zones 1..10 are slots 0..9. A plain click selects one slot. A Ctrl click starts
    // multi-selection with the old and new slot, adds an unmarked slot, or unmarks a marked one
    // only while more than two are marked, so at least two always remain.
    if (zone >= 1 && zone <= 10) {
        const int slot = zone - 1;
        const auto u = static_cast<std::size_t>(slot);
        if (!ctrl) {
            multi_ = false;
            multiSlots_.fill(false);
            set.selected_slot = static_cast<std::uint16_t>(slot);
        } else if (!multi_) {
            multi_ = true;
            multiSlots_.fill(false);
            multiSlots_[static_cast<std::size_t>(set.selected_slot % kScopeSlots)] = true;
            multiSlots_[u] = true;
            set.selected_slot = static_cast<std::uint16_t>(slot);
        } else if (!multiSlots_[u]) {
            multiSlots_[u] = true;
            set.selected_slot = static_cast<std::uint16_t>(slot);
        } else if (std::count(multiSlots_.begin(), multiSlots_.end(), true) > 2) {
            multiSlots_[u] = false;
            // If the unmarked slot was the selected one, the selection moves to the last slot
            // still marked.
            if (set.selected_slot == slot)
                for (int k = 0; k < kScopeSlots; ++k)
                    if (multiSlots_[static_cast<std::size_t>(k)]) set.selected_slot = static_cast<std::uint16_t>(k);
        }
        redraw_.labels = redraw_.status = true;
        ProcessChange();
        return;
    }
    switch (zone) {
    // Ctrl lengthens the sweep and a plain click shortens it; on the group zone, Ctrl steps up and
    // a plain click steps down.
    case 11: changeSweep(ctrl); break;
    case 12: setGroup(set.chan_group + (ctrl ? 1 : -1)); break;
    case 13: triggerMenu(); break;
    case 14:
        if (source_ == TriggerSource::Signal) {
            int t = set.trigger_chan % kScopeSlots;
            stepSlot(t, ctrl ? 1 : -1);
            set.trigger_chan = static_cast<std::uint16_t>(t);
        }
        break;
    case 15:
        if (source_ == TriggerSource::Signal) {
            // A left click lowers the threshold by 1024 and a middle click raises it, each only
            // while inside plus or minus kThresholdClickLimit; right clicks have already returned
            // above.
            if (button == ScopeButton::Left && set.threshold > -kThresholdClickLimit) set.threshold -= 1024;
            if (button == ScopeButton::Middle && set.threshold < kThresholdClickLimit) set.threshold += 1024;
        } else if (source_ == TriggerSource::Stimulator) {
            // ON: the active pattern as the Stimulator menu starts it, description first.
            StimulatorCommands(station_, window_.StimulatorWindows()).StartStimulatorClick();
            redraw_.status = true;
        }
        break;
    case 16: slopeMenu(); break;
    case 17:
        if (idle && !multi_) editChannel();
        break;
    case 18:
        if (idle) editGain();
        break;
    case 19:
        if (idle) filterMenu();
        break;
    case 20:
        if (idle) editReference(false);
        break;
    case 21:
        if (idle) modeMenu();
        break;
    case 22: mainMenu(); break;
    case 23: traceMenu(); break;
    case 26:
        // Editing the signal input from a click needs a single selection and a non-reduced unit.
        if (idle && !multi_ && !reduced()) editSignalInput();
        break;
    case 25:
        if (idle) StimulatorCommands(station_, window_.StimulatorWindows()).StimulatorPatternsClick();
        break;
    case 24:
        if (idle) {
            // Zone 24 stops the stimulator outright and forgets any single pulse.
            station_.unit().stimulator().Stop();
            singlePulse_ = false;
            redraw_.status = true;
        }
        break;
    default: break;
    }
    ProcessChange();
}

// ---- edits --------------------------------------------------------------------------------

void ScopeController::editChannel() {
    SystemSetup& set = s();
    // The answer is parsed against the current group and kept only below channelLimit().
    // ProcessChange then clears duplicates and updates the stored group.
    const auto answer = window_.Ask(SlotChannelPromptText(set.chan_group));
    redraw_.status = true;
    if (!answer) return;
    if (auto c = ParseSlotChannel(*answer, set.chan_group); c && *c < channelLimit())
        set.slot_chan[std::min<std::size_t>(set.selected_slot, kScopeSlots - 1)] = *c;
}

void ScopeController::editGain() {
    const auto answer = window_.Ask(GainPromptText());
    redraw_.status = true;
    if (!answer) return;
    const auto gain = ParseGain(*answer);
    if (!gain) return;
    // In multi-selection the gain waits in pending_ for ProcessChange to spread it; otherwise it
    // goes straight to the selected channel.
    if (multi_) pending_.gain = *gain;
    else s().gain_ch[static_cast<std::size_t>(selectedChannel())] = *gain;
}

void ScopeController::editName() {
    const int c = selectedChannel();
    if (c < 0) return;
    const auto answer = window_.Ask(NamePromptText());
    redraw_.status = true;
    if (!answer) return;
    if (auto name = ParseName(*answer)) s().channame_ch[static_cast<std::size_t>(c)] = *name;
}

void ScopeController::editSignalInput() {
    const int c = selectedChannel();
    if (c < 0 || multi_) return;
    const auto answer = window_.Ask(SignalInputPromptText(c));
    redraw_.status = true;
    if (!answer) return;
    if (auto input = ParseSignalInput(*answer, c)) s().a_in_ch[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(*input);
}

// With free referencing, each channel gets its own reference input. Otherwise references go
// through shared buses: a click opens the bus menu, a key asks for the input of the selection's
// bus, and a multi-selection without a common bus gets the menu at a fixed position.
void ScopeController::editReference(bool fromKey) {
    SystemSetup& set = s();
    const int c = selectedChannel();
    const ReferenceHalf half = HalfOfGroup(set.chan_group);
    if (set.FreeReferencing) {
        if (c < 0) return;
        const auto answer = window_.Ask(ReferenceInputPromptText(c));
        redraw_.status = true;
        if (!answer) return;
        if (auto r = ParseReferenceInput(*answer, set.chan_group)) {
            if (multi_) pending_.reference = *r;
            else set.b_in_ch[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(*r);
        }
        return;
    }
    const auto shared = SharedBus(set, selectedChannels());
    if (!fromKey) {
        referenceMenu(0, 0, multi_ ? std::nullopt : shared);
        return;
    }
    if (multi_ && !shared) {
        referenceMenu(700, 590, std::nullopt);
        return;
    }
    // Bus 0 is offered when no shared bus is known.
    const int bus = shared.value_or(0);
    const auto answer = window_.Ask(ReferenceBusPromptText(bus, set.chan_group));
    redraw_.status = true;
    if (!answer) return;
    if (auto input = ParseReferenceInput(*answer, set.chan_group)) {
        const BusChange change{bus, *input};
        // One bus change, sent for the high or low half according to the current group.
        station_.SetReferenceBuses(std::span(&change, 1), half == ReferenceHalf::High);
        // Read by ProcessChange, which redraws the status and clears the flag.
        referencesEdited_ = true;
    }
}

void ScopeController::referenceMenu(int dx, int dy, std::optional<int> checked) {
    SystemSetup& set = s();
    const ReferenceHalf half = HalfOfGroup(set.chan_group);
    const int id = window_.Menu(RefPopup(set, half, checked), dx, dy);
    redraw_.status = true;
    if (id == kSetReferences) {
        if (auto changes = window_.ReferenceDialog(half)) {
            station_.SetReferenceBuses(*changes, half == ReferenceHalf::High);
            referencesEdited_ = true;
        }
        return;
    }
    // Ids outside 0..kReferenceBuses-1 change nothing; kSetReferences is handled above.
    if (id < 0 || id >= kReferenceBuses) return;
    if (multi_) pending_.bus = id;
    else if (selectedChannel() >= 0) SetTetrodeBus(set, selectedChannel(), id);
}

void ScopeController::filterMenu() {
    SystemSetup& set = s();
    const int id = window_.Menu(FilterPopup(set.notch_frequency), 800, 610);
    redraw_.status = true;
    const int c = selectedChannel();
    switch (static_cast<FilterChoice>(id)) {
    case FilterChoice::Direct:
    case FilterChoice::DirectNotch:
    case FilterChoice::Highpass:
    case FilterChoice::Lowpass:
    case FilterChoice::LowpassNotch:
        if (multi_) pending_.filterType = id;
        else if (c >= 0) set.filter_ch[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(id);
        break;
    case FilterChoice::Custom: {
        if (c < 0) break;
        const StoredFilterDesign current = ChannelFilterDesign(set, c);
        const auto fields = window_.FilterDialog(kCustomFilterCaption, FieldsFromDesign(current));
        if (!fields) break;
        const StoredFilterDesign d = DesignFromFields(*fields, current);
        // The design and type 5 are queued together; ProcessChange applies the design in place of
        // the type.
        if (multi_) pending_.design = d, pending_.filterType = 5;
        else SetCustomFilter(set, c, d);
        break;
    }
    case FilterChoice::Notch50:
    case FilterChoice::Notch60: {
        const int hz = id == static_cast<int>(FilterChoice::Notch50) ? 50 : 60;
        // The notch frequency is a single setting rather than a per-channel one, so it is
        // committed at once, and only when it changes.
        if (set.notch_frequency != hz) {
            set.notch_frequency = hz;
            const SettingChange notch{SettingGroup::Notch};
            station_.Commit(std::span(&notch, 1));
        }
        break;
    }
    case FilterChoice::DefaultHighpass: editDefaultDesign(DefaultDesign::Highpass); break;
    case FilterChoice::DefaultLowpass: editDefaultDesign(DefaultDesign::Lowpass); break;
    default: break;
    }
}

void ScopeController::editDefaultDesign(DefaultDesign which) {
    SystemSetup& set = s();
    const bool high = which == DefaultDesign::Highpass;
    const auto fields = window_.FilterDialog(high ? kDefaultHighpassCaption : kDefaultLowpassCaption,
                                             FieldsFromDesign(DefaultFilterDesign(set, which)));
    // Nothing is committed when the dialog is cancelled or StoreDefaultDesign rejects the fields.
    if (!fields || !StoreDefaultDesign(set, which, *fields)) return;
    const SettingChange change{high ? SettingGroup::DefaultHighpass : SettingGroup::DefaultLowpass};
    station_.Commit(std::span(&change, 1));
}

void ScopeController::modeMenu() {
    const int id = window_.Menu(ModePopup(), 800, 640);
    redraw_.status = true;
    // Only mode ids 0..6 are taken; any other id leaves the mode unchanged.
    if (id < 0 || id > 6) return;
    if (multi_) pending_.mode = id;
    else if (selectedChannel() >= 0) s().mode_ch[static_cast<std::size_t>(selectedChannel())] = static_cast<std::uint8_t>(id);
}

void ScopeController::traceMenu() {
    const MenuModel menu = {MenuEntry::Action("AVERAGE", kAverage), MenuEntry::Action("PEAK DETECT", kPeakDetect),
                            cancelEntry()};
    const int id = window_.Menu(menu, 900, 750);
    if (id != kAverage && id != kPeakDetect) return;
    // Average is stored as 0 and peak detect as 1.
    const int mode = id == kPeakDetect ? 1 : 0;
    if (multi_) pending_.displayMode = mode;
    else if (selectedChannel() >= 0) s().dispmode_ch[static_cast<std::size_t>(selectedChannel())] = static_cast<std::uint8_t>(mode);
}

void ScopeController::triggerMenu() {
    SystemSetup& set = s();
    MenuModel menu = {MenuEntry::Action("AUTO", kAuto), MenuEntry::Action("SIGNAL", kSignal)};
    // External input and stimulator sources are offered only outside a raw recording, and the
    // stimulator only when stim_version is 1.
    if (!rawRecording_) menu.push_back(MenuEntry::Action("EXTERNAL INPUT", kExternal));
    if (set.stim_version == 1 && !rawRecording_) menu.push_back(MenuEntry::Action("STIMULATOR", kStimulatorSource));
    menu.push_back(cancelEntry());
    const int id = window_.Menu(menu, 90, 700);
    // The id is cast to TriggerSource, so ids 0..3 follow the enum's order.
    if (id >= kAuto && id <= kStimulatorSource) setSource(static_cast<TriggerSource>(id));
}

void ScopeController::promptTriggerPoint() {
    const auto answer = window_.Ask(std::string("Select new trigger point ") + " for scope (range 1..9): ");
    redraw_.status = true;
    if (!answer) return;
    if (auto tp = ParsePromptNumber(*answer, 1, 9)) s().trig_point = static_cast<std::uint16_t>(*tp);
}

void ScopeController::slopeMenu() {
    SystemSetup& set = s();
    MenuModel menu = {MenuEntry::Action("SET TRIGGER POINT", kSetTriggerPoint)};
    if (source_ == TriggerSource::ExternalInput) {
        menu.push_back(MenuEntry::Action(set.extin_edge != 0 ? "TRIGGER ON FALLING EDGE" : "TRIGGER ON RISING EDGE",
                                         kExtinEdge));
        menu.push_back(MenuEntry::Action("SET TRIGGER CHANNEL", kExtinChannel));
    } else if (source_ == TriggerSource::Stimulator) {
        menu.push_back(MenuEntry::Action("TRIGGER ON START OF PULSES", kStimPulses, set.scopestimtrig == 0));
        menu.push_back(MenuEntry::Action("TRIGGER ON START OF TRAINS", kStimTrains, set.scopestimtrig == 1));
        menu.push_back(MenuEntry::Action("TRIGGER ON START OF BURSTS", kStimBursts, set.scopestimtrig == 2));
        menu.push_back(MenuEntry::Action("GENERATE SINGLE PULSE", kSinglePulse));
        menu.push_back(MenuEntry::Action("SET SINGLE PULSE LENGTH", kPulseLength));
        if (set.stim_version == 1 && set.use_dacstim == 1)
            menu.push_back(MenuEntry::Action("SET SINGLE PULSE AMPLITUDE", kPulseAmplitude));
    } else {
        menu.push_back(
            MenuEntry::Action(set.trig_slope == -1 ? "TRIGGER ON RISING EDGE" : "TRIGGER ON FALLING EDGE", kSlope));
        menu.push_back(MenuEntry::Action(thresholdLine_ ? "HIDE THRESH LINE" : "SHOW THRESH LINE", kThresholdLine));
    }
    menu.push_back(cancelEntry());
    const int id = window_.Menu(menu, 300, 700);
    switch (id) {
    case kSetTriggerPoint: promptTriggerPoint(); break;
    case kSlope: set.trig_slope = set.trig_slope == -1 ? 1 : -1; break;
    case kThresholdLine:
        thresholdLine_ = !thresholdLine_;
        redraw_.marker = true;
        break;
    case kExtinEdge: set.extin_edge = set.extin_edge != 0 ? 0 : 1; break;
    case kExtinChannel: {
        // Port and bit map to an input number 1..16: port 4 bit 0 is 1 and port 5 bit 7 is 16. The
        // lines below compute the inverse, e.g. 16 gives port 5, bit 7.
        const int current = 8 * set.extin_port + set.extin_bit - 31;
        const auto answer = window_.Ask(std::string("Select new channel for ") + " EXT IN triggering [" +
                                        std::to_string(current) + "]: ");
        if (!answer) break;
        if (auto n = ParsePromptNumber(*answer, 1, 16)) {
            set.extin_port = static_cast<std::uint16_t>((*n - 1) / 8 + 4);
            set.extin_bit = static_cast<std::uint16_t>((*n - 1) % 8);
        }
        break;
    }
    case kStimPulses:
    case kStimTrains:
    // The three ids follow kStimPulses in order, so pulses, trains and bursts store 0, 1 and 2.
    case kStimBursts: set.scopestimtrig = static_cast<std::uint16_t>(id - kStimPulses); break;
    case kSinglePulse:
        // Remembered so the idle check stops the stimulator once the pulse is out.
        if (station_.unit().stimulator().FireSinglePulse(StimOptionsOf(set), 0) == StimResult::Done) singlePulse_ = true;
        break;
    case kPulseLength: {
        const auto answer = window_.Ask(std::string("Set length in \xb5s for single ") + " pulse generation [" +
                                        std::to_string(set.single_pulse_width) + "]: ");
        if (answer)
            if (auto v = ParsePromptNumber(*answer, 40, 30000)) set.single_pulse_width = static_cast<std::uint16_t>(*v);
        break;
    }
    case kPulseAmplitude: {
        const auto answer = window_.Ask(std::string("Set current in \xb5" "A for single ") + " pulse generation [" +
                                        std::to_string(set.single_pulse_amp) + "]: ");
        if (answer)
            if (auto v = ParsePromptNumber(*answer, 1, 1000)) set.single_pulse_amp = static_cast<std::uint16_t>(*v);
        break;
    }
    default: break;
    }
    redraw_.status = true;
}

void ScopeController::mainMenu() {
    SystemSetup& set = s();
    const bool su = kind_ == ScopeKind::SingleUnit;
    MenuModel overlap = {MenuEntry::Radio("NO OVERLAP", kOverlapNone, set.overlap == 0),
                         MenuEntry::Radio("HALF OVERLAP", kOverlapHalf, set.overlap == 1),
                         MenuEntry::Radio("FULL OVERLAP", kOverlapFull, set.overlap == 2)};
    // During a raw recording the first entry aborts the recording, and help and screen dumps are
    // not offered.
    MenuModel menu = {MenuEntry::Action(rawRecording_ ? "ABORT RECORDING" : "EXIT", kExit)};
    if (!rawRecording_) {
        menu.push_back(MenuEntry::Action("HELP", kHelp));
        menu.push_back(MenuEntry::Action("SAVE SCREEN IMAGE (white background)", kDumpWhite));
        menu.push_back(MenuEntry::Action("SAVE SCREEN IMAGE (black background)", kDumpBlack));
    }
    // Trace overlap is offered only in the single-unit scope.
    if (su) menu.push_back(MenuEntry::Submenu("TRACE OVERLAP MODE", overlap));
    menu.push_back(cancelEntry());
    const int id = window_.Menu(menu, 50, 700);
    switch (id) {
    case kExit:
        if (rawRecording_) window_.AbortRecording();
        else window_.CloseScope();
        return;
    case kHelp: window_.ShowHelp(su ? help::kSingleUnitScope : help::kFieldScope); break;
    case kDumpWhite: window_.SaveDump(true); break;
    case kDumpBlack: window_.SaveDump(false); break;
    case kOverlapNone:
    case kOverlapHalf:
    case kOverlapFull:
        // Overlap is stored as 0, 1 or 2 by offset from kOverlapNone. Choosing the current mode
        // commits nothing; a new one redraws everything and sends the scope view at once.
        if (su && set.overlap != id - kOverlapNone) {
            set.overlap = static_cast<std::uint16_t>(id - kOverlapNone);
            redraw_.all();
            const SettingChange view{SettingGroup::ScopeView};
            station_.Commit(std::span(&view, 1));
        }
        break;
    default: break;
    }
}

}  // namespace zorv
