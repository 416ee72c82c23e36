/*
 * A label refreshed once a second while shown. Each show builds a new HealthMonitor for the
 * dataset's folder. Each refresh samples the acquisition status, appends the warnings
 * HealthWarnings returns to a list that is cleared only on the next show, and colours the text by
 * level.
 */
#include "recording/ui/health_strip.h"

#include <algorithm>
#include <filesystem>

namespace zorv {

HealthStrip::HealthStrip(RecordingControl& control, QWidget* parent) : QLabel(parent), control_(control) {
    setObjectName("Health");
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(4, 2, 4, 2);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &HealthStrip::Refresh);
}

void HealthStrip::showEvent(QShowEvent* e) {
    // Every trial starts with a fresh monitor and its warnings unsaid.
    const auto& s = control_.Settings();
    // The block is USBpackets raw packets, counted as at least one so a zero or negative setting
    // still gives a nonzero block; e.g. 4 packets give 4 × kRawPacketBytes.
    const auto blockBytes = static_cast<std::uint64_t>(std::max<std::int32_t>(1, s.setup.USBpackets)) * kRawPacketBytes;
    monitor_.emplace(std::filesystem::path(s.locations.DatasetBase).parent_path().string(), blockBytes);
    warnings_ = HealthWarnings{};
    shownWarnings_.clear();
    Refresh();
    timer_.start();
    QLabel::showEvent(e);
}

void HealthStrip::hideEvent(QHideEvent* e) {
    timer_.stop();
    QLabel::hideEvent(e);
}

void HealthStrip::Refresh() {
    if (!monitor_) return;
    const HealthFigures f = monitor_->Sample(control_.Status(), HealthMonitor::Clock::now());
    // Each warning Check returns is appended, so warnings stay listed until showEvent clears them.
    for (const std::string& w : warnings_.Check(f)) shownWarnings_ << QString::fromStdString(w);
    QString text = QString::fromStdString(HealthLine(f));
    if (!shownWarnings_.isEmpty()) text += "\n" + shownWarnings_.join("\n");
    setText(text);
    // Any listed warning forces the Bad level and bold text, whatever the current figures say.
    const HealthLevel level = shownWarnings_.isEmpty() ? WorstLevel(f) : HealthLevel::Bad;
    const char* colour = level == HealthLevel::Bad     ? (dark_ ? "#ff5050" : "#c00000")
                         : level == HealthLevel::Watch ? (dark_ ? "#ffb040" : "#a05000")
                                                       : (dark_ ? "#40d040" : "#006000");
    setStyleSheet(QString("color: %1;%2%3").arg(colour, level == HealthLevel::Bad ? " font-weight: bold;" : "",
                                                 dark_ ? " background: black;" : ""));
}

}  // namespace zorv
