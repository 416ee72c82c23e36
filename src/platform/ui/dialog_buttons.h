#pragma once
// The OK, Cancel and Help row every dialog of the program ends with. Help stays greyed
// until there are help pages. Main thread only.

#include <QHBoxLayout>
#include <QPushButton>

namespace zorv {

struct DialogButtons {
    QHBoxLayout* row;
    QPushButton* ok;      // objectName "OkButton", the default button
    QPushButton* cancel;  // "CancelButton"
};

inline DialogButtons MakeDialogButtons(QWidget* owner) {
    auto* ok = new QPushButton("OK", owner);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", owner);
    cancel->setObjectName("CancelButton");
    auto* help = new QPushButton("Help", owner);
    help->setObjectName("HelpButton");
    help->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    return {row, ok, cancel};
}

}  // namespace zorv
