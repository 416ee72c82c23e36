/*
 * Runs the main window of the desktop program and couples it to the Station. The constructor
 * builds the backdrop, the progress panel and the status line, then attaches itself to the station
 * as prompt, wake hook, recording front end, companion connector and unit view. The menus come
 * from one table whose rows open, fill and close menus. The event subscriptions open and hide the
 * recording, scope and tracking windows and keep mode_ current. mode_ and the station's recording
 * state together decide whether a menu command may run. The destructor shuts the station down
 * while everything is still attached, then detaches each part, because the station may outlive the
 * window.
 */
#include "app/ui/Main.h"
#include "companions/ui/bus_companions.h"
#include "script/ui/scripteditor.h"
#include "script/script_trial.h"

#include "ep/ui/ep_commands.h"
#include "recording/ui/recordstatus.h"
#include "recording/ui/unitrecording.h"
#include "scope/ui/scope_window.h"
#include "recording/ui/qt_recording.h"
#include "recording/ui/recmenu.h"

#include "acquisition/live_positions.h"
#include "app/ui/stimulator_menu.h"
#include "app/ui/tracker_menu.h"
#include "app/ui/dio_interface.h"
#include "app/ui/program_dialogs.h"
#include "platform/help_topics.h"
#include "platform/ui/help.h"
#include "settings/setup_file.h"
#include "tracker/ui/tracker_display.h"
#include "stim/ui/stim_front_end.h"
#include "app/version.h"
#include "settings/setup_commands.h"
#include "settings/ui/options.h"
#include "units/ui/batch_dialogs.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

namespace zorv {

namespace {
// The window's background: a quiet gradient with the program's name, where the working
// windows open on top.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget with a vertical gradient, then draws the title above the middle and
    // the subtitle below it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(24, 40, 64));
        g.setColorAt(1, QColor(8, 14, 24));
        p.fillRect(rect(), g);
        p.setPen(QColor(120, 160, 210));
        QFont f = font();
        f.setPointSize(36);
        f.setBold(true);
        p.setFont(f);
        // Moving the rectangle up by 40 px sets the centred title above the middle; the subtitle
        // is moved down by the same 40 px.
        p.drawText(rect().adjusted(0, -40, 0, -40), Qt::AlignCenter, "zorvUSB");
        f.setPointSize(11);
        f.setBold(false);
        p.setFont(f);
        p.setPen(QColor(150, 170, 200));
        p.drawText(rect().adjusted(0, 40, 0, 40), Qt::AlignCenter, "Multi-channel acquisition and recording");
    }
};
}  // namespace

// What the unit's handlers show: the status line and the message panel.
class TMainForm::UnitPanel final : public UnitView {
public:
    // Forwards each status call to the window. StopStartupTimer stops timer2_, which ends the
    // repeated initialisation attempts.
    explicit UnitPanel(TMainForm& form) : form_(form) {}
    void SetStatusText(const std::string& text) override { form_.SetStatusText(QString::fromStdString(text)); }
    void StatusOn(const std::string& text) override { form_.StatusOn(QString::fromStdString(text)); }
    void StatusPercent(int percent) override { form_.StatusPercent(percent); }
    void StatusOff() override { form_.StatusOff(); }
    void StopStartupTimer() override { form_.timer2_->stop(); }

private:
    TMainForm& form_;
};

// The order matters. The prompt is settled before anything uses prompt_, createRecording makes the
// scope and tracker display that the Tracker menu builder needs, companions_ exists before that
// builder copies its pointer, and the unit is opened last, once its view is attached.
TMainForm::TMainForm(Station& station, Prompt* prompt, QWidget* parent)
    : QMainWindow(parent), station_(station), settings_(station.settings()) {
    setObjectName("TMainForm");
    setWindowTitle("zorvUSB");
    // With no prompt given, the window makes a QtPrompt of its own and owns it through ownPrompt_.
    if (!prompt) {
        ownPrompt_ = std::make_unique<QtPrompt>(this);
        prompt = ownPrompt_.get();
    }
    prompt_ = prompt;

    auto* central = new Backdrop(this);
    central->setObjectName("Background");
    auto* lay = new QVBoxLayout(central);
    lay->addStretch(3);
    messagePanel_ = new QFrame(central);
    messagePanel_->setObjectName("MessagePanel");
    messagePanel_->setFrameShape(QFrame::StyledPanel);
    messagePanel_->setAutoFillBackground(true);
    auto* panelLay = new QVBoxLayout(messagePanel_);
    messageText_ = new QLabel(kDefaultPanelText, messagePanel_);
    messageText_->setObjectName("MessageText");
    messageText_->setAlignment(Qt::AlignCenter);
    progress_ = new QProgressBar(messagePanel_);
    progress_->setObjectName("ProgressBar1");
    progress_->setRange(0, 100);
    panelLay->addWidget(messageText_);
    panelLay->addWidget(progress_);
    messagePanel_->setFixedWidth(420);
    // The panel stays hidden until StatusOn shows it.
    messagePanel_->hide();
    lay->addWidget(messagePanel_, 0, Qt::AlignHCenter);
    lay->addStretch(1);
    setCentralWidget(central);

    statusLine_ = new QLabel(this);
    statusLine_->setObjectName("StatusLine");
    statusBar()->addWidget(statusLine_, 1);

    setFixedSize(800, 560);
    // Commands other threads post to the station run in this window's loop.
    station_.commands().SetWake([this] {
        QMetaObject::invokeMethod(this, [this] { station_.PumpPending(); }, Qt::QueuedConnection);
    });
    station_.AttachPrompt(prompt_);
    createRecording();
    // Trials with video reach the companion tracking program on the session bus.
    companions_ = std::make_unique<BusCompanionConnector>(&station_.settings().store,
                                                          station_.settings().locations.ProgramFolder);
    station_.AttachCompanions(companions_.get());
    station_.Video()->SetRaiseWindow([this] {
        raise();
        activateWindow();
    });
    // The companion programs the Playback and Tools menus start.
    launcher_ = std::make_unique<QProcessLauncher>();
    companionCommands_ =
        std::make_unique<CompanionCommands>(*launcher_, *prompt_, station_.settings().locations.ProgramFolder);
    // Built rows call addStimulatorMenu and addTrackerMenu from inside createMenus, so scope_,
    // trackerDisplay_ and companions_ must already exist.
    createMenus();
    subscribe();
    attachUnit();
    // The screen's depth or size changed: said on the status line.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, &TMainForm::DisplayChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &TMainForm::DisplayChanged);
}

