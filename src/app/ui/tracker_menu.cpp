/*
 * Holds the tracker's window layer. QtTrackerFrontEnd makes the set-up dialog once, in its
 * constructor, and reuses it for every RunSetupDialog call. It also shows the tracker display,
 * either directly or over a tracker connection from the companion connector. TrackerMenu turns
 * TrackerCommands::Menu() into actions that run each item by id, with F8 for the display and
 * Shift+F8 for set-up.
 */
#include "app/ui/tracker_menu.h"

#include "platform/ui/qt_prompt.h"
#include "tracker/ui/tracker_display.h"
#include "tracker/ui/tracker_setup_dialog.h"

namespace zorv {

QtTrackerFrontEnd::QtTrackerFrontEnd(SetupContext& ctx, TrackerPort& port, TTrackerDisplay& display, QWidget* parent)
    : ctx_(ctx), dialog_(new TTrackerSetupDialog(ctx, port, parent)), display_(display) {}

bool QtTrackerFrontEnd::RunSetupDialog(TrackerPage page) { return dialog_->Run(page); }

void QtTrackerFrontEnd::ShowTrackerDisplay() {
    display_.show();
    display_.raise();
    // The callback is optional; without one, showing the display is the whole job.
    if (shown) shown();
}

bool QtTrackerFrontEnd::ShowCompanionDisplay() {
    // Each of three steps can fail: no connector, no tracker client, or no start from
    // OpenCompanionDisplay. Each failure returns false before the display is touched.
    if (!companions) return false;
    auto client = companions->ConnectTracker();
    if (!client) return false;
    const auto start = OpenCompanionDisplay(*client, ctx_.setup);
    if (!start) return false;
    // The client is moved into the poll object, so from here the display's poll owns the
    // connection.
    display_.ShowCompanion(*start, std::make_unique<CompanionPositionPoll>(std::move(client)));
    display_.raise();
    if (shown) shown();
    return true;
}

TrackerMenu::TrackerMenu(TrackerCommands& commands, QWidget* parent)
    : QMenu(QString::fromLatin1(kTrackerMenuCaption), parent), commands_(commands) {
    setObjectName("Tracker1");
    for (const MenuEntry& e : commands_.Menu()) {
        QAction* a = addAction(FromProgramText(e.text));
        a->setObjectName(QString::fromStdString(e.name));
        const auto id = static_cast<TrackerItem>(e.id);
        if (id == TrackerItem::Display) a->setShortcut(QKeySequence(Qt::Key_F8));
        if (id == TrackerItem::Setup) a->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
        connect(a, &QAction::triggered, this, [this, id] { commands_.Run(id); });
    }
}

}  // namespace zorv
