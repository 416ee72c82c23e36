#pragma once
// What the two reference selection dialogs do, without the window: the eight buses of
// channels 1..64 (ref) or of channels 65..128 (ref128), the input each box offers, which
// item each box shows, and which buses OK changes. Main thread only.

#include "channels/channel_edits.h"
#include "settings/channel_changes.h"
#include "settings/system_setup.h"

#include <array>
#include <string>
#include <vector>

namespace zorv {

// The dialog a channel group opens: groups 9..16 the one for channels 65..128.
inline ReferenceHalf RefSelectFormFor(int chanGroup) { return HalfOfGroup(chanGroup); }

// The items of every box: 0 "<not connected>", then the 64 inputs of the half by caption.
std::vector<std::string> RefSelectItems(ReferenceHalf half);
// "Reference 1:" .. "Reference 8:", or "Reference 9:" .. "Reference 16:".
std::array<std::string, kReferenceBuses> RefSelectLabels(ReferenceHalf half);
// The window caption; the first dialog says which channels it serves when the unit runs
// 128 channels.
std::string RefSelectCaption(ReferenceHalf half, bool mode128channels);

// FormShow: the item each box shows, from the stored input of its bus plus one; a stored
// value that names no input of the half shows as not connected.
std::array<int, kReferenceBuses> RefSelectItemsShown(const SystemSetup& s, ReferenceHalf half);

// OkButtonClick: the buses whose box no longer shows what FormShow showed, with their new
// input, in bus order. The caller connects each with the bus programming of the half;
// buses left alone send nothing.
std::vector<BusChange> RefSelectChanges(const SystemSetup& s, ReferenceHalf half,
                                        const std::array<int, kReferenceBuses>& selected);

inline constexpr const char* kReconfiguringReferencesText = "Reconfiguring references:";

}  // namespace zorv
