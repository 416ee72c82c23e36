#pragma once
// TUnitRecordingForm: the single-unit recording window. Spikes of every recorded
// channel, the displayed EEG, the cumulative positions, the trial time and its progress,
// drawn on one 1024 x 768 surface from what the recording thread hands over. It is the
// user's handle to end the trial (Esc, closing it); other keys are logged. A thin view
// over RecordingControl. Main thread only.

#include "display/palette.h"
#include "recording/ui/recording_window.h"
#include "recording/ui/script_text_area.h"
#include "recording/recording_control.h"
#include "units/unit_display_data.h"

#include <QImage>
#include <QWidget>
#include <functional>

namespace zorv {

class SpikeDisplay;
class HealthStrip;

class TUnitRecordingForm : public RecordingWindow {
    Q_OBJECT
public:
    TUnitRecordingForm(RecordingControl& control, UnitDisplayData& handover, QWidget* parent = nullptr);

    // Shows the window for a trial of `packets` packets, laid out from the settings;
    // with `script`, what the trial's control script prints shows in the text area.
    void Open(const QString& caption, bool bpfMode, std::uint64_t packets, int triggerChannel, bool script = false);
    // Message 1026.
    void OnUpdateSpikeDisplay();
    const QImage& surface() const { return image_; }

    // A click on a channel's box picks it as the trigger channel (sent to the unit).
    std::function<void(int channel)> onTriggerChannel;

protected:
    void ShowScriptItems(const std::vector<script::ConsoleItem>& items) override;

private:
    friend class SpikeDisplay;
    void FormShow();
    void SpikeDisplayMouseDown(QPoint p);
    void text(int x, int y, const QString& s, int colour, int sizeCode);
    void line(int x1, int y1, int x2, int y2, int colour);
    void frame(int x1, int y1, int x2, int y2, int colour);
    void erase(int x1, int y1, int x2, int y2);
    void drawBox(int channel, int colour);

    UnitDisplayData& data_;
    SpikeDisplay* display_;
    HealthStrip* health_;
    QImage image_;
    ScriptTextArea script_{image_, QRect(1, 385, 509, 382)};
    bool bpf_ = false;
    bool sixteen_ = false;
    std::uint64_t packets_ = 0;
    int drawnProgress_ = 732;
    std::uint64_t progressStep_ = 1;
    std::uint32_t shownSeconds_ = 0;
    int eegIndex_ = 0;
    int eegLast_ = 0;
    int triggerChannel_ = -1;
    QPoint origin_;  // of the position plot
    std::array<QRect, 64> boxes_{};
};

}  // namespace zorv