// One row of the main menu. A Menu or Submenu row opens a menu that the rows below fill up
// to its End row; a Built row is a menu whose items its commands define (Stimulator,
// Tracker). An Item without a handler does nothing and stays greyed.
struct TMainForm::MenuRow {
    // Menu and Submenu push a new menu, End pops one, Item and Separator go into the menu on top,
    // and Built calls a builder.
    enum Kind : std::uint8_t { Menu, Submenu, End, Item, Separator, Built };
    Kind kind;
    const char* caption;
    const char* objectName;
    const char* shortcut;  // as QKeySequence reads it; empty for none
    int helpTopic;         // F1 on the highlighted item; 0: the menu's own
    // For an Item this is the slot for triggered; for a Built row it is the builder, called once.
    void (TMainForm::*handler)();
};

void TMainForm::createMenus() {
    using R = MenuRow;
    using namespace help;
    static const MenuRow rows[] = {
        {R::Menu, "&File", "File1", "", kMainWindow, nullptr},
        {R::Item, "&Open system setup...", "Opensystemsetup", "", 0, &TMainForm::OpensystemsetupClick},
        {R::Item, "&Save system setup", "Savesystemsetup", "", 0, &TMainForm::SavesystemsetupClick},
        {R::Item, "Save system setup &as...", "Savesystemsetupas", "", 0, &TMainForm::SavesystemsetupasClick},
        {R::Separator, "", "", "", 0, nullptr},
        {R::Item, "&New control script", "FileNewItem", "", 0, &TMainForm::FileNew},
        {R::Item, "O&pen control script...", "FileOpenItem", "", 0, &TMainForm::FileOpen},
        {R::Item, "Sa&ve control script", "FileSaveItem", "", 0, &TMainForm::FileSave},
        {R::Item, "Sav&e control script as...", "FileSaveAsItem", "", 0, &TMainForm::FileSaveAs},
        {R::Item, "&Print", "FilePrintItem", "", 0, &TMainForm::FilePrint},
        {R::Separator, "", "", "", 0, nullptr},
        {R::Item, "Save data &files as...", "Savedatafilesas", "", kUnitRecordingSetup, &TMainForm::SavedatafilesasClick},
        {R::Item, "&Convert data file format...", "Convertdatafileformat", "", 0, &TMainForm::ConvertdatafileformatClick},
        {R::Separator, "", "", "", 0, nullptr},
        {R::Item, "P&rint Setup...", "FilePrintSetupItem", "", 0, &TMainForm::FilePrintSetup},
        {R::Separator, "", "", "", 0, nullptr},
        {R::Item, "E&xit", "Exit1", "Alt+X", 0, &TMainForm::FileExit},
        {R::End, "", "", "", 0, nullptr},

        {R::Menu, "&Edit", "Edit1", "", kMainWindow, nullptr},
        {R::Item, "&Undo", "EditUndoItem", "", 0, nullptr},
        {R::Item, "Cu&t", "EditCutItem", "", 0, nullptr},
        {R::Item, "&Copy", "EditCopyItem", "", 0, nullptr},
        {R::Item, "&Paste", "EditPasteItem", "", 0, nullptr},
        {R::End, "", "", "", 0, nullptr},

        {R::Menu, "&Oscilloscope", "Oscilloscope1", "", kSingleUnitScope, nullptr},
        {R::Item, "&Single units", "Singleunits2", "F9", kSingleUnitScope, &TMainForm::ActivateSingleUnitScope},
        {R::Item, "&Field potentials", "Fieldpotentials1", "F4", kFieldScope, &TMainForm::ActivateFieldScope},
        {R::End, "", "", "", 0, nullptr},

        {R::Menu, "&Record", "Record1", "", kUnitRecordingSetup, nullptr},
        {R::Submenu, "&Single units", "Singleunits1", "", kUnitRecordingSetup, nullptr},
        {R::Item, "Start &recording", "StartUnitRecording", "F10", 0, &TMainForm::StartUnitRecordingClick},
        {R::Item, "&Setup...", "SetupUnitRecording", "Shift+F10", 0, &TMainForm::SetupUnitRecordingClick},
        {R::End, "", "", "", 0, nullptr},
        {R::Submenu, "&Raw data", "Rawdata1", "", kRawRecordingSetup, nullptr},
        {R::Item, "Start &recording", "StartRawRecording", "F11", 0, &TMainForm::StartRawRecordingClick},
        {R::Item, "&Setup...", "SetupRawRecording", "Shift+F11", 0, &TMainForm::SetupRawRecordingClick},
        {R::End, "", "", "", 0, nullptr},
        {R::Submenu, "&Evoked potentials", "Evokedpotentials1", "", kEvokedPotentials, nullptr},
        {R::Item, "Start &recording", "StartEPRecording", "F7", 0, &TMainForm::StartEPRecordingClick},
        {R::Item, "&Setup...", "SetupEPRecording", "Shift+F7", 0, &TMainForm::SetupEPRecordingClick},
        {R::End, "", "", "", 0, nullptr},
        {R::End, "", "", "", 0, nullptr},

        {R::Menu, "&Playback", "Playback1", "", kMainWindow, nullptr},
        {R::Item, "&Raw data", "PlaybackRawdata", "", 0, &TMainForm::PlaybackRawdataClick},
        {R::Item, "&Evoked potentials", "PlaybackEvokedpotentials", "", kEvokedPotentials,
         &TMainForm::PlaybackEvokedpotentialsClick},
        {R::End, "", "", "", 0, nullptr},

        {R::Built, "&Stimulator", "Stimulator1", "", kStimulatorMenu, &TMainForm::addStimulatorMenu},
        {R::Built, "&Tracker", "Tracker1", "", kTrackerSetup, &TMainForm::addTrackerMenu},

        {R::Menu, "&IMU", "IMU1", "", kMainWindow, nullptr},
        {R::Item, "&Setup...", "IMUSetup", "", 0, &TMainForm::IMUSetupClick},
        {R::End, "", "", "", 0, nullptr},

        {R::Menu, "Too&ls", "Tools1", "", kMainWindow, nullptr},
        {R::Item, "&Digital I/O test...", "DigitalIOtest1", "", kDigitalIoTest, &TMainForm::DigitalIOtest1Click},
        {R::Item, "Mosk File Splitter", "intFileSplitter1", "", 0, &TMainForm::intFileSplitter1Click},
        {R::Item, "Options...", "Options1", "", kOptions, &TMainForm::Options1Click},
        {R::End, "", "", "", 0, nullptr},

        {R::Menu, "&Window", "Window1", "", kMainWindow, nullptr},
        {R::Item, "&Tile", "WindowTileItem", "", 0, &TMainForm::WindowTile},
        {R::Item, "&Cascade", "WindowCascadeItem", "", 0, &TMainForm::WindowCascade},
        {R::Item, "&Arrange All", "WindowArrangeItem", "", 0, &TMainForm::WindowArrange},
        {R::Separator, "", "", "", 0, nullptr},
        {R::Item, "&Oscilloscope", "WindowScopeItem", "", kSingleUnitScope, &TMainForm::WindowScope},
        {R::Item, "Tracker &display", "WindowTrackerItem", "", 0, &TMainForm::WindowTracker},
        {R::Item, "Tracked &positions", "WindowLiveTrackItem", "", 0, &TMainForm::WindowLiveTrack},
        {R::End, "", "", "", 0, nullptr},

        {R::Menu, "&Help", "Help1", "", kHowToUseHelp, nullptr},
        {R::Item, "&Contents", "HelpContentsItem", "", 0, &TMainForm::HelpContents},
        {R::Item, "Quick start guide", "Quickstartguide1", "", kQuickStart, &TMainForm::Quickstartguide1Click},
        {R::Item, "&Search for Help On...", "HelpSearchItem", "", 0, &TMainForm::HelpSearch},
        {R::Item, "&How to Use Help", "HelpHowToUseItem", "", 0, &TMainForm::HelpHowToUse},
        {R::Separator, "", "", "", 0, nullptr},
        {R::Item, "Program updates...", "Programupdates", "", kProgramUpdates, &TMainForm::ProgramupdatesClick},
        {R::Item, "Undo last update", "Undolastupdate", "", kProgramUpdates, &TMainForm::UndolastupdateClick},
        {R::Separator, "", "", "", 0, nullptr},
        {R::Item, "&About...", "HelpAboutItem", "", 0, &TMainForm::HelpAbout},
        {R::End, "", "", "", 0, nullptr},
    };

    // The stack of open menus. Each Menu or Submenu row needs a matching End row, and each Item or
    // Separator row has to fall inside an open menu.
    std::vector<QMenu*> open;
    for (const MenuRow& r : rows) {
        switch (r.kind) {
        case R::Menu:
        case R::Submenu: {
            // A menu opened with an empty stack goes on the menu bar, and one opened inside
            // another menu becomes its submenu. For example, "&Record" goes on the bar, "&Single
            // units" nests inside it, its End returns to Record, and the last End closes Record.
            QMenu* m = open.empty() ? menuBar()->addMenu(r.caption) : open.back()->addMenu(r.caption);
            m->setObjectName(r.objectName);
            SetHelpTopic(m, r.helpTopic);
            m->installEventFilter(this);
            open.push_back(m);
            break;
        }
        case R::End: open.pop_back(); break;
        case R::Separator: open.back()->addSeparator(); break;
        // The builder adds its menu to the bar itself. The menu is found again by the row's object
        // name, so that it gets the same help topic and F1 filter as the table's menus.
        case R::Built: {
            (this->*r.handler)();
            auto* m = findChild<QMenu*>(r.objectName);
            SetHelpTopic(m, r.helpTopic);
            m->installEventFilter(this);
            break;
        }
        case R::Item: {
            QAction* a = open.back()->addAction(r.caption);
            a->setObjectName(r.objectName);
            // An empty shortcut string means no shortcut; only its first character is tested.
            if (*r.shortcut) a->setShortcut(QKeySequence(r.shortcut));
            // A topic of 0 is not stored, so F1 on that item falls back to its menu's topic.
            if (r.helpTopic) a->setProperty("helpTopic", r.helpTopic);
            if (r.handler)
                connect(a, &QAction::triggered, this, r.handler);
            else
                a->setEnabled(false);
            break;
        }
        }
    }
    // Runs after the table because it looks up the "Undolastupdate" action by name.
    enableUndoUpdate();
    AddHelpKey(this, kMainWindow);
}

