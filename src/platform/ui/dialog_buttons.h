#pragma once
// The OK, Cancel and Help row every dialog of the program ends with. Help and F1 open the
// dialog's help topic (platform/ui/help.h). Main thread only.

#include "platform/ui/help.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace zorv {

struct DialogButtons {
    QHBoxLayout* row;
    QPushButton* ok;      // objectName "OkButton", the default button
    QPushButton* cancel;  // "CancelButton"
};

// helpTopic: the topic Help and F1 open; SetHelpTopic changes it later.
inline DialogButtons MakeDialogButtons(QWidget* owner, int helpTopic) {
    auto* ok = new QPushButton("OK", owner);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", owner);
    cancel->setObjectName("CancelButton");
    auto* help = new QPushButton("Help", owner);
    help->setObjectName("HelpButton");
    help->setAutoDefault(false);
    AddHelpKey(owner, helpTopic);
    QObject::connect(help, &QPushButton::clicked, owner, [owner] { ShowHelp(HelpTopicOf(owner)); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    return {row, ok, cancel};
}

}  // namespace zorv
