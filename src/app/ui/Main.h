#pragma once
// TMainForm: the program's frame. The status line, the message panel with its progress
// bar, and the main menu from which every function is reached: menus and windows over the
// station. It shows the core's state and forwards the user's choices; the rules live in
// the core. Main thread only.

#include "companions/companion_programs.h"
#include "platform/prompt.h"
#include "platform/ui/qt_prompt.h"
#include "recording/recording_setup_model.h"
#include "station/station.h"
#include "units/conversion.h"

#include <QMainWindow>
#include <deque>
#include <memory>
#include <vector>

class QAction;
class QPrinter;
class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

namespace zorv {

// 1 idle, 2/3 oscilloscope shown, 4/5 single-unit recording, 6 raw recording,
// 7 tracker display shown, 8 evoked-potential recording.
enum class MainMode { Idle = 1, UnitScope = 2, FieldScope = 3, UnitRecording = 4, UnitRecording2 = 5,
                      RawRecording = 6, TrackerShown = 7, EvokedRecording = 8 };

class QtRecordingFrontEnd;
class TScriptEditorForm;
class QtStimulatorFrontEnd;
class StimulatorCommands;
class EpCommands;
class QtTrackerFrontEnd;
class TrackerCommands;
class TTrackerDisplay;
class TLiveTrackDisplay;
class LivePositionReader;
class TRecordStatusForm;
class TUnitRecordingForm;
class TScopeDisplay;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Attaches to the station as its front end and opens the unit. prompt: where questions
    // go; the window's own message boxes when null.
    explicit TMainForm(Station& station, Prompt* prompt = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    MainMode mode() const { return mode_; }
    bool recording() const;
    // A conversion started from the menu is still running (on its worker thread).
    bool converting() const;

    // The message panel of long operations.
    void StatusOn(const QString& text);
    void StatusPercent(int value);
    void StatusOff();
    // The status line at the bottom of the window.
    void SetStatusText(const QString& text);

    // The unit the window opened at creation (FX2 with the hardware state).
    Unit& unit() { return station_.unit(); }
    // The start-up timer: its second tick runs the hardware initialisation.
    void Timer2Timer();

    RecordingControl& recordingControl() { return station_.recording(); }
    Station& station() { return station_; }

    // The main menu's commands (the menu itself is one table in Main.cpp).
    void OpensystemsetupClick();
    void SavesystemsetupClick();
    void SavesystemsetupasClick();
    TScriptEditorForm& scriptEditor();
    // A trial under a script shows the script up and left of `beside`, with the file the
    // trial runs when the editor holds no edits of its own.
    void showRunningScript(const QWidget& beside);
    void FileNew();
    void FileOpen();
    void FileSave();
    void FileSaveAs();
    void FilePrint();
    void FilePrintSetup();
    void Options1Click();
    void FileExit();
    void StartRawRecordingClick();
    void StartUnitRecordingClick();
    void SetupUnitRecordingClick();
    void SetupRawRecordingClick();
    void StartEPRecordingClick();
    void SetupEPRecordingClick();
    void SavedatafilesasClick();
    void WindowTile();
    void WindowCascade();
    void WindowArrange();
    void HelpContents();
    void Quickstartguide1Click();
    void HelpSearch();
    void HelpHowToUse();
    void ProgramupdatesClick();
    void UndolastupdateClick();
    void HelpAbout();
    void ConvertdatafileformatClick();
    void ActivateSingleUnitScope();
    void ActivateFieldScope();
    void PlaybackRawdataClick();
    void PlaybackEvokedpotentialsClick();
    void intFileSplitter1Click();
    void IMUSetupClick();
    void DigitalIOtest1Click();
    // Shows the display-change text on the status line (the screen's depth and size).
    void DisplayChanged();
    // The oscilloscope window (made once, shown by the two commands above).
    TScopeDisplay& scope() { return *scope_; }
    // The "&Stimulator" menu's commands.
    StimulatorCommands& stimulatorCommands() { return *stimCommands_; }
    // The "&Tracker" menu's commands and the two position windows.
    TrackerCommands& trackerCommands() { return *trackerCommands_; }
    TTrackerDisplay& trackerDisplay() { return *trackerDisplay_; }
    TLiveTrackDisplay& liveTrack() { return *liveTrack_; }

signals:
    // Emitted after a setup was opened, with the palette it names.
    void setupOpened(const QString& palettePath);
    // Emitted when the last queued conversion has ended.
    void conversionsDone();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct MenuRow;
    void addStimulatorMenu();
    void addTrackerMenu();
    // The commands whose windows this version does not have yet: they say so.
    void notYetAvailable();
    // "Undo last update" is offered only when an update left its backup beside the program.
    void enableUndoUpdate();
    bool eventFilter(QObject* watched, QEvent* e) override;
    void attachUnit();
    void createRecording();
    // Both layouts of the recording setup dialog; refused while a trial runs.
    void runRecordingSetup(RecordingLayout layout);
    void subscribe();
    void createMenus();
    class UnitPanel;

    Station& station_;
    SettingsSession& settings_;
    std::unique_ptr<QtPrompt> ownPrompt_;
    Prompt* prompt_;
    MainMode mode_ = MainMode::Idle;
    bool shownOnce_ = false;
    QLabel* statusLine_;
    QFrame* messagePanel_;
    QLabel* messageText_;
    QProgressBar* progress_;

    // What the unit shows here, and its start-up timer.
    QTimer* timer2_;
    bool firstinitattempt = true;
    std::unique_ptr<UnitPanel> unitPanel_;

    // Recording: its windows and dialogs.
    std::unique_ptr<QtRecordingFrontEnd> recordingFront_;
    TRecordStatusForm* rawWindow_ = nullptr;
    TUnitRecordingForm* unitWindow_ = nullptr;
    TScopeDisplay* scope_ = nullptr;
    std::unique_ptr<QtStimulatorFrontEnd> stimFront_;
    std::unique_ptr<StimulatorCommands> stimCommands_;
    std::unique_ptr<EpCommands> ep_;
    std::unique_ptr<QtTrackerFrontEnd> trackerFront_;
    std::unique_ptr<TrackerCommands> trackerCommands_;
    // The companion programs the menus start from the program's folder.
    std::unique_ptr<ProgramLauncher> launcher_;
    std::unique_ptr<CompanionConnector> companions_;
    std::unique_ptr<CompanionCommands> companionCommands_;
    TTrackerDisplay* trackerDisplay_ = nullptr;
    TLiveTrackDisplay* liveTrack_ = nullptr;
    // A trial's positions for the tracked-positions window, read from the display feed on
    // this thread's timer.
    std::unique_ptr<LivePositionReader> liveReader_;
    QTimer* liveTimer_ = nullptr;
    void takeLivePositions();
    void showScope(bool fieldPotentials);
    void WindowScope();
    void WindowTracker();
    void WindowLiveTrack();
    std::vector<EventBus::Subscription> subscriptions_;
    TScriptEditorForm* scriptEditor_ = nullptr;  // made when first asked for
    bool batchSuffixNote_ = false;
    // File > Print Setup's page settings, kept for the script editor's printing.
    std::unique_ptr<QPrinter> printer_;
    QPrinter& pageSetup();
};

inline constexpr const char* kDefaultPanelText = "Initializing zorvUSB hardware, please wait...";
inline constexpr const char* kNotAvailableText = "This function is not available in this version of zorvUSB.";
// An update's backup beside the program; "Undo last update" is offered only when it exists.
inline constexpr const char* kUpdateBackupFile = "Backup.cab";

}  // namespace zorv
