#pragma once
// TRecordStatusForm: the raw recording's window. Shows what the acquisition thread
// publishes, and is the user's handle to stop the trial (Abort, Esc, closing it); keys
// are logged. A thin view over RecordingControl. Main thread only.

#include "recording/ui/recording_window.h"
#include "recording/ui/script_text_area.h"
#include "recording/recording_control.h"

#include <QWidget>
#include <chrono>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zorv {
class HealthStrip;
}

namespace zorv {

class TRecordStatusForm : public RecordingWindow {
    Q_OBJECT
public:
    TRecordStatusForm(RecordingControl& control, TComponentUSB& usb, QWidget* parent = nullptr);

    // Message 1030: redraws from the thread's counters, then tells it it may post again.
    void OnUpdateScriptDisplay();
    void AbortRecordingClick();
    // With `script`, the window grows to show what the trial's control script prints.
    void Open(const QString& caption, bool script = false);

protected:
    void showEvent(QShowEvent* e) override;
    void ShowScriptItems(const std::vector<script::ConsoleItem>& items) override;

private:
    TComponentUSB& usb_;
    QLabel* recording_;
    QLabel* bytes_;
    QLabel* rate_;
    QLabel* time_;
    QProgressBar* progress_;
    HealthStrip* health_;
    QLabel* scriptLabel_;
    QWidget* scriptWindow_;
    QImage scriptImage_{511, 384, QImage::Format_ARGB32};
    ScriptTextArea script_{scriptImage_, QRect(1, 1, 509, 382)};
    double bytesPerSecond_ = 6912000.0;
    std::int64_t shownSeconds_ = -1;
    std::uint64_t lastBytes_ = 0;
    std::chrono::steady_clock::time_point lastUpdate_;
};

}  // namespace zorv
