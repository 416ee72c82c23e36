/*
 * Builds the evoked-potential set-up dialog as five tabbed grid pages of labelled edits, radio
 * buttons, check boxes and a colour list, fills them from one EpSetupValues and reads them back
 * into one. The first constructor shows the live settings from model_.Show(). The second lays a
 * cursor set over those settings with EpSetupModel::ShowCursors and leaves only the cursor page
 * enabled. Both constructors call build() before anything else touches a widget pointer. On OK,
 * accept() takes values() and has ReadCursors or the model check them; a refusal is shown through
 * prompt_ and keeps the dialog open.
 */
#include "ep/ui/eprecmenu.h"

#include "platform/help_topics.h"
#include "platform/ui/help.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorv {

namespace {
// Reuses the page's grid when it has one, so every widget added to a page lands in the same grid;
// build's page lambda always gives each page its grid first.
QGridLayout* Grid(QWidget* page) {
    auto* g = qobject_cast<QGridLayout*>(page->layout());
    return g ? g : new QGridLayout(page);
}
}  // namespace

// The label goes in column 0 and the edit in column 1 of the row. Both are parented to the page,
// so Qt deletes them with it.
QLineEdit* Teprecmenu::edit(QWidget* page, const char* name, const QString& label, const std::string& value, int row) {
    auto* e = new QLineEdit(QString::fromStdString(value), page);
    e->setObjectName(name);
    Grid(page)->addWidget(new QLabel(label, page), row, 0);
    Grid(page)->addWidget(e, row, 1);
    return e;
}

// A radio button spans both columns of its row, which keeps it clear of the label and edit column
// split.
QRadioButton* Teprecmenu::radio(QWidget* page, const char* name, const QString& text, bool checked, int row) {
    auto* r = new QRadioButton(text, page);
    r->setObjectName(name);
    r->setChecked(checked);
    Grid(page)->addWidget(r, row, 0, 1, 2);
    return r;
}

Teprecmenu::Teprecmenu(SetupContext& ctx, Prompt& prompt, QWidget* parent)
    : QDialog(parent), model_(ctx), prompt_(prompt) {
    // The live settings fill every page.
    build(model_.Show());
}

Teprecmenu::Teprecmenu(SetupContext& ctx, Prompt& prompt, const EpCursorSet& cursors, double periodMs,
                       QWidget* parent)
    : QDialog(parent), model_(ctx), prompt_(prompt), cursorsOnlyMs_(periodMs), cursors_(cursors) {
    // ShowCursors overwrites only the cursor fields of the values. The disabled pages still show,
    // and values() still returns, the live settings.
    EpSetupValues v = model_.Show();
    EpSetupModel::ShowCursors(cursors, v);
    build(v);
    // The other pages belong to the live settings, which a cursor-only page never changes.
    for (int i = 0; i < tabs_->count(); ++i) tabs_->setTabEnabled(i, i == 3);
    // Index 3 is the fourth page added in build, "Default cursors".
    tabs_->setCurrentIndex(3);
}

