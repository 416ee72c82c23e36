#pragma once
// TScopeDisplay: the oscilloscope window. It shows the picture the scope core draws,
// turns keys, clicks and the pointer into the scope's commands, asks what the commands
// ask (prompts, menus, dialogs), reads the unit's frames on a 1 ms timer between
// recordings and draws the sweeps a raw recording hands over. Main thread only.

#include "scope/scope_controller.h"
#include "scope/scope_surface.h"
#include "scope/scope_screen.h"
#include "platform/event_bus.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace zorv {

class Station;
class ChangePrompt;
class TFilterSetupForm;
class TRefSelectForm;
class HealthStrip;

class TScopeDisplay : public QWidget, private ScopeWindowPort {
    Q_OBJECT
public:
    TScopeDisplay(Station& station, QWidget* parent = nullptr);
    ~TScopeDisplay() override;

    // Shows the scope of a kind; the first show (or a show after the unit was set up
    // again) initialises it, programming the unit when asked.
    void ShowScope(ScopeKind kind, bool doHardwareSetup);
    // The unit was set up: the scope starts again from the settings (shown or not).
    void Initialise(ScopeKind kind);
    // One timer tick: the unit's next frame (or the next block of a slow one).
    void Tick();
    // Draws the last sweep of a raw recording (the feed's notice).
    void OnUpdateScopeDisplay();
    ScopeController& controller() { return *controller_; }
    const QImage& picture() const { return image_; }
    // Frames drawn since the window was made (for the status line and the tests).
    std::uint64_t framesDrawn() const { return screen_->frames(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    // ScopeWindowPort
    std::optional<std::string> Ask(const std::string& instruction) override;
    int Menu(const MenuModel& menu, int dx, int dy) override;
    std::optional<FilterSetupFields> FilterDialog(const std::string& caption, const FilterSetupFields& fields) override;
    std::optional<std::vector<BusChange>> ReferenceDialog(ReferenceHalf half) override;
    void SaveDump(bool whiteBackground) override;
    void ShowHelp(int topic) override;
    void CloseScope() override;
    void AbortRecording() override;
    StimulatorFrontEnd& StimulatorWindows() override { return *stimulatorWindows_; }

    void afterCommand();
    void publishFeed();
    void startTimer();

    Station& station_;
    std::unique_ptr<ScopeController> controller_;
    QImage image_;
    QTimer timer_;
    bool initialised_ = false;
    std::unique_ptr<ScopeScreen> screen_;
    std::unique_ptr<ChangePrompt> prompt_;
    std::unique_ptr<TFilterSetupForm> filterForm_;
    std::unique_ptr<TRefSelectForm> refForm_, refForm128_;
    std::unique_ptr<StimulatorFrontEnd> stimulatorWindows_;
    HealthStrip* health_;  // a child of the window
    std::vector<EventBus::Subscription> subscriptions_;
};

}  // namespace zorv
