/*
 * Builds a QMenu tree from a MenuModel and turns a triggered entry at any depth into one call of
 * the callback given to Open. Each entry's id is stored as action data, which Item searches to
 * find the entry again.
 */
#include "platform/ui/popup_menu.h"

#include "platform/ui/qt_prompt.h"

#include <QActionGroup>

namespace zorv {

PopupMenu::PopupMenu(const MenuModel& model, QWidget* parent) : QMenu(parent) { Fill(*this, model); }

void PopupMenu::Fill(QMenu& menu, const MenuModel& model) {
    // One exclusive group per menu level, created only when that level has a radio entry; radio
    // entries in a submenu form a set of their own.
    QActionGroup* radios = nullptr;
    for (const MenuEntry& e : model) {
        switch (e.kind) {
        case MenuEntry::Kind::Separator:
            menu.addSeparator();
            break;
        case MenuEntry::Kind::Submenu:
            Fill(*menu.addMenu(FromProgramText(e.text)), e.items);
            break;
        case MenuEntry::Kind::Action: {
            QAction* a = menu.addAction(FromProgramText(e.text));
            a->setData(e.id);
            if (!e.name.empty()) a->setObjectName(QString::fromStdString(e.name));
            // A checked plain entry is made checkable too, so that its mark is shown.
            if (e.checked || e.radio || e.checkable) {
                a->setCheckable(true);
                a->setChecked(e.checked);
            }
            if (e.radio) {
                if (!radios) radios = new QActionGroup(&menu);
                radios->addAction(a);
            }
            const int id = e.id;
            connect(a, &QAction::triggered, this, [this, id] {
                // Until Open sets a callback, choosing an entry does nothing.
                if (chosen_) chosen_(id);
            });
            break;
        }
        }
    }
}

void PopupMenu::Open(const QPoint& globalPos, std::function<void(int)> chosen) {
    chosen_ = std::move(chosen);
    popup(globalPos);
}

QAction* PopupMenu::Item(int id) const {
    // findChildren searches recursively and so reaches submenu actions; submenu titles, separators
    // and actions without data are skipped.
    for (QAction* a : findChildren<QAction*>()) {
        if (!a->menu() && !a->isSeparator() && a->data().isValid() && a->data().toInt() == id) return a;
    }
    return nullptr;
}

}  // namespace zorv
