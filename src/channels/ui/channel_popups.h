#pragma once
// The oscilloscope's channel menus (ModePopup, FilterPopup, RefPopup) as windows: each is
// a popup menu over the channel menu model that reports the id chosen (see
// channels/channel_edits.h for what each id means). Main thread only.

#include "channels/channel_edits.h"
#include "platform/ui/popup_menu.h"

#include <optional>

namespace zorv {

PopupMenu* MakeModePopup(QWidget* parent);
PopupMenu* MakeFilterPopup(int notchFrequency, QWidget* parent);
PopupMenu* MakeRefPopup(const SystemSetup& s, ReferenceHalf half, std::optional<int> checkedBus, QWidget* parent);

}  // namespace zorv
