#pragma once
// The Help menu's own dialogs: the program-update settings (TUpdatesSetup) and the About
// box (TAboutBox). Main thread only.

#include <QDialog>

class QCheckBox;

namespace zorv {

struct SystemSetup;

// Updates of the program come from the system's package manager; the one setting here is
// whether the program looks for them at start-up ("checkUpdates").
class TUpdatesSetup : public QDialog {
    Q_OBJECT
public:
    TUpdatesSetup(SystemSetup& setup, QWidget* parent = nullptr);

private:
    void OkButtonClick();

    SystemSetup& setup_;
    QCheckBox* check_;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace zorv
