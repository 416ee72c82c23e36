// Whatever a user types into the scope's prompts and the filter dialog: every answer is
// read into a value in range or refused, and a design the dialog accepts gives finite
// coefficients.
#include "channels/channel_edits.h"
#include "channels/filter_setup_model.h"
#include "device/channel_program.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    if (size < 2) return 0;
    const int group = 1 + data[0] % 17;
    const int channel = data[1] % 128;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    if (auto n = ParsePromptNumber(text, -100, 100); n && (*n < -100 || *n > 100)) std::abort();
    if (auto r = ParsePromptReal(text); r && !std::isfinite(*r)) std::abort();
    if (auto in = ParseInputName(text); in && (*in < 0 || *in > 127)) std::abort();
    if (auto g = ParseGain(text); g && (*g < 100 || *g > 100000 || *g % 100 != 0)) std::abort();
    if (auto c = ParseSlotChannel(text, group); c && (*c < -1 || *c > 127)) std::abort();
    if (auto in = ParseSignalInput(text, channel); in && *in / 4 != channel / 4) std::abort();  // its own tetrode
    if (auto r = ParseReferenceInput(text, group); r && (*r < 0 || *r > 63)) std::abort();
    if (auto name = ParseName(text); name && name->size() > 4) std::abort();

    // The same text in each field of the filter dialog, at each DSP clock.
    for (double rate : {6000.0, 12000.0, 24000.0, 48000.0}) {
        FilterSetupFields f;
        f.response = data[0] % 4;
        f.kind = data[1] % 3;
        const std::size_t cut = text.size() / 3;
        f.frequency1 = std::string(text.substr(0, cut));
        f.frequency2 = std::string(text.substr(cut, cut));
        f.ripple = std::string(text.substr(2 * cut));
        if (CheckFilterSetup(f, rate)) continue;
        const StoredFilterDesign d = DesignFromFields(f, StoredFilterDesign{});
        const CoefficientSet set = BuildCoefficientSet(ProgramDesignRequest(d.response, d.kind, d.freq1, d.freq2, d.ripple, rate));
        if (!Finite(set)) std::abort();
    }
    return 0;
}
