#pragma once
// What both recording windows share: they are the user's handle on the running trial.
// Esc ends it (and asks about the rest of a series), closing the window ends it the same
// way, and every other key is logged with the trial time. A window of a trial under a
// control script also shows what the script prints. Main thread only.

#include "recording/recording_control.h"
#include "script/script_host.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace zorv {

class RecordingWindow : public QWidget {
public:
    RecordingWindow(RecordingControl& control, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), control_(control) {
        // The script's prints are taken on a timer of their own: a script prints whether
        // the trial's thread posts or not, and a script that prints faster than the screen
        // can follow waits for it rather than the other way round.
        scriptTimer_.setInterval(40);
        QObject::connect(&scriptTimer_, &QTimer::timeout, this, [this] { takeScriptOutput(); });
    }

    // Where the script of the trial prints (the window takes it while it shows a script).
    void SetScriptConsole(script::ScriptConsole* console) { scriptConsole_ = console; }

protected:
    void ShowScriptOutput(bool on) {
        if (on) scriptTimer_.start();
        else scriptTimer_.stop();
    }
    virtual void ShowScriptItems(const std::vector<script::ConsoleItem>&) {}

    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) control_.KeyPressed(27);
        else if (!e->text().isEmpty()) control_.KeyPressed(e->text().at(0).toLatin1());
        else QWidget::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (control_.Recording()) control_.AbortRecording();
        e->accept();
    }
    void hideEvent(QHideEvent* e) override {
        scriptTimer_.stop();
        QWidget::hideEvent(e);
    }

    RecordingControl& control_;

private:
    void takeScriptOutput() {
        if (!scriptConsole_) return;
        const auto items = scriptConsole_->TakeAll();
        if (!items.empty()) ShowScriptItems(items);
    }

    script::ScriptConsole* scriptConsole_ = nullptr;
    QTimer scriptTimer_;
};

}  // namespace zorv
