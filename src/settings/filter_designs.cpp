/*
 * Builds designer requests from the setup's default highpass or lowpass fields, and keeps one
 * design per kind. A kind is redesigned only when its request differs from the one it was last
 * designed with.
 */
#include "settings/filter_designs.h"

namespace zorv {

FilterDesignRequest DefaultFilterRequest(const SystemSetup& s, DefaultDesign which, double sampleRate) {
    const bool hp = which == DefaultDesign::Highpass;
    return hp ? ProgramDesignRequest(s.default_filtresp_hp, s.default_filtkind_hp, s.default_filtfreq1_hp,
                                     s.default_filtfreq2_hp, s.default_filtripple_hp, sampleRate)
              : ProgramDesignRequest(s.default_filtresp_lp, s.default_filtkind_lp, s.default_filtfreq1_lp,
                                     s.default_filtfreq2_lp, s.default_filtripple_lp, sampleRate);
}

void StoredFilterDesigns::DesignDefault(DefaultDesign which, const FilterDesignRequest& request) {
    const std::size_t i = index(which);
    // An equal request for a kind already designed skips rerunning the IIR design.
    if (done_[i] && requests_[i] == request) return;
    designs_[i] = designIirFilter(request);
    requests_[i] = request;
    done_[i] = true;
}

}  // namespace zorv