void Teprecmenu::build(const EpSetupValues& v) {
    setObjectName("Teprecmenu");
    setWindowTitle(kEpSetupCaption);
    tabs_ = new QTabWidget(this);
    // Each page gets its grid at once, so Grid() finds it rather than making a second layout.
    auto page = [&](const char* title) {
        auto* w = new QWidget(tabs_);
        new QGridLayout(w);
        tabs_->addTab(w, title);
        return w;
    };
    // Groups two buttons, or three when c is given; the group is parented to the dialog, which
    // deletes it.
    auto group = [&](QRadioButton* a, QRadioButton* b, QRadioButton* c = nullptr) {
        auto* g = new QButtonGroup(this);
        g->addButton(a);
        g->addButton(b);
        if (c) g->addButton(c);
    };

    QWidget* general = page("General");
    subject_ = edit(general, "Subject", "Subject", v.subject, 0);
    trial_ = edit(general, "Trial", "Trial", v.trial, 1);
    experimenter_ = edit(general, "Experimenter", "Experimenter", v.experimenter, 2);
    comment_ = edit(general, "Comment", "Comment", v.comment, 3);

    QWidget* trigger = page("Trigger");
    stimTrig_ = radio(trigger, "StimTrig", "Trigger on stimulator pulse:", v.stimTrigger, 0);
    // stimLevel 0, 1 and 2 check pulse, train and burst. Any other level checks none of them, and
    // values() then reads that back as 1: with pulse and burst both unchecked it yields 1.
    pulseTrig_ = radio(trigger, "PulseTrig", "Start of pulse", v.stimLevel == 0, 1);
    trainTrig_ = radio(trigger, "TrainTrig", "Start of train", v.stimLevel == 1, 2);
    burstTrig_ = radio(trigger, "BurstTrig", "Start of burst", v.stimLevel == 2, 3);
    extTrig_ = radio(trigger, "ExtTrig", "Trigger on external input:", !v.stimTrigger, 4);
    // The input line is shown as decimal text; values() reads it with toInt, which gives 0 for
    // text that is not a whole number.
    extInput_ = edit(trigger, "Extinput", "Input line (1..16)", std::to_string(v.extInput), 5);
    rising_ = radio(trigger, "RisingEdge", "Rising edge", v.risingEdge, 6);
    falling_ = radio(trigger, "FallingEdge", "Falling edge", !v.risingEdge, 7);
    group(stimTrig_, extTrig_);
    group(pulseTrig_, trainTrig_, burstTrig_);
    group(rising_, falling_);

    QWidget* times = page("Times");
    waveform_ = edit(times, "WaveformPeriod", "Waveform period (ms)", v.waveformPeriod, 0);
    preTrig_ = edit(times, "PreTrig", "Pre-trigger period (ms)", v.preTrig, 1);
    deadzone_ = edit(times, "Deadzone", "Dead zone after the artifact (us)", v.deadzone, 2);

    QWidget* cursors = page("Default cursors");
    // artefactOffset false selects the pretrigger option and true selects the fixed offset, so
    // exactly one of the pair starts checked.
    saPretrig_ = radio(cursors, "SA_pretrig", "Stimulus artifact time same as pretrigger time", !v.artefactOffset, 0);
    saOffset_ = radio(cursors, "SA_offset", "Stimulus artifact at fixed offset from sample period start",
                      v.artefactOffset, 1);
    saTime_ = edit(cursors, "tsa_time", "Stimulus artifact time (ms)", v.artefactTime, 2);
    levSlope_ = radio(cursors, "Levslope", "Level-based slope cursor", !v.latencySlope, 3);
    levStart_ = edit(cursors, "LevStart", "Level (mV)", v.levStart, 4);
    levEnd_ = edit(cursors, "LevEnd", "Slope end after the crossing (ms)", v.levEnd, 5);
    latSlope_ = radio(cursors, "Latslope", "Latency-based slope cursor", v.latencySlope, 6);
    latStart_ = edit(cursors, "LatStart", "Slope start latency (ms)", v.latStart, 7);
    latEnd_ = edit(cursors, "LatEnd", "Slope end latency (ms)", v.latEnd, 8);
    manSpike_ = radio(cursors, "ManSpike", "Spike search between cursors", !v.autoSpike, 9);
    autoSpike_ = radio(cursors, "AutoSpike", "Automatic spike search", v.autoSpike, 10);
    spikeStart_ = edit(cursors, "SpikeStart", "Spike start latency (ms)", v.spikeStart, 11);
    spikeEnd_ = edit(cursors, "SpikeEnd", "Spike end latency (ms)", v.spikeEnd, 12);
    respEnd_ = edit(cursors, "RespEnd", "Response end latency (ms)", v.respEnd, 13);
    group(saPretrig_, saOffset_);
    group(levSlope_, latSlope_);
    group(manSpike_, autoSpike_);

    QWidget* tracker = page("Tracker");
    // Check boxes are independent, so they need no group and no second pass.
    auto check = [&](const char* name, const char* text, bool on, int row) {
        auto* c = new QCheckBox(text, tracker);
        c->setObjectName(name);
        c->setChecked(on);
        Grid(tracker)->addWidget(c, row, 0, 1, 2);
        return c;
    };
    recordTracker_ = check("RecordTracker", "Record tracked positions", v.recordTracker, 0);
    showTracker_ = check("ShowTracker", "Show tracked positions", v.showTracker, 1);
    colour_ = new QComboBox(tracker);
    colour_->setObjectName("SerialColour");
    colour_->addItems({"Red", "Green", "Blue", "White"});
    // The index order Red, Green, Blue, White is the colour value stored in v.colour and read back
    // by values().
    colour_->setCurrentIndex(v.colour);
    Grid(tracker)->addWidget(new QLabel("Position of colour", tracker), 2, 0);
    Grid(tracker)->addWidget(colour_, 2, 1);
    zorvTrack_ = check("PosFromZorvTrack", "Positions from the video tracker", v.fromZorvTrack, 3);
    recordVideo_ = check("RecordVideo", "Record video", v.recordVideo, 4);
    generateSync_ = check("GenerateSync", "Generate sync output", v.generateSync, 5);
    imageRate_ = edit(tracker, "ImageRate", "Image rate (Hz)", v.imageRate, 6);

    // Radio buttons on one page exclude each other until they are grouped: the states are
    // set again now that each group stands alone.
    for (auto [button, on] : {std::pair{stimTrig_, v.stimTrigger}, {extTrig_, !v.stimTrigger},
                              {pulseTrig_, v.stimLevel == 0}, {trainTrig_, v.stimLevel == 1},
                              {burstTrig_, v.stimLevel == 2}, {rising_, v.risingEdge}, {falling_, !v.risingEdge},
                              {saPretrig_, !v.artefactOffset}, {saOffset_, v.artefactOffset},
                              {levSlope_, !v.latencySlope}, {latSlope_, v.latencySlope}, {manSpike_, !v.autoSpike},
                              {autoSpike_, v.autoSpike}})
        if (on) button->setChecked(true);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
    buttons->button(QDialogButtonBox::Help)->setObjectName("HelpButton");
    // Registers the evoked-potentials topic on this dialog, so that HelpTopicOf(this) finds it
    // when Help is pressed.
    AddHelpKey(this, help::kEvokedPotentials);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelp(HelpTopicOf(this)); });
    // Accepting goes through the overridden accept(), which can refuse the values and keep the
    // dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &Teprecmenu::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &Teprecmenu::reject);
    // The tabs sit above the button row.
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(tabs_);
    lay->addWidget(buttons);
}

