/*
 * Builds the tracker set-up dialog's three tabbed pages and connects every control to
 * TrackerSetupModel. A user change calls one model method and, for most controls, Refresh, which
 * rewrites every control from model_.state() with widget signals blocked, so values put in by code
 * never flow back into the model. The show and hide events tell the model through Show and Hide
 * before refreshing. Run opens the dialog modally on a page and returns the flag that
 * OkButtonClick takes from model_.Ok(), while reject calls model_.Cancel(). The help topic follows
 * the page the dialog opened on.
 */
#include "tracker/ui/tracker_setup_dialog.h"

#include "platform/ui/dialog_buttons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zorv {

namespace {

// The order Left, Right, Top, Bottom is the row index k used for bars_, boundaries_ and the maxima
// and values arrays in Refresh, so these arrays and the name tables must keep the same order.
constexpr TrackerEdge kEdges[4] = {TrackerEdge::Left, TrackerEdge::Right, TrackerEdge::Top, TrackerEdge::Bottom};
// Same order as the image rows, the sliders_ and values_ arrays and the image array in Refresh.
constexpr TrackerImage kImages[4] = {TrackerImage::Brightness, TrackerImage::Contrast, TrackerImage::Saturation,
                                     TrackerImage::Hue};

// The id given here is what QButtonGroup::idClicked reports and what Refresh looks up with
// button(id). The parent widget owns the new button.
QRadioButton* radio(const char* name, const char* text, QButtonGroup* group, int id, QWidget* parent) {
    auto* r = new QRadioButton(QString::fromLatin1(text), parent);
    r->setObjectName(name);
    group->addButton(r, id);
    return r;
}

// Object names are set on every control so each one can be found by name.
QCheckBox* check(const char* name, const char* text, QWidget* parent) {
    auto* c = new QCheckBox(QString::fromLatin1(text), parent);
    c->setObjectName(name);
    return c;
}

// QSpinBox clamps any value set outside lo..hi, so a model value outside the range shows as the
// nearest limit.
QSpinBox* spin(const char* name, int lo, int hi, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setFixedWidth(80);
    return s;
}

// The box takes free text. Whether a typed value counts is decided by the model's BoundaryTyped or
// ImageTyped, not by a validator here.
QLineEdit* edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(56);
    return e;
}

void setText(QLineEdit* e, int v) {
    // Only when it differs, so the caret of a user still typing stays where it is.
    if (e->text() != QString::number(v)) e->setText(QString::number(v));
}

}  // namespace

