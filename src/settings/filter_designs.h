#pragma once
// The two default filter designs (hardware filter selections 2 and 3) made by the IIR
// designer whenever the settings change them, kept for the hardware filter programming.
// Main thread only.

#include "dsp/iir_designer.h"
#include "settings/setup_context.h"

namespace zorv {

// The designer's request for one default design of the setup at a given sample rate:
// order 3 for bandpass and bandstop, 6 for lowpass and highpass.
FilterDesignRequest DefaultFilterRequest(const SystemSetup& s, DefaultDesign which, double sampleRate);

class StoredFilterDesigns final : public FilterDesigner {
public:
    void DesignDefault(DefaultDesign which, const FilterDesignRequest& request) override;

    const FilterDesign& design(DefaultDesign which) const { return designs_[index(which)]; }
    const FilterDesignRequest& request(DefaultDesign which) const { return requests_[index(which)]; }
    bool designed(DefaultDesign which) const { return done_[index(which)]; }

private:
    static std::size_t index(DefaultDesign w) { return w == DefaultDesign::Highpass ? 0 : 1; }
    FilterDesign designs_[2];
    FilterDesignRequest requests_[2];
    bool done_[2] = {false, false};
};

}  // namespace zorv
