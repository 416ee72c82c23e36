/*
 * Moves stimulator settings between the flat SystemSetup fields and the StimOptions and
 * StimProtocol types. The setup's phase arrays are indexed 1 to 5 with slot 0 unused, so phase k-1
 * of a protocol maps to slot k.
 */
#include "settings/stim_settings.h"

#include "settings/stim_lines.h"

namespace zorv {

StimOptions StimOptionsOf(const SystemSetup& s) {
    StimOptions o;
    o.biphasic = s.biphasic == 1;
    o.scopeTrigger = s.scopestimtrig;
    o.useDac = s.use_dacstim == 1;
    o.startDelaySeconds = s.stim_start_delay;
    o.singlePulseWidthUs = s.single_pulse_width;
    o.singlePulseAmpUa = s.single_pulse_amp;
    return o;
}

StimProtocol ActiveProtocol(const SystemSetup& s) {
    StimProtocol p;
    for (std::size_t k = 1; k <= 5; ++k)
        p.phases[k - 1] = {s.stim_patternmask[k], s.stim_patterntimes[k], s.stim_patternnames[k]};
    return p;
}

void SetActiveProtocol(SystemSetup& s, const StimProtocol& p) {
    for (std::size_t k = 1; k <= 5; ++k) {
        const ProtocolPhase& ph = p.phases[k - 1];
        s.stim_patternmask[k] = ph.mask;
        s.stim_patterntimes[k] = ph.time;
        // Names pass through CleanEntryName, so what is stored matches what a setup file reads
        // back.
        s.stim_patternnames[k] = CleanEntryName(ph.patternName);
    }
}

}  // namespace zorv
