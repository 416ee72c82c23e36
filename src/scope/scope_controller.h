#pragma once
// The oscilloscope's commands without its window: the state the scope keeps (kind,
// trigger source and lock, frozen, the slots selected), the keys, the clickable zones,
// the menus and prompts, and the change step that sends the unit only what an action
// changed (through the station's apply entries) and saves the setup once per action.
// The window shows what this decides and asks the user what this asks through the port.
// Main thread only.

#include "channels/channel_edits.h"
#include "channels/filter_setup_model.h"
#include "channels/ref_select_model.h"
#include "platform/menu_model.h"
#include "scope/scope_layout.h"
#include "scope/scope_static.h"
#include "scope/software_feed.h"
#include "settings/channel_changes.h"
#include "stim/stim_front_end.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

class Station;

// What the scope asks of the window it runs in.
class ScopeWindowPort {
public:
    virtual ~ScopeWindowPort() = default;
    // The one-line prompt; nothing on Cancel or an empty answer.
    virtual std::optional<std::string> Ask(const std::string& instruction) = 0;
    // A popup menu at (window left + dx, window top + dy): the id chosen, or kMenuCancel.
    virtual int Menu(const MenuModel& menu, int dx, int dy) = 0;
    // The filter dialog with a caption, filled with the fields: the fields on OK.
    virtual std::optional<FilterSetupFields> FilterDialog(const std::string& caption,
                                                          const FilterSetupFields& fields) = 0;
    // The reference selection of a half: the buses changed on OK.
    virtual std::optional<std::vector<BusChange>> ReferenceDialog(ReferenceHalf half) = 0;
    // Saves the screen as a picture (asking for the file name).
    virtual void SaveDump(bool whiteBackground) = 0;
    virtual void ShowHelp(int topic) = 0;
    virtual void CloseScope() = 0;
    // Asks the running raw recording to stop, as its Abort button would.
    virtual void AbortRecording() = 0;
    // The stimulator's windows (the description before ON starts a pattern, the pattern
    // dialog behind SET), the main window's own.
    virtual StimulatorFrontEnd& StimulatorWindows() = 0;
};

enum class ScopeKey {
    Up, Down, Left, Right, End, Home, PageDown, PageUp, Insert, Delete, Space, Escape,
    Digit,   // with `digit` 1..8
    Letter,  // with `letter` 'A'..'Z'
};
struct ScopeKeyPress {
    ScopeKey key = ScopeKey::Space;
    int digit = 0;
    char letter = 0;
    bool shift = false, ctrl = false;
};
enum class ScopeButton { Left, Right, Middle };

// What a command changed on the picture, for the window to redraw.
struct ScopeRedraw {
    bool labels = false;        // slot label column and grid
    bool status = false;        // status bar fields, channel field
    bool marker = false;        // threshold marker and line
    bool clearTraces = false;   // the whole trace area (a new group, a new layout)
    std::array<bool, kScopeSlots> clearSlot{};  // a slot whose channel went away
    void all() { labels = status = marker = clearTraces = true; }
};

class ScopeController {
public:
    ScopeController(Station& station, ScopeWindowPort& window);
    ScopeController(const ScopeController&) = delete;
    ScopeController& operator=(const ScopeController&) = delete;

    // InitScope: resets the scope for a kind; with hardware set-up the whole front end is
    // programmed first. The time base, trigger point and slot channels are sent.
    void Init(ScopeKind kind, bool doHardwareSetup);
    // FormShow's words: trigger point, time base and threshold.
    void SendShowWords();

    void KeyDown(const ScopeKeyPress& key);
    void MouseDown(ScopeButton button, bool ctrl, int x, int y);
    // The zone under the pointer (0: none); true when it changed.
    bool MouseMove(int x, int y);

    // ProcessChange: compares the settings with what was last sent, sends the difference,
    // saves the setup once when anything changed, and says what to redraw.
    void ProcessChange();

