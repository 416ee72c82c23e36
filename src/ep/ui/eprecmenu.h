#pragma once
// Teprecmenu: the evoked-potential set-up dialog (pages General, Trigger, Times, Default
// cursors, Tracker), thin over EpSetupModel. Main thread only.

#include "ep/ep_setup_model.h"
#include "platform/prompt.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace zorv {

class Teprecmenu : public QDialog {
    Q_OBJECT
public:
    // prompt: where a refused value is reported.
    Teprecmenu(SetupContext& ctx, Prompt& prompt, QWidget* parent = nullptr);
    // The cursor page alone on a working copy of `cursors` (a playback's), checked for sweeps
    // of periodMs: OK leaves the result in cursors() and stores nothing in the settings.
    Teprecmenu(SetupContext& ctx, Prompt& prompt, const EpCursorSet& cursors, double periodMs,
               QWidget* parent = nullptr);
    void ShowPage(int page);
    const EpCursorSet& cursors() const { return cursors_; }

protected:
    void accept() override;

private:
    void build(const EpSetupValues& v);
    EpSetupValues values() const;
    QLineEdit* edit(QWidget* page, const char* name, const QString& label, const std::string& value, int row);
    QRadioButton* radio(QWidget* page, const char* name, const QString& text, bool checked, int row);

    EpSetupModel model_;
    Prompt& prompt_;
    std::optional<double> cursorsOnlyMs_;  // the sweep period of a cursor-only page
    EpCursorSet cursors_;
    QTabWidget* tabs_ = nullptr;
    QLineEdit *subject_, *trial_, *experimenter_, *comment_, *extInput_, *waveform_, *preTrig_, *deadzone_, *saTime_,
        *levStart_, *levEnd_, *latStart_, *latEnd_, *spikeStart_, *spikeEnd_, *respEnd_, *imageRate_;
    QRadioButton *stimTrig_, *extTrig_, *pulseTrig_, *trainTrig_, *burstTrig_, *rising_, *falling_, *saPretrig_,
        *saOffset_, *levSlope_, *latSlope_, *manSpike_, *autoSpike_;
    QCheckBox *recordTracker_, *showTracker_, *zorvTrack_, *recordVideo_, *generateSync_;
    QComboBox* colour_;
};

}  // namespace zorv
