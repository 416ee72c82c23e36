#pragma once
// What both recording windows share: they are the user's handle on the running trial.
// Esc ends it (and asks about the rest of a series), closing the window ends it the same
// way, and every other key is logged with the trial time. Main thread only.

#include "recording/recording_control.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

namespace zorv {

class RecordingWindow : public QWidget {
public:
    RecordingWindow(RecordingControl& control, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), control_(control) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) control_.KeyPressed(27);
        else if (!e->text().isEmpty()) control_.KeyPressed(e->text().at(0).toLatin1());
        else QWidget::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (control_.Recording()) control_.AbortRecording();
        e->accept();
    }

    RecordingControl& control_;
};

}  // namespace zorv
