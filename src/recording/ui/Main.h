#pragma once
// TMainForm: the program's frame. The status line, the message panel with its progress
// bar, and the main menu from which every function is reached. It shows the core's
// state and forwards the user's choices; the rules live in the core. Main thread only.

#include "platform/prompt.h"
#include "platform/ui/qt_prompt.h"
#include "settings/configuration.h"
#include "units/conversion.h"

#include <QMainWindow>
#include <deque>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QProgressBar;

namespace zorv {
class ConversionRunner;
}

namespace zorv {

// 1 idle, 2/3 oscilloscope shown, 4/5 single-unit recording, 6 raw recording,
// 7 tracker display shown, 8 evoked-potential recording.
enum class MainMode { Idle = 1, UnitScope = 2, FieldScope = 3, UnitRecording = 4, UnitRecording2 = 5,
                      RawRecording = 6, TrackerShown = 7, EvokedRecording = 8 };

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // prompt: where questions go; the window's own message boxes when null.
    explicit TMainForm(SettingsSession& settings, Prompt* prompt = nullptr, QWidget* parent = nullptr);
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

    void OpensystemsetupClick();
    void SavesystemsetupClick();
    void SavesystemsetupasClick();
    void Options1Click();
    void FileExit();
    void ConvertdatafileformatClick();

signals:
    // Emitted after a setup was opened, with the palette it names.
    void setupOpened(const QString& palettePath);
    // Emitted when the last queued conversion has ended.
    void conversionsDone();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QAction* addItem(QMenu* menu, const QString& caption, const QString& objectName, void (TMainForm::*slot)());
    // Asks for the new name of a raw recording and queues its save; false when cancelled.
    bool saveRawRecording(const std::string& base);
    void queueConversion(const std::string& base, const std::string& destination);
    void startNextConversion();
    void conversionFinished(const ConversionOutcome& outcome);

    SettingsSession& settings_;
    std::unique_ptr<QtPrompt> ownPrompt_;
    Prompt* prompt_;
    MainMode mode_ = MainMode::Idle;
    bool shownOnce_ = false;
    QLabel* statusLine_;
    QFrame* messagePanel_;
    QLabel* messageText_;
    QProgressBar* progress_;
    ConversionRunner* runner_;
    std::deque<ConversionRequest> jobs_;
    bool batchSuffixNote_ = false;
};

inline constexpr const char* kDefaultPanelText = "Initializing zorvUSB hardware, please wait...";

}  // namespace zorv
