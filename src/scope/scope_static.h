#pragma once
// The parts of the oscilloscope's picture that change only with the settings: the time
// axes, the label column of each slot and the status bar's frames and fields (time base,
// group, trigger). Redrawn after each command; the traces are left as they are.

#include "scope/scope_layout.h"
#include "scope/scope_surface.h"
#include "settings/system_setup.h"

#include <string>

namespace zorv {

// What the scope shows besides the settings.
struct ScopeShown {
    ScopeKind kind = ScopeKind::SingleUnit;
    TriggerSource source = TriggerSource::Auto;
    bool triggerLock = false;
    int triggerChannel = -1;       // the channel the unit triggers on, or -1
    bool reducedModel = false;
    bool stimulatorRunning = false;
    std::array<bool, kScopeSlots> selected{};  // the selected slot, or every slot of a multiple selection
};

// The full-scale text of a slot's label column ("+150µV", "+1.5mV", "+15mV"): half a band
// is the converter's full scale at the electrode, which overlap stretches two or four times.
std::string FullScaleText(std::int64_t gain, int overlap, ScopeKind kind, bool reducedModel);
// "Ch 09", "Ch 12", "Ch --", with " (LOCKED)".
std::string TriggerSourceText(TriggerSource source, int triggerChannel, bool locked);

void DrawGrid(ScopeSurface& surface, ScopeKind kind, int overlap);
void DrawSlotLabels(ScopeSurface& surface, ScopeTextPainter& text, const SystemSetup& s, const ScopeShown& shown);
// The left half of the status bar: menu button, time base, group and trigger fields.
void DrawScopeStatus(ScopeSurface& surface, ScopeTextPainter& text, const SystemSetup& s, const ScopeShown& shown);
// The frames of the channel field (its texts are the channel settings').
void DrawChannelFieldFrames(ScopeSurface& surface);

}  // namespace zorv