// ep_ gets stimCommands_, so it is made after the stimulator commands.
void TMainForm::addStimulatorMenu() {
    stimFront_ = std::make_unique<QtStimulatorFrontEnd>(station_.ctx(), *prompt_, this);
    stimCommands_ = std::make_unique<StimulatorCommands>(station_, *stimFront_);
    menuBar()->addMenu(new StimulatorMenu(*stimCommands_, this));
    ep_ = std::make_unique<EpCommands>(station_, *prompt_, stimCommands_.get(), this);
}

void TMainForm::addTrackerMenu() {
    trackerFront_ = std::make_unique<QtTrackerFrontEnd>(station_.ctx(), unit().trackerPort(), *trackerDisplay_, this);
    // prepare hides the scope and the tracker display and sets mode_ to Idle; shown marks
    // TrackerShown, which lets onHidden return the window to Idle.
    trackerFront_->prepare = [this] {
        scope_->hide();
        trackerDisplay_->hide();
        mode_ = MainMode::Idle;
    };
    trackerFront_->shown = [this] { mode_ = MainMode::TrackerShown; };
    trackerFront_->companions = companions_.get();
    trackerCommands_ = std::make_unique<TrackerCommands>(station_, *trackerFront_);
    menuBar()->addMenu(new TrackerMenu(*trackerCommands_, this));
}

