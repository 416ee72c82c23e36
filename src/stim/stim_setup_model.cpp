/*
 * Moves the stimulation setup between the stored system setup and the dialog's values. Show turns
 * the stored numbers into what the dialog displays, and Ok parses them back, stores them and saves
 * the setup straight away.
 */
#include "stim/stim_setup_model.h"

#include "settings/setup_file.h"
#include "stim/stim_fields.h"

#include <algorithm>

namespace zorv {

std::uint16_t StartDelayOfText(const std::string& text) {
    // Clamped before the cast, so the result always fits 16 bits: "-5" is stored as 0 and "70000"
    // as 2147.
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(ParseTolerantInteger(text), 0, kMaxStartDelaySeconds));
}

StimSetupValues StimSetupModel::Show() const {
    const SystemSetup& s = ctx_.setup;
    StimSetupValues v;
    v.startDelay = std::to_string(s.stim_start_delay);
    v.biphasic = s.biphasic == 1;
    v.trigger = s.scopestimtrig <= 2 ? s.scopestimtrig : -1;
    return v;
}

void StimSetupModel::Ok(const StimSetupValues& v) {
    SystemSetup& s = ctx_.setup;
    s.stim_start_delay = StartDelayOfText(v.startDelay);
    s.biphasic = v.biphasic ? 1 : 0;
    // Any other value, including -1 when no button is checked, is stored as 2.
    s.scopestimtrig = v.trigger == 0 ? 0 : v.trigger == 1 ? 1 : 2;
    SaveLastSetup(ctx_);
}

}  // namespace zorv
