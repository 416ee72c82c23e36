/*
 * Wraps the mode, filter and reference menu models in PopupMenu windows, each created with the
 * caller's parent and given a fixed object name.
 */
#include "channels/ui/channel_popups.h"

namespace zorv {

namespace {
// Returns the same menu, so creation and naming fit in one expression.
PopupMenu* Named(PopupMenu* menu, const char* name) {
    menu->setObjectName(name);
    return menu;
}
}  // namespace

PopupMenu* MakeModePopup(QWidget* parent) { return Named(new PopupMenu(ModePopup(), parent), "ModePopup"); }

PopupMenu* MakeFilterPopup(int notchFrequency, QWidget* parent) {
    return Named(new PopupMenu(FilterPopup(notchFrequency), parent), "FilterPopup");
}

PopupMenu* MakeRefPopup(const SystemSetup& s, ReferenceHalf half, std::optional<int> checkedBus, QWidget* parent) {
    return Named(new PopupMenu(RefPopup(s, half, checkedBus), parent), "RefPopup");
}

}  // namespace zorv