// For example, F1 on "Start recording" under Single units: that row has topic 0, so the action has
// no helpTopic property, the QVariant is invalid, and the help shown is the submenu's,
// kUnitRecordingSetup.
bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
    // F1 on a highlighted menu item opens the item's topic, else its menu's.
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        const QAction* a = menu->activeAction();
        const QVariant topic = a ? a->property("helpTopic") : QVariant();
        const int number = topic.isValid() ? topic.toInt() : HelpTopicOf(menu);
        // The menu closes before the help opens.
        menu->close();
        ShowHelp(number);
        // Returning true uses up the key, so the menu does not also handle F1.
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// Both recording windows show the same script console, the one that belongs to the station's
// script trial.
void TMainForm::createRecording() {
    RecordingControl& control = station_.recording();
    recordingFront_ = std::make_unique<QtRecordingFrontEnd>(this, *prompt_);
    station_.AttachRecordingFrontEnd(recordingFront_.get());
    rawWindow_ = new TRecordStatusForm(control, unit().usb(), this);
    unitWindow_ = new TUnitRecordingForm(control, station_.unitRecorder().Display(), this);
    rawWindow_->SetScriptConsole(&station_.scriptTrial().console());
    unitWindow_->SetScriptConsole(&station_.scriptTrial().console());
    scope_ = new TScopeDisplay(station_, this);
    // A click picks the channel the unit triggers on; the scope's trigger slot stays.
    unitWindow_->onTriggerChannel = [this](int ch) { station_.SetTriggerChannel(ch); };
    trackerDisplay_ = new TTrackerDisplay(unit().trackerPort(), station_.setup(), this);
    // Only a hide that follows the tracker being shown moves mode_ back to Idle and brings the
    // main window forward.
    trackerDisplay_->onHidden = [this] {
        if (mode_ != MainMode::TrackerShown) return;
        mode_ = MainMode::Idle;
        activateWindow();
    };
    // The board type is read through the callback each time it is needed, so a tracker found later
    // is picked up.
    liveTrack_ = new TLiveTrackDisplay(station_.setup(), [this] { return unit().Tracker().identity.boardType; }, this);
    liveReader_ = std::make_unique<LivePositionReader>(station_.displayFeed());
    liveTimer_ = new QTimer(this);
    // The live positions are taken every 40 ms, about 25 times a second.
    liveTimer_->setInterval(40);
    connect(liveTimer_, &QTimer::timeout, this, &TMainForm::takeLivePositions);
    // Saving a trial in another format runs the conversion on the spot, with the panel.
    recordingFront_->progress = [this](const std::string& text, int percent) {
        if (percent == 0) StatusOn(QString::fromStdString(text));
        StatusPercent(percent);
    };
    recordingFront_->progressDone = [this] { StatusOff(); };
    recordingFront_->remoteStartSeen = [this] { return station_.recording().RemoteStartSeen(); };
}

