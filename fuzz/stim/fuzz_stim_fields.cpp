// What a user types into the stimulator's dialogs, from arbitrary bytes: every number
// parser takes it without a crash, and a number read back from the text the program
// writes for it is the same number.
#include "stim/stim_fields.h"
#include "stim/stim_setup_model.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int scale : {0, 3, 6}) {
        if (const auto v = ParseScaledDecimal(text, scale)) {
            // The dialog shows stored microseconds with FormatScaled and reads them back.
            const auto again = ParseScaledDecimal(FormatScaled(*v, scale), scale);
            if (!again || *again != *v) std::abort();
        }
    }
    if (const auto w = ParseWholeNumber(text, 0, 65535); w && (*w < 0 || *w > 65535)) std::abort();
    (void)ParseTolerantInteger(text);
    if (StartDelayOfText(std::string(text)) > 2147) std::abort();
    (void)NotANumberText(text);
    return 0;
}