    // The sweeps a raw recording builds for the scope (every raw trial carries it).
    SoftwareScopeFeed& feed() { return *feed_; }

    // A raw recording feeds the scope (and the idle commands are refused) while on.
    void SetRawRecording(bool on) { rawRecording_ = on; }
    bool RawRecording() const { return rawRecording_; }
    // The software feed triggers on a signal or runs free: the other sources fall back to free-running.
    void FreeRunUnlessSignal();

    ScopeKind kind() const { return kind_; }
    TriggerSource source() const { return source_; }
    bool frozen() const { return frozen_; }
    bool thresholdLineVisible() const { return thresholdLine_; }
    bool multiSelection() const { return multi_; }
    int hoverZone() const { return hover_; }
    const HotZones& zones() const { return zones_; }
    // The picture's state for the static drawing.
    ScopeShown Shown() const;
    // What the channel field shows.
    ChannelFieldView FieldView() const;
    // Takes what the last commands left to redraw.
    ScopeRedraw TakeRedraw();
    // With the stimulator as trigger: a single pulse or a counted pattern that has run out
    // is stopped (the stimulator does not stop itself). Polls the stimulator: call it no
    // more often than the picture needs.
    void StimulatorIdleCheck();

    // A group change: the next block of traces is not drawn (its points belong to the old group).
    bool TakeSkipFlag();

private:
    struct Snapshot {
        int selectedSlot = 0, group = 1, triggerSlot = 0, trigPoint = 5, slope = 1, sweep = 3, threshold = 0;
        int extinEdge = 0, extinBit = 0, extinPort = 0, secondAudio = -1, stimTrigger = 1;
        std::array<std::int32_t, kScopeSlots> slotChannels{};
        ChannelSnapshot channel;
    };
    struct Pending {
        std::optional<std::uint32_t> gain;
        std::optional<int> bus;        // a reference bus for each selected channel's tetrode
        std::optional<int> reference;  // free referencing: the reference input
        std::optional<int> filterType;
        std::optional<StoredFilterDesign> design;
        std::optional<int> mode;
        std::optional<int> displayMode;
        bool any() const { return gain || bus || reference || filterType || mode || displayMode; }
    };

    SystemSetup& s();
    int selectedChannel() const;
    std::vector<int> selectedChannels() const;
    int channelLimit() const;     // 64 or 128
    int groupLimit() const;       // 8 or 16
    bool reduced() const;
    void snapshot();
    void loadGroup();
    void stepSlot(int& slot, int direction);
    void setGroup(int group);
    void changeSweep(bool longer);
    void changeThreshold(int delta, int limit);
    void setSource(TriggerSource source);
    void toggleExternal();

    // Edits of the selected channel (or, with several selected, pending for all of them).
    void editChannel();
    void editGain();
    void editName();
    void editSignalInput();
    void editReference(bool fromKey);
    void referenceMenu(int dx, int dy, std::optional<int> checked);
    void filterMenu();
    void modeMenu();
    void traceMenu();
    void triggerMenu();
    void slopeMenu();
    void mainMenu();
    void promptTriggerPoint();
    void editDefaultDesign(DefaultDesign which);

    Station& station_;
    ScopeWindowPort& window_;
    std::shared_ptr<SoftwareScopeFeed> feed_ = std::make_shared<SoftwareScopeFeed>();
    ScopeKind kind_ = ScopeKind::SingleUnit;
    TriggerSource source_ = TriggerSource::Auto;
    bool triggerLock_ = false;
    bool thresholdLine_ = true;
    bool frozen_ = false;
    bool multi_ = false;
    std::array<bool, kScopeSlots> multiSlots_{};
    bool rawRecording_ = false;
    bool singlePulse_ = false;  // a single pulse fired from the scope runs
    bool referencesEdited_ = false;
    bool skip_ = false;
    int hover_ = 0;
    HotZones zones_{};
    Snapshot snap_;
    Pending pending_;
    ScopeRedraw redraw_;
};

}  // namespace zorv