void TMainForm::subscribe() {
    EventBus& bus = station_.events();
    // The live tracking view runs only when the setup both shows and records the tracker. Its
    // reader is restarted before the view is cleared and the timer started.
    subscriptions_.push_back(bus.Subscribe<RecordingStarted>([this](const RecordingStarted& e) {
        const SystemSetup& s = station_.setup();
        if (s.showTracker == 1 && s.recordTracker == 1) {
            liveReader_->Restart();
            liveTrack_->show();
            liveTrack_->Clear();
            liveTimer_->start();
        }
        const QString caption = QString::fromStdString(e.caption);
        // The editor comes up first, so that the trial's window opens over it and keeps the keys.
        if (station_.scriptTrial().Active()) {
            const QWidget* beside = e.kind == RecordingKind::Raw ? static_cast<QWidget*>(rawWindow_) : unitWindow_;
            // A raw recording with RawScope 1 and RawScopeMode 0 places the editor beside the
            // scope instead.
            if (e.kind == RecordingKind::Raw && s.RawScope == 1 && s.RawScopeMode == 0) beside = scope_;
            showRunningScript(*beside);
        }
        if (e.kind == RecordingKind::Raw) {
            mode_ = MainMode::RawRecording;
            rawWindow_->Open(caption, station_.scriptTrial().Active());
        } else if (e.kind == RecordingKind::Evoked) {
            mode_ = MainMode::EvokedRecording;  // its window opens from its menu
        } else {
            // The station's BpfUnits state is what tells UnitRecording2 apart from UnitRecording.
            const bool bpf = station_.recording().State() == RecordingState::BpfUnits;
            mode_ = bpf ? MainMode::UnitRecording2 : MainMode::UnitRecording;
            unitWindow_->Open(caption, bpf, e.packets, station_.TriggerChannel(), station_.scriptTrial().Active());
        }
    }));
    // After a recording, mode_ goes back to the scope's kind if the scope is still showing,
    // otherwise to Idle.
    subscriptions_.push_back(bus.Subscribe<RecordingEnded>([this](const RecordingEnded&) {
        if (liveTimer_->isActive()) {
            takeLivePositions();  // the trial's last fields; the path stays up to be looked at
            liveTimer_->stop();
        }
        rawWindow_->hide();
        unitWindow_->hide();
        mode_ = scope_->isVisible() ? (scope_->controller().kind() == ScopeKind::FieldPotential ? MainMode::FieldScope
                                                                                                : MainMode::UnitScope)
                                    : MainMode::Idle;
    }));
    // The unit's own scope stream gives way to a unit recording; a raw recording feeds the
    // scope itself.
    subscriptions_.push_back(bus.Subscribe<RecordingStarting>([this](const RecordingStarting&) {
        scope_->hide();  // a raw recording shows it again with its own stream
    }));
    subscriptions_.push_back(bus.Subscribe<UnitRemoved>([this](const UnitRemoved&) { scope_->hide(); }));
    // The bring-up has programmed the front end: the scope starts from the settings.
    subscriptions_.push_back(bus.Subscribe<UnitInitialised>([this](const UnitInitialised&) {
        // An update may have left its backup since the window was made.
        enableUndoUpdate();
        // Each time the unit is initialised, the scope is set up again as a single-unit scope.
        scope_->Initialise(ScopeKind::SingleUnit);
    }));
    subscriptions_.push_back(bus.Subscribe<AcquisitionPost>([this](const AcquisitionPost& p) {
        // Raw status updates are passed on only while the raw window is visible; the spike display
        // is updated on every post.
        if (p.code == WM_RAW_STATUS_UPDATE && rawWindow_->isVisible()) rawWindow_->OnUpdateScriptDisplay();
        if (p.code == WM_UNIT_DISPLAY) unitWindow_->OnUpdateSpikeDisplay();
    }));
    subscriptions_.push_back(bus.Subscribe<ConversionStarted>(
        [this](const ConversionStarted& e) { StatusOn(QString::fromStdString(e.text)); }));
    subscriptions_.push_back(
        bus.Subscribe<ConversionProgressed>([this](const ConversionProgressed& e) { StatusPercent(e.percent); }));
    subscriptions_.push_back(bus.Subscribe<ConversionFinished>([this](const ConversionFinished& e) {
        // Each conversion that fails gets a message of its own; successes say nothing.
        if (!e.outcome.ok()) prompt_->message("zorvUSB", e.outcome.message, MsgIcon::Error, MsgButtons::Ok);
    }));
    subscriptions_.push_back(bus.Subscribe<ConversionsDone>([this](const ConversionsDone&) {
        StatusOff();
        // The note is shown once per batch: the flag set in ConvertdatafileformatClick is cleared
        // before the message is shown.
        if (batchSuffixNote_) {
            batchSuffixNote_ = false;
            prompt_->message(kBatchSuffixCaption, kBatchSuffixNote, MsgIcon::Information, MsgButtons::Ok);
        }
        emit conversionsDone();
    }));
    subscriptions_.push_back(bus.Subscribe<SetupLoaded>(
        [this](const SetupLoaded& e) { emit setupOpened(QString::fromStdString(e.palettePath)); }));
}

// Shutdown runs while the front ends are still attached. Clearing the subscriptions and the wake
// then stops any handler or queued pump from reaching this window.
TMainForm::~TMainForm() {
    // A trial still running is ended and kept, asking nothing; then the window lets go of
    // the station, which may outlive it.
    station_.Shutdown();
    subscriptions_.clear();
    station_.commands().SetWake({});
    station_.AttachRecordingFrontEnd(nullptr);
    station_.AttachCompanions(nullptr);
    station_.AttachUnitView(nullptr);
    station_.AttachPrompt(nullptr);
    // The editor, a child, goes after the page settings it points at.
    if (scriptEditor_) scriptEditor_->SetPageSetup(nullptr);
}