// The page numbers follow the order pages are added: 0 General, 1 Trigger, 2 Times, 3 Default
// cursors, 4 Tracker.
void Teprecmenu::ShowPage(int page) { tabs_->setCurrentIndex(page); }

// Reads every widget whether or not its page is enabled. Each string field is copied as typed, and
// checking the values is left to accept().
EpSetupValues Teprecmenu::values() const {
    EpSetupValues v;
    auto str = [](QLineEdit* e) { return e->text().toStdString(); };
    v.subject = str(subject_);
    v.trial = str(trial_);
    v.experimenter = str(experimenter_);
    v.comment = str(comment_);
    v.stimTrigger = stimTrig_->isChecked();
    // A checked pulse gives 0, a checked burst gives 2, and anything else gives 1.
    v.stimLevel = pulseTrig_->isChecked() ? 0 : burstTrig_->isChecked() ? 2 : 1;
    v.extInput = extInput_->text().toInt();
    v.risingEdge = rising_->isChecked();
    v.waveformPeriod = str(waveform_);
    v.preTrig = str(preTrig_);
    v.deadzone = str(deadzone_);
    v.artefactOffset = saOffset_->isChecked();
    v.artefactTime = str(saTime_);
    v.latencySlope = latSlope_->isChecked();
    v.levStart = str(levStart_);
    v.levEnd = str(levEnd_);
    v.latStart = str(latStart_);
    v.latEnd = str(latEnd_);
    v.autoSpike = autoSpike_->isChecked();
    v.spikeStart = str(spikeStart_);
    v.spikeEnd = str(spikeEnd_);
    v.respEnd = str(respEnd_);
    v.recordTracker = recordTracker_->isChecked();
    v.showTracker = showTracker_->isChecked();
    // The list always holds four items, so the index is 0 to 3.
    v.colour = colour_->currentIndex();
    v.fromZorvTrack = zorvTrack_->isChecked();
    v.recordVideo = recordVideo_->isChecked();
    v.generateSync = generateSync_->isChecked();
    v.imageRate = str(imageRate_);
    return v;
}

void Teprecmenu::accept() {
    const EpSetupValues v = values();
    EpCursorSet edited;
    // In the cursor-only case, ReadCursors checks the values against the sweep period and fills
    // edited. Otherwise model_.Ok judges them. A result holding text is the refusal, and an empty
    // one means the values pass.
    if (auto why = cursorsOnlyMs_ ? EpSetupModel::ReadCursors(v, *cursorsOnlyMs_, edited) : model_.Ok(v)) {
        // Returning without closing lets the user correct the value.
        prompt_.message(kEpSetupCaption, *why, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    // The working copy changes only after the check passes, so a refused attempt leaves cursors()
    // as it was.
    if (cursorsOnlyMs_) cursors_ = edited;
    QDialog::accept();
}

}  // namespace zorv
