#pragma once
// The stimulator's view of the setup: its general options taken by value and the active
// protocol, which the setup keeps as five numbered keys of each kind.

#include "settings/system_setup.h"
#include "settings/stim_types.h"

namespace zorv {

StimOptions StimOptionsOf(const SystemSetup& s);

// The five phases of stim_patternmask_k, stim_patterntimes_k and stim_patternnames_k;
// the active protocol has no name.
StimProtocol ActiveProtocol(const SystemSetup& s);
// Stores the phases (the name is not kept), phase names as a setup file reads them back.
void SetActiveProtocol(SystemSetup& s, const StimProtocol& p);

}  // namespace zorv
