#include "app/ui/stimulator_menu.h"

#include "platform/ui/qt_prompt.h"
#include "station/station.h"
#include "stim/ui/stim_description_dialog.h"
#include "stim/ui/stim_pattern_dialog.h"
#include "stim/ui/stim_protocol_dialog.h"
#include "stim/ui/stim_setup_dialog.h"

namespace zorv {

bool QtStimulatorFrontEnd::ConfirmDescription(const std::string& description) {
    TStimPattDescripDialog dlg(owner_);
    return dlg.Confirm(description);
}

void QtStimulatorFrontEnd::RunSetupDialog() {
    TStimsetup dlg(station_.ctx(), owner_);
    dlg.exec();
}

void QtStimulatorFrontEnd::RunPatternDialog() {
    TStimPatternDialog dlg(station_.ctx(), prompt_, *this, owner_);
    dlg.exec();
}

void QtStimulatorFrontEnd::RunProtocolDialog() {
    TStimProtocolDialog dlg(station_.ctx(), prompt_, owner_);
    dlg.exec();
}

StimulatorMenu::StimulatorMenu(StimulatorCommands& commands, QWidget* parent)
    : QMenu(QString::fromLatin1(kStimulatorMenuCaption), parent), commands_(commands) {
    setObjectName("Stimulator1");
    for (const MenuEntry& e : commands_.Menu()) {
        if (e.kind == MenuEntry::Kind::Separator) {
            addSeparator();
            continue;
        }
        QAction* a = addAction(FromProgramText(e.text));
        a->setObjectName(QString::fromStdString(e.name));
        a->setCheckable(e.checkable);
        a->setChecked(e.checked);
        const auto id = static_cast<StimulatorItem>(e.id);
        connect(a, &QAction::triggered, this, [this, id] {
            commands_.Run(id);
            Refresh();
        });
    }
    connect(this, &QMenu::aboutToShow, this, &StimulatorMenu::Refresh);
}

void StimulatorMenu::Refresh() {
    for (const MenuEntry& e : commands_.Menu()) {
        if (!e.checkable) continue;
        if (auto* a = findChild<QAction*>(QString::fromStdString(e.name))) a->setChecked(e.checked);
    }
}

}  // namespace zorv