// model_ is built from ctx and port in the initialiser list, before any widget exists. Every
// lambda below captures this and calls model_. All widgets are parented under the dialog, so Qt
// deletes them with it.
TTrackerSetupDialog::TTrackerSetupDialog(SetupContext& ctx, TrackerPort& port, QWidget* parent)
    : QDialog(parent), model_(ctx, port), port_(port) {
    setObjectName("TTrackerSetupDialog");
    setWindowTitle(QString::fromLatin1(kTrackerSetupCaption));
    setModal(true);
    // Tabs are added in the order General, Thresholds, Two camera setup, so their indices are 0, 1
    // and 2. Run and ShowPage use static_cast<int>(page) as the tab index, and Refresh hides index
    // 2.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("PageControl");

    // ---- General ----------------------------------------------------------------------
    general_ = new QWidget;
    general_->setObjectName("GeneralPage");
    auto* gLay = new QVBoxLayout(general_);
    board_ = new QLabel(general_);
    board_->setObjectName("BoardLabel");
    gLay->addWidget(board_);

    auto* window = new QGroupBox("Tracking window", general_);
    auto* wLay = new QGridLayout(window);
    static const char* const kEdgeText[4] = {"Left", "Right", "Top", "Bottom"};
    static const char* const kBarNames[4] = {"LeftScroll", "RightScroll", "TopScroll", "BottomScroll"};
    static const char* const kEditNames[4] = {"LeftBoundary", "RightBoundary", "TopBoundary", "BottomBoundary"};
    // Each edge gets a row with its label, a scroll bar and a text box, in the order of kEdges.
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        wLay->addWidget(new QLabel(kEdgeText[i], window), i, 0);
        bars_[k] = new QScrollBar(Qt::Horizontal, window);
        bars_[k]->setObjectName(kBarNames[i]);
        bars_[k]->setMinimumWidth(260);
        wLay->addWidget(bars_[k], i, 1);
        boundaries_[k] = edit(kEditNames[i], window);
        wLay->addWidget(boundaries_[k], i, 2);
        const TrackerEdge edge = kEdges[i];
        // A moved bar goes straight to the model, then Refresh. That updates the matching text box
        // and any other bar whose range or value the model changed.
        connect(bars_[k], &QScrollBar::valueChanged, this, [this, edge](int v) {
            model_.ScrollChange(edge, v);
            Refresh();
        });
        // Refresh runs only when BoundaryTyped returns true. On false the box keeps exactly what
        // was typed, so a part-finished entry is not overwritten.
        connect(boundaries_[k], &QLineEdit::textEdited, this, [this, edge](const QString& t) {
            if (model_.BoundaryTyped(edge, t.toStdString())) Refresh();
        });
    }
    gLay->addWidget(window);

    auto* image = new QGroupBox("Video image", general_);
    auto* iLay = new QGridLayout(image);
    static const char* const kImageText[4] = {"Brightness", "Contrast", "Saturation", "Hue"};
    static const char* const kSliderNames[4] = {"BrightnessScroll", "ContrastScroll", "SaturationScroll", "HueScroll"};
    static const char* const kValueNames[4] = {"BrightnessValue", "ContrastValue", "SaturationValue", "HueValue"};
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        iLay->addWidget(new QLabel(kImageText[i], image), i, 0);
        sliders_[k] = new QSlider(Qt::Horizontal, image);
        sliders_[k]->setObjectName(kSliderNames[i]);
        // Each image setting runs 0 to 255, and page steps move by 16.
        sliders_[k]->setRange(0, 255);
        sliders_[k]->setPageStep(16);
        iLay->addWidget(sliders_[k], i, 1);
        values_[k] = edit(kValueNames[i], image);
        iLay->addWidget(values_[k], i, 2);
        const TrackerImage which = kImages[i];
        connect(sliders_[k], &QSlider::valueChanged, this, [this, which](int v) {
            model_.ImageChange(which, v);
            Refresh();
        });
        // As with the boundaries, only text the model takes triggers a Refresh.
        connect(values_[k], &QLineEdit::textEdited, this, [this, which](const QString& t) {
            if (model_.ImageTyped(which, t.toStdString())) Refresh();
        });
    }
    gamma_ = check("GammaCheck", "Gamma correction", image);
    iLay->addWidget(gamma_, 4, 0, 1, 3);
    // The gamma, colour bar and marker check boxes call the model without a Refresh afterwards.
    connect(gamma_, &QCheckBox::toggled, this, [this](bool on) { model_.GammaCheckClick(on); });
    gLay->addWidget(image);

    auto* spots = new QGroupBox("Tracking mode", general_);
    auto* sLay = new QGridLayout(spots);
    // The ids 1, 2 and 4 equal the spot counts, so Refresh can compare s.spots with the id
    // directly.
    spots_ = new QButtonGroup(this);
    sLay->addWidget(radio("OneSpot", "One spot", spots_, 1, spots), 0, 0);
    sLay->addWidget(radio("TwoSpot", "Two spots (big/small)", spots_, 2, spots), 1, 0);
    sLay->addWidget(radio("FourSpot", "Four spots", spots_, 4, spots), 2, 0);
    sLay->addWidget(new QLabel("Spot separation (pixels)", spots), 0, 1);
    separation_ = spin("Separation", 0, 255, spots);
    sLay->addWidget(separation_, 0, 2);
    sLay->addWidget(new QLabel("Pixels per metre", spots), 1, 1);
    pixelsPerMetre_ = spin("PixelsPerMetre", 0, 65535, spots);
    sLay->addWidget(pixelsPerMetre_, 1, 2);
    twoCameras_ = check("TwoCameras", "Two cameras", spots);
    sLay->addWidget(twoCameras_, 2, 1, 1, 2);
    // Id 1 selects one spot and id 2 two spots. Any other id, which here can only be 4, selects
    // four spots.
    connect(spots_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == 1) model_.OneSpotClick();
        else if (id == 2) model_.TwoSpotClick();
        else model_.FourSpotClick();
        Refresh();
    });
    // Separation and pixels per metre go to the model with no Refresh after them.
    connect(separation_, &QSpinBox::valueChanged, this, [this](int v) { model_.SeparationChange(v); });
    connect(pixelsPerMetre_, &QSpinBox::valueChanged, this, [this](int v) { model_.SetPixelsPerMetre(v); });
    // Refresh follows because the model's state decides whether the two-camera tab is shown,
    // through s.twoCameraPageShown.
    connect(twoCameras_, &QCheckBox::toggled, this, [this](bool on) {
        model_.TwoCamerasClick(on);
        Refresh();
    });
    gLay->addWidget(spots);

    colourBar_ = check("ColourBar", "Colour bar test mode on/off", general_);
    marker_ = check("MarkerLine", "Show tracked pixels by marker lines", general_);
    connect(colourBar_, &QCheckBox::toggled, this, [this](bool on) { model_.ColourBarClick(on); });
    connect(marker_, &QCheckBox::toggled, this, [this](bool on) { model_.MarkerLineClick(on); });
    gLay->addWidget(colourBar_);
    gLay->addWidget(marker_);
    gLay->addStretch();
    tabs_->addTab(general_, "General");

    // ---- Thresholds --------------------------------------------------------------------
    thresholds_ = new QWidget;
    thresholds_->setObjectName("ThresholdsPage");
    auto* tLay = new QVBoxLayout(thresholds_);
    auto* mode = new QGroupBox("Spot colour", thresholds_);
    auto* mLay = new QGridLayout(mode);
    // Ids 1 and 3 mark white on black and black on white. Refresh checks button 3 when
    // s.blackOnWhite is true and button 1 otherwise.
    algorithm_ = new QButtonGroup(this);
    mLay->addWidget(radio("WonB", "White on black", algorithm_, 1, mode), 0, 0);
    mLay->addWidget(radio("BonW", "Black on white", algorithm_, 3, mode), 1, 0);
    mLay->addWidget(new QLabel("White threshold", mode), 0, 1);
    white_ = spin("WhiteThresh", 0, kMaxThreshold, mode);
    mLay->addWidget(white_, 0, 2);
    mLay->addWidget(new QLabel("Black threshold", mode), 1, 1);
    black_ = spin("BlackThresh", 0, kMaxThreshold, mode);
    mLay->addWidget(black_, 1, 2);
    tLay->addWidget(mode);
    auto* row = new QHBoxLayout;
    auto* apply = new QPushButton("Apply", thresholds_);
    apply->setObjectName("ApplyCMap");
    auto* defaults = new QPushButton("Set defaults", thresholds_);
    defaults->setObjectName("DefaultCMap");
    row->addWidget(apply);
    row->addWidget(defaults);
    row->addStretch();
    tLay->addLayout(row);
    tLay->addStretch();
    // Id 3 means black on white, and any other id means white on black. Refresh then updates which
    // threshold box is enabled.
    connect(algorithm_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == 3) model_.BonWClick();
        else model_.WonBClick();
        Refresh();
    });
    // Refresh runs after a threshold change so both threshold boxes show the model's values and
    // enabled states.
    connect(white_, &QSpinBox::valueChanged, this, [this](int v) {
        model_.WhiteThreshChange(v);
        Refresh();
    });
    connect(black_, &QSpinBox::valueChanged, this, [this](int v) {
        model_.BlackThreshChange(v);
        Refresh();
    });
    // Apply calls the model only. Set defaults also refreshes, because it changes the values the
    // controls show.
    connect(apply, &QPushButton::clicked, this, [this] { model_.ApplyCMapClick(); });
    connect(defaults, &QPushButton::clicked, this, [this] {
        model_.DefaultCMapClick();
        Refresh();
    });
    tabs_->addTab(thresholds_, "Thresholds");

    // ---- Two camera setup --------------------------------------------------------------
    twoCameraPage_ = new QWidget;
    twoCameraPage_->setObjectName("TwoCameraPage");
    auto* cLay = new QVBoxLayout(twoCameraPage_);
    auto* coords = new QGroupBox("Coordinate sources", twoCameraPage_);
    auto* coLay = new QGridLayout(coords);
    static const char* const kAxis[3] = {"x coordinate", "y coordinate", "z coordinate"};
    static const char* const kSourceNames[3] = {"XCoordSrc", "YCoordSrc", "ZCoordSrc"};
    // All three combos list the four camera axes at indices 0 to 3. Only the z combo adds "Not
    // used" at index 4.
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        coLay->addWidget(new QLabel(kAxis[i], coords), i, 0);
        sources_[k] = new QComboBox(coords);
        sources_[k]->setObjectName(kSourceNames[i]);
        sources_[k]->addItems({"Camera 1 horizontal axis", "Camera 1 vertical axis", "Camera 2 horizontal axis",
                               "Camera 2 vertical axis"});
        if (i == 2) sources_[k]->addItem("Not used");
        coLay->addWidget(sources_[k], i, 1);
        // Any combo change sends all three current indices together, so the model always gets a
        // complete set.
        connect(sources_[k], &QComboBox::currentIndexChanged, this, [this] {
            model_.SetCoordSources(sources_[0]->currentIndex(), sources_[1]->currentIndex(), sources_[2]->currentIndex());
        });
    }
    cLay->addWidget(coords);
    camMode_ = new QButtonGroup(this);
    cLay->addWidget(radio("IndependentMode", "Independent camera mode", camMode_, 0, twoCameraPage_));
    cLay->addWidget(radio("BinocularMode", "Binocular disparity mode", camMode_, 1, twoCameraPage_));
    // Id 0 means independent mode and id 1 binocular mode. Refresh checks button 0 when
    // s.independent is true.
    connect(camMode_, &QButtonGroup::idClicked, this, [this](int id) { model_.SetIndependent(id == 0); });
    cLay->addStretch();
    tabs_->addTab(twoCameraPage_, "Two camera setup");

    const DialogButtons buttons = MakeDialogButtons(this, kTrackerSetupHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(tabs_);
    main->addLayout(buttons.row);
    // OK goes through OkButtonClick, which records the model's result before accept. Cancel goes
    // to the overridden reject.
    connect(buttons.ok, &QPushButton::clicked, this, &TTrackerSetupDialog::OkButtonClick);
    connect(buttons.cancel, &QPushButton::clicked, this, &TTrackerSetupDialog::reject);
}