// timer2_ is made here but started from showEvent. The unit view is attached before OpenUnit so
// that the unit's first status text reaches the status line.
void TMainForm::attachUnit() {
    timer2_ = new QTimer(this);
    timer2_->setObjectName("Timer2");
    timer2_->setInterval(2000);
    connect(timer2_, &QTimer::timeout, this, &TMainForm::Timer2Timer);
    unitPanel_ = std::make_unique<UnitPanel>(*this);
    station_.AttachUnitView(unitPanel_.get());
    station_.OpenUnit();
}

// While firstinitattempt is set, one tick is skipped and the flag cleared; each later tick tries
// InitHardware until StopStartupTimer stops the timer. If the flag starts set, the first attempt
// comes 4 s after the window is shown.
void TMainForm::Timer2Timer() {
    if (firstinitattempt) {
        firstinitattempt = false;
        return;
    }
    unit().InitHardware();
}

// Either the station's state or mode_ is enough to count as recording.
bool TMainForm::recording() const {
    if (station_.recording().Recording()) return true;
    return mode_ == MainMode::UnitRecording || mode_ == MainMode::UnitRecording2 || mode_ == MainMode::RawRecording ||
           mode_ == MainMode::EvokedRecording;
}

void TMainForm::ActivateSingleUnitScope() { showScope(false); }

void TMainForm::PlaybackRawdataClick() { companionCommands_->PlaybackRawdata(); }

void TMainForm::intFileSplitter1Click() { companionCommands_->FileSplitter(); }

// Field potentials are refused in 128-channel mode, before anything is hidden.
void TMainForm::ActivateFieldScope() {
    if (unit().Mode128()) {
        prompt_->message("Show oscilloscope", "Field scope not supported in 128-channel mode.", MsgIcon::Error,
                         MsgButtons::Ok);
        return;
    }
    showScope(true);
}

// Does nothing while recording, or when the scope of the same kind is already showing. Switching
// kind hides the scope first.
void TMainForm::showScope(bool fieldPotentials) {
    if (recording()) return;
    const ScopeKind kind = fieldPotentials ? ScopeKind::FieldPotential : ScopeKind::SingleUnit;
    if (scope_->isVisible() && scope_->controller().kind() == kind) return;
    scope_->hide();
    // Initialisation is tried only when the unit is not initialised yet. A failure leaves the
    // scope hidden and mode_ unchanged.
    if (!unit().Initialised() && !unit().InitHardware()) return;
    // The scope's own stream format, streaming on.
    unit().registers().SetRegister(kTargetMaster, reg::StreamFormat, 0);
    unit().registers().SetRegister(kTargetMaster, reg::Streaming, 1);
    mode_ = fieldPotentials ? MainMode::FieldScope : MainMode::UnitScope;
    scope_->ShowScope(kind, false);
}

// The tracking window is read from the setup on each call, so a change to the setup applies to the
// next positions.
void TMainForm::takeLivePositions() {
    const SystemSetup& s = station_.setup();
    const TrackingWindow window{s.xmin, s.xmax, s.ymin, s.ymax};
    std::vector<PositionSample> positions;
    liveReader_->Take(window, station_.ctx().trackerAspectCorrection, positions);
    for (const PositionSample& p : positions) liveTrack_->Plot(p);
}

// Only brings the tracker display forward when it is already visible; it never opens it.
void TMainForm::WindowTracker() {
    if (!trackerDisplay_->isVisible()) return;
    trackerDisplay_->raise();
    trackerDisplay_->activateWindow();
}

void TMainForm::WindowLiveTrack() {
    if (!liveTrack_->isVisible()) return;
    liveTrack_->raise();
    liveTrack_->activateWindow();
}

void TMainForm::WindowScope() {
    if (scope_->isVisible()) {
        scope_->raise();
        scope_->activateWindow();
    }
}

void TMainForm::StartRawRecordingClick() {
    if (recording()) return;
    station_.recording().StartRawRecordingClick();
}

void TMainForm::StartUnitRecordingClick() {
    if (recording()) return;
    station_.recording().StartUnitRecordingClick();
}

void TMainForm::SavedatafilesasClick() {
    if (recording()) return;
    station_.recording().SavedatafilesasClick();
    activateWindow();
}

namespace {
// The program's other top-level windows that are showing.
QList<QWidget*> toolWindows(QWidget* main) {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !w->inherits("QMenu")) out << w;
    return out;
}
}  // namespace

// Windows are moved, not resized. For example, an 800 px main window with 3 tool windows gives a
// width of 266, so their left edges sit at 0, 266 and 532 past the main window's left edge.
void TMainForm::WindowTile() {
    const auto windows = toolWindows(this);
    if (windows.isEmpty()) return;
    const QRect area = geometry();
    const int w = area.width() / static_cast<int>(windows.size());
    for (int i = 0; i < windows.size(); ++i) windows[i]->move(area.left() + i * w, area.top());
}

// Each window is placed 30 px further down and right than the one before, starting at the main
// window's corner.
void TMainForm::WindowCascade() {
    int offset = 0;
    for (QWidget* w : toolWindows(this)) {
        w->move(geometry().topLeft() + QPoint(offset, offset));
        w->raise();
        offset += 30;
    }
}

