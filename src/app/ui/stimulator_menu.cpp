/*
 * Builds a menu whose actions mirror StimulatorCommands::Menu(): separator entries become
 * separators, and each other entry becomes an action named after it that runs its command by id.
 * Check marks are re-read from Menu() before the menu opens and again after each command runs.
 */
#include "app/ui/stimulator_menu.h"

#include "platform/ui/qt_prompt.h"
#include "station/station.h"

namespace zorv {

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
        // Actions are found by object name; a checkable entry with no matching action is skipped.
        if (auto* a = findChild<QAction*>(QString::fromStdString(e.name))) a->setChecked(e.checked);
    }
}

}  // namespace zorv
