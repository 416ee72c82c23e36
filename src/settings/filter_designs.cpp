#include "settings/filter_designs.h"

namespace zorv {

FilterDesignRequest ToDesignRequest(const FilterDesignSpec& spec) {
    FilterDesignRequest r;
    r.response = spec.response;
    r.kind = spec.kind;
    r.freq1 = spec.freq1;
    r.freq2 = spec.freq2;
    r.rippleDb = spec.ripple;
    r.sampleRate = spec.sampleRate;
    r.order = spec.order;
    return r;
}

FilterDesignRequest DefaultFilterRequest(const SystemSetup& s, DefaultDesign which, double sampleRate) {
    const bool hp = which == DefaultDesign::Highpass;
    FilterDesignRequest r;
    r.response = hp ? s.default_filtresp_hp : s.default_filtresp_lp;
    r.kind = hp ? s.default_filtkind_hp : s.default_filtkind_lp;
    r.freq1 = hp ? s.default_filtfreq1_hp : s.default_filtfreq1_lp;
    r.freq2 = hp ? s.default_filtfreq2_hp : s.default_filtfreq2_lp;
    r.rippleDb = hp ? s.default_filtripple_hp : s.default_filtripple_lp;
    r.sampleRate = sampleRate;
    r.order = DesignOrderFor(r.response);
    return r;
}

void StoredFilterDesigns::DesignDefault(DefaultDesign which, const FilterDesignSpec& spec) {
    const std::size_t i = index(which);
    if (done_[i] && specs_[i] == spec) return;
    designs_[i] = designIirFilter(ToDesignRequest(spec));
    specs_[i] = spec;
    done_[i] = true;
}

}  // namespace zorv
