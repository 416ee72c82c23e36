#pragma once
// Trecmenu: the recording setup dialog, in its unit and raw layouts. A thin window over
// RecordingSetupModel: the controls hold a copy of the values until OK. Main thread only.

#include "platform/prompt.h"
#include "recording/recording_setup_model.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace zorv {

class Trecmenu : public QDialog {
    Q_OBJECT
public:
    Trecmenu(SetupContext& ctx, bool zorvTrackInstalled, Prompt& prompt, QWidget* parent = nullptr);

    // Shows the pages of the layout and its caption; the next show loads the setup.
    void SetLayout(RecordingLayout layout);
    int HelpContext() const { return helpContext_; }
    // Whatever closed the dialog, it goes back to the unit layout.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void Load(const RecordingSetupValues& v);
    RecordingSetupValues Collect() const;
    void TetrodeListClick();
    void UpdateLabels();
    void OkButtonClick();

    RecordingSetupModel model_;
    Prompt& prompt_;
    int helpContext_ = 4000;
    QTabWidget* pages_;

    // General
    QLineEdit *experimenter_, *comment_, *prefix_, *scriptName_;
    QRadioButton *singleTrial_, *automaticTrial_;
    QSpinBox *timeText_, *timeText2_, *numberTrials_, *remoteChan_, *remoteStopChan_;
    QCheckBox *autoPrompt_, *remote_, *remoteStop_, *endBeep_, *useScript_;
    // Electrodes
    QListWidget *tetrodes_, *stereotrodes_, *monotrodes_;
    // EEG
    QCheckBox *save1_, *null1_, *saveEgf_;
    QSpinBox *eeg1_, *eegDisplay_;
    QTableWidget* eegList_;
    // Tracker
    QCheckBox *recordTracker_, *trackerSer_, *showTracker_, *posFromZorvTrack_;
    QSpinBox *lights0_, *lights1_;
    std::array<QRadioButton*, 4> serialCol_{};
    // Video
    QCheckBox *recordVideo_, *generateSync_;
    QComboBox* imageRate_;
    // Inputs
    QCheckBox *extRecord_, *stimSer_, *recSer_;
    // Artefact rejection
    QCheckBox *reject_, *saveReject_;
    QSpinBox *rejectStart_, *rejectTail_, *rejectUpper_, *rejectLower_;
    // Post-processing
    QCheckBox* postProc_;
    QLineEdit *postProcName_, *postProcParams_;
    // Mosk mode
    QCheckBox* spike2ms_;
    QComboBox* dioTimebase_;
    QSpinBox *moskLockout_, *pretrigger_;
    QLabel *moskLockoutLabel_, *pretriggerLabel_;
    // BPF mode
    QCheckBox *bpfRecord_, *bpfRecInput1Sync_, *bpfInsight_;
    QSpinBox *bpfSpikeLength_, *bpfLockout_, *bpfEeg1_, *bpfInputSync1_;
    QLabel* bpfLockoutLabel_;
    QTableWidget* bpfEegList_;
    std::array<QCheckBox*, 3> bpfRecIn_{};
    std::array<QSpinBox*, 3> bpfInputBit_{}, bpfInputEeg_{};
    QDoubleSpinBox* bpfCalAdjust_;
    QComboBox* bpfCalAdjustMode_;
    // Raw mode
    QComboBox *rawSampleRate_, *rawScopeMode_;
    QLabel* rateWarning_;
    QCheckBox *rawRename_, *rawScope_;
};

}  // namespace zorv