void TMainForm::WindowArrange() {
    for (QWidget* w : toolWindows(this)) w->raise();
}

void TMainForm::HelpAbout() {
    TAboutBox box(this);
    box.exec();
}

void TMainForm::HelpContents() { ShowHelpPage(kHelpContentsPage); }

void TMainForm::Quickstartguide1Click() { ShowHelp(help::kQuickStart); }

void TMainForm::HelpSearch() { ShowHelpPage(kHelpIndexPage); }

void TMainForm::HelpHowToUse() { ShowHelp(help::kHowToUseHelp); }

// The last setup is saved after the dialog closes, whichever way it was closed.
void TMainForm::ProgramupdatesClick() {
    TUpdatesSetup dlg(station_.setup(), this);
    dlg.exec();
    SaveLastSetup(station_.ctx());
}

// The error_code form keeps exists from throwing; an error counts as having no backup.
void TMainForm::enableUndoUpdate() {
    std::error_code ec;
    const bool backup =
        std::filesystem::exists(std::filesystem::path(settings_.locations.ProgramFolder) / kUpdateBackupFile, ec);
    if (auto* a = findChild<QAction*>("Undolastupdate")) a->setEnabled(backup);
}

// Updates come from the package manager, which keeps its own way back.
void TMainForm::UndolastupdateClick() { notYetAvailable(); }

void TMainForm::notYetAvailable() {
    prompt_->message("zorvUSB", kNotAvailableText, MsgIcon::Information, MsgButtons::Ok);
}

// The control-script editor's commands.
// The control-script rows work in the script editor, which they bring up.
TScriptEditorForm& TMainForm::scriptEditor() {
    // The editor is made once, as a separate top-level window. The setup's script is opened only
    // when the editor is first made.
    if (!scriptEditor_) {
        scriptEditor_ = new TScriptEditorForm(station_, this);
        scriptEditor_->setWindowFlag(Qt::Window);
        scriptEditor_->SetPageSetup(&pageSetup());
        if (!station_.setup().script.empty())
            scriptEditor_->OpenSpecifiedFile(QString::fromStdString(station_.setup().script));
    }
    scriptEditor_->show();
    scriptEditor_->raise();
    return *scriptEditor_;
}
// The script is reopened only when the editor holds no unsaved changes and has a different file
// open, so edits in progress are never replaced. The editor is placed 80 px above and left of the
// window beside it, held at 0 or more; a window at (50, 200) puts the editor at (0, 120).
void TMainForm::showRunningScript(const QWidget& beside) {
    TScriptEditorForm& editor = scriptEditor();
    const std::string& script = station_.setup().script;
    if (!editor.Modified() && editor.FileName().toStdString() != script)
        editor.OpenSpecifiedFile(QString::fromStdString(script));
    editor.move(std::max(0, beside.x() - 80), std::max(0, beside.y() - 80));
}

void TMainForm::FileNew() { scriptEditor().spbNewClick(); }
void TMainForm::FileOpen() { scriptEditor().spbOpenClick(); }
void TMainForm::FileSave() { scriptEditor().spbSaveClick(); }
void TMainForm::FileSaveAs() { scriptEditor().spbSaveAsClick(); }
// Print sits among the control-script rows: it prints the script in the editor.
void TMainForm::FilePrint() { scriptEditor().spbPrintClick(); }

// One printer, made on first use, serves both Print Setup and the editor's printing; the
// destructor clears the editor's pointer to it.
QPrinter& TMainForm::pageSetup() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

void TMainForm::FilePrintSetup() {
    QPageSetupDialog dlg(&pageSetup(), this);
    dlg.setObjectName("PrinterSetupDialog1");
    dlg.exec();
}

// Evoked-potential recording and playback.
void TMainForm::StartEPRecordingClick() {
    if (recording()) return;
    ep_->StartEPRecordingClick();
}
void TMainForm::SetupEPRecordingClick() {
    if (recording()) return;
    ep_->SetupEPClick();
}
void TMainForm::PlaybackEvokedpotentialsClick() {
    if (recording()) return;
    ep_->PlaybackEPClick();
}

void TMainForm::IMUSetupClick() {
    if (recording()) return;
    scope_->hide();
    trackerDisplay_->hide();
    mode_ = MainMode::Idle;
    // A failed initialisation ends the command without a message of its own here.
    if (!unit().InitHardware()) return;
    prompt_->message("IMU interface", "Under construction.", MsgIcon::Information, MsgButtons::Ok);
}

void TMainForm::DigitalIOtest1Click() {
    if (!unit().InitHardware()) return;
    TDIOInterfaceDialog dlg(unit().registers(), station_.setup().digout_state, this);
    dlg.exec();
}

void TMainForm::DisplayChanged() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    SetStatusText(QString("Display settings changed to %1 bits/pixel, resolution %2x%3")
                      .arg(screen->depth())
                      .arg(screen->geometry().width())
                      .arg(screen->geometry().height()));
}

bool TMainForm::converting() const { return station_.conversions().Busy(); }

void TMainForm::StatusOn(const QString& text) {
    messageText_->setText(text);
    progress_->setValue(0);
    messagePanel_->show();
}