namespace {
// The dialog is the set-up and the thresholds both; its help follows the page it opened on.
int HelpTopicOfPage(TrackerPage page) {
    // Only the Thresholds page gets the thresholds help. Every other page gets the set-up help.
    return page == TrackerPage::Thresholds ? kTrackerThresholdsHelp : kTrackerSetupHelp;
}
}  // namespace

// spotsChanged_ is cleared first, so closing any way other than OK returns false. exec() blocks
// until the dialog closes, and OkButtonClick sets the flag before accept.
bool TTrackerSetupDialog::Run(TrackerPage page) {
    spotsChanged_ = false;
    tabs_->setCurrentIndex(static_cast<int>(page));
    SetHelpTopic(this, HelpTopicOfPage(page));
    exec();
    return spotsChanged_;
}

// Not modal: it returns at once. showEvent still runs, so the model is shown and the controls are
// refreshed.
void TTrackerSetupDialog::ShowPage(TrackerPage page) {
    tabs_->setCurrentIndex(static_cast<int>(page));
    SetHelpTopic(this, HelpTopicOfPage(page));
    show();
}

// model_.Show() runs before Refresh so the state being shown is current. Each board line is
// followed by a newline, and trimmed() removes the last one.
void TTrackerSetupDialog::showEvent(QShowEvent* e) {
    model_.Show();
    QString lines;
    for (const std::string& l : TrackerBoardLines(port_.Board())) lines += QString::fromLatin1(l.c_str()) + "\n";
    board_->setText(lines.trimmed());
    Refresh();
    QDialog::showEvent(e);
}

