#pragma once
// A popup menu shown from a MenuModel. It reports the id of the entry chosen and nothing
// else: leaving the menu without a choice reports nothing. Main thread only.

#include "platform/menu_model.h"

#include <QMenu>
#include <functional>

namespace zorv {

class PopupMenu : public QMenu {
    Q_OBJECT
public:
    PopupMenu(const MenuModel& model, QWidget* parent = nullptr);

    // Opens the menu at a global position without waiting; `chosen` gets the id of the
    // entry the user picks.
    void Open(const QPoint& globalPos, std::function<void(int id)> chosen);
    // The item reporting `id`, in this menu or a submenu; null when none does.
    QAction* Item(int id) const;

private:
    void Fill(QMenu& menu, const MenuModel& model);

    std::function<void(int)> chosen_;
};

}  // namespace zorv