void TMainForm::StatusPercent(int value) {
    progress_->setValue(value);
    // Input events are left out, so the panel repaints during long work without clicks getting
    // through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The default text is put back so the next StatusOn starts from it.
void TMainForm::StatusOff() {
    messagePanel_->hide();
    messageText_->setText(kDefaultPanelText);
}

void TMainForm::SetStatusText(const QString& text) { statusLine_->setText(text); }

// Only the first show sets the version and starts the initialisation timer.
void TMainForm::showEvent(QShowEvent* e) {
    if (!shownOnce_) {
        shownOnce_ = true;
        settings_.ctx.swVersion = VersionForHeader(ZORV_VERSION);
        timer2_->start();
    }
    QMainWindow::showEvent(e);
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // A running recording or conversion would be cut off and lost: closing waits until it
    // has ended.
    if (recording() || converting()) {
        // The close is ignored while recording or converting, so the window stays open.
        e->ignore();
        return;
    }
    e->accept();
}

void TMainForm::OpensystemsetupClick() {
    if (recording()) return;
    // When no setup was loaded, the windows and mode_ are left as they were.
    if (!station_.OpenSystemSetup().loaded) return;
    // The displays drew the old setup: they go, and come back from the new one once the
    // unit has taken it.
    scope_->hide();
    trackerDisplay_->hide();
    mode_ = MainMode::Idle;
    // The scope is built again after 500 ms, and only if no recording has started and the unit is
    // initialised.
    QTimer::singleShot(500, this, [this] {
        if (!recording() && unit().Initialised()) scope_->Initialise(ScopeKind::SingleUnit);
    });
}

void TMainForm::SavesystemsetupClick() { station_.SaveSystemSetup(); }

void TMainForm::SavesystemsetupasClick() { station_.SaveSystemSetupAs(); }

void TMainForm::Options1Click() {
    if (recording()) return;
    TOptionsDialog dlg(settings_.ctx, *prompt_, this);
    dlg.exec();
}

void TMainForm::SetupUnitRecordingClick() { runRecordingSetup(RecordingLayout::Unit); }

void TMainForm::SetupRawRecordingClick() { runRecordingSetup(RecordingLayout::Raw); }

void TMainForm::runRecordingSetup(RecordingLayout layout) {
    if (recording()) return;
    scope_->hide();
    trackerDisplay_->hide();
    mode_ = MainMode::Idle;
    // zorvTrack is true when the settings store holds a text value for this name under
    // kZorvTrackKey.
    const bool zorvTrack = settings_.ctx.store.RegistryReadText(kZorvTrackKey, "tbrZoom.Position").has_value();
    Trecmenu dlg(settings_.ctx, zorvTrack, *prompt_, this);
    dlg.SetLayout(layout);
    dlg.exec();
}

// The same guard as closeEvent applies, so Exit does nothing while recording or converting.
void TMainForm::FileExit() {
    if (recording() || converting()) return;
    close();
}

// Each chosen file becomes a base name and a detected data kind. BatchQuestionFor decides whether
// a batch dialog is asked at all; with no question, the answer stays Individually.
void TMainForm::ConvertdatafileformatClick() {
    if (recording() || converting()) return;
    FileDialogSpec spec;
    spec.title = kConvertOpenTitle;
    spec.filter = kConvertOpenFilter;
    spec.defaultExt = "set";
    const auto files = prompt_->openFiles(spec);
    if (!files || files->empty()) return;
    std::vector<std::string> bases;
    std::vector<DataKind> kinds;
    for (const auto& f : *files) {
        bases.push_back(BaseOf(f));
        kinds.push_back(DetectDataKind(bases.back()));
    }
    const BatchQuestion question = BatchQuestionFor(kinds);
    BatchAnswer answer = BatchAnswer::Individually;
    if (question == BatchQuestion::RawRecordings) {
        TBatchRawDialog dlg(this);
        dlg.exec();
        answer = dlg.answer();
    } else if (question == BatchQuestion::Datasets) {
        TBatchUnitsDialog dlg(this);
        dlg.exec();
        answer = dlg.answer();
    }
    ConversionQueue& queue = station_.conversions();
    if (answer == BatchAnswer::Individually) {
        for (std::size_t i = 0; i < bases.size(); ++i) {
            const auto destination = AskSaveDestination(*prompt_, station_.converters(), kinds[i], bases[i],
                                                        settings_.locations.DatasetBase, settings_.setup.lastfileext);
            // A file whose destination question was cancelled is skipped, and the rest still run.
            if (!destination) continue;
            RememberSaveExtension(settings_.ctx, station_.converters(), kinds[i], *destination);
            ConversionRequest rq = station_.RequestFor(bases[i], *destination);
            // If the destination cannot be cleared, the reason is shown and only that file is
            // skipped.
            if (auto r = station_.converters().ClearDestination(rq); !r) {
                prompt_->message("zorvUSB", r.error, MsgIcon::Error, MsgButtons::Ok);
                continue;
            }
            queue.Enqueue(std::move(rq));
        }
    } else {
        // Only a Dataset answer arms the note shown when the conversions finish.
        batchSuffixNote_ = answer == BatchAnswer::Dataset;
        for (const auto& b : bases) queue.Enqueue(station_.RequestFor(b, BatchDestination(b, answer)));
    }
    // Nothing asked for: the panel and the callers still learn that nothing runs.
    if (!queue.Busy()) emit conversionsDone();
    activateWindow();
}

}  // namespace zorv