// The model is told first, then the controls are refreshed from its state after hiding.
void TTrackerSetupDialog::hideEvent(QHideEvent* e) {
    model_.Hide();
    Refresh();
    QDialog::hideEvent(e);
}

// Refresh rewrites every control from the model's state. The blockers last until the function
// returns and cover every child widget. Without them, setValue, setChecked and setCurrentIndex
// would fire the connected lambdas and call the model again, for example ScrollChange with a value
// clamped by an old range. The button groups are not widgets, but idClicked fires only on user
// clicks.
void TTrackerSetupDialog::Refresh() {
    const TrackerSetupState& s = model_.state();
    std::vector<std::unique_ptr<QSignalBlocker>> quiet;
    for (QObject* o : findChildren<QWidget*>()) quiet.push_back(std::make_unique<QSignalBlocker>(o));
    const int maxima[4] = {s.leftMax, s.rightMax, s.topMax, s.bottomMax};
    const int values[4] = {s.left, s.right, s.top, s.bottom};
    for (std::size_t k = 0; k < 4; ++k) {
        // The right and bottom bars start at 1, and the left and top bars at 0. setRange comes
        // before setValue so the new value is not clamped by the old range. The page step is a
        // tenth of the span, at least 1: a right maximum of 511 gives (511 - 1) / 10 = 51.
        const int lo = k == 1 || k == 3 ? 1 : 0;
        bars_[k]->setRange(lo, maxima[k]);
        bars_[k]->setPageStep(std::max(1, (maxima[k] - lo) / 10));
        bars_[k]->setValue(values[k]);
        setText(boundaries_[k], values[k]);
    }
    const int image[4] = {s.brightness, s.contrast, s.saturation, s.hue};
    for (std::size_t k = 0; k < 4; ++k) {
        sliders_[k]->setValue(image[k]);
        setText(values_[k], image[k]);
    }
    gamma_->setChecked(s.gamma);
    colourBar_->setChecked(s.colourBar);
    marker_->setChecked(s.markerLine);
    // Each spot button is set on its own, so a spot count outside 1, 2 and 4 leaves none checked.
    spots_->button(1)->setChecked(s.spots == 1);
    spots_->button(2)->setChecked(s.spots == 2);
    spots_->button(4)->setChecked(s.spots == 4);
    spots_->button(2)->setEnabled(s.twoSpotsEnabled);
    spots_->button(4)->setEnabled(s.fourSpotsEnabled);
    separation_->setValue(s.separation);
    separation_->setEnabled(s.separationEnabled);
    pixelsPerMetre_->setValue(s.pixelsPerMetre);
    twoCameras_->setVisible(s.twoCameraBoxShown);
    twoCameras_->setEnabled(s.twoCameraBoxEnabled);
    twoCameras_->setChecked(s.twoCameras);
    // Index 2 is the Two camera setup tab.
    tabs_->setTabVisible(2, s.twoCameraPageShown);
    algorithm_->button(s.blackOnWhite ? 3 : 1)->setChecked(true);
    white_->setValue(s.whiteThreshold);
    black_->setValue(s.blackThreshold);
    white_->setEnabled(s.whiteEnabled);
    black_->setEnabled(s.blackEnabled);
    sources_[0]->setCurrentIndex(s.xSource);
    sources_[1]->setCurrentIndex(s.ySource);
    sources_[2]->setCurrentIndex(s.zSource);
    camMode_->button(s.independent ? 0 : 1)->setChecked(true);
}

// The model's Ok result is stored before accept(), so Run returns it once exec() ends.
void TTrackerSetupDialog::OkButtonClick() {
    spotsChanged_ = model_.Ok();
    accept();
}

// The model's Cancel runs before the base closes the dialog.
void TTrackerSetupDialog::reject() {
    model_.Cancel();
    QDialog::reject();
}

}  // namespace zorv
