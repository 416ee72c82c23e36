// zorv filter design: the coefficient set the unit is given for a filter design, with the
// design's zeros, poles and gain, refused as the filter dialog refuses it.
#include "app/commands.h"
#include "channels/filter_setup_model.h"
#include "device/channel_program.h"
#include "platform/text.h"

#include <cstdio>

namespace zorv::cli {

namespace {

// Returns the zero-based position of word in names by exact, case-sensitive comparison, so
// "bandpass" among the four responses gives 2 and "Bandpass" gives nullopt.
std::optional<int> indexOf(const std::string& word, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) {
        if (word == n) return i;
        ++i;
    }
    return std::nullopt;
}

// Seventeen significant digits print each double so that it reads back as the same value, and %+
// puts the sign before the imaginary part, as in "0.5 -0.25j".
void printRoots(const char* title, const std::vector<std::complex<double>>& roots) {
    std::printf("%s:\n", title);
    for (const auto& r : roots) std::printf("  %.17g %+.17gj\n", r.real(), r.imag());
}

}  // namespace

int cmdFilter(Args args) {
    if (args.empty() || args[0] != "design")
        return usage("usage: zorv filter design RESPONSE KIND F1 [F2] [--ripple DB] [--rate HZ]");
    args.erase(args.begin());
    // Options are removed from args before the positional count is checked, so they never count as
    // F1 or F2; without them ripple is 0.1 dB and the rate 48000 Hz.
    const std::string ripple = takeOption(args, "--ripple").value_or("0.1");
    const std::string rateText = takeOption(args, "--rate").value_or("48000");
    if (args.size() < 3 || args.size() > 4)
        return usage("usage: zorv filter design RESPONSE KIND F1 [F2] [--ripple DB] [--rate HZ]");
    const auto response = indexOf(args[0], {"lowpass", "highpass", "bandpass", "bandstop"});
    if (!response) return usage("RESPONSE is lowpass, highpass, bandpass or bandstop, not \"" + args[0] + "\"");
    const auto kind = indexOf(args[1], {"butterworth", "chebyshev", "bessel"});
    if (!kind) return usage("KIND is butterworth, chebyshev or bessel, not \"" + args[1] + "\"");
    const auto rate = ParseDigits(rateText, 1000000);
    // Any rate ParseDigits refuses, and any rate below 4, ends the command with usage.
    if (!rate || *rate < 4) return usage("--rate must be a whole number of hertz (4 or more), not \"" + rateText + "\"");
    // Response indices 2 and 3 (bandpass, bandstop) are the designs with a second edge; lowpass
    // and highpass print only F1.
    const bool band = *response >= 2;
    if (band && args.size() < 4) return usage("a " + args[0] + " design needs F2");

    // What the filter dialog would be given, and what it would say.
    FilterSetupFields fields;
    fields.response = *response;
    fields.kind = *kind;
    fields.frequency1 = args[2];
    // Lowpass and highpass may be given without F2, so the field then holds 7000 for the check and
    // design below.
    fields.frequency2 = args.size() == 4 ? args[3] : "7000";
    fields.ripple = ripple;
    // The setup check runs at the requested rate, and the message of its first problem ends the
    // command before anything is designed.
    if (auto problem = CheckFilterSetup(fields, static_cast<double>(*rate))) return fail(problem->message);
    // The printed order and frequencies come from the request built from the stored design, not
    // from the command-line text.
    const StoredFilterDesign d = DesignFromFields(fields, StoredFilterDesign{});
    const FilterDesignRequest request =
        ProgramDesignRequest(d.response, d.kind, d.freq1, d.freq2, d.ripple, static_cast<double>(*rate));

    const FilterDesign design = designIirFilter(request);
    const CoefficientSet set = CoefficientSetOf(design);
    // Nothing is printed for a design whose coefficients are not all finite numbers.
    if (!Finite(set)) return fail("the design gives coefficients that are not finite numbers");
    std::printf("%s %s, order %d, %g", args[0].c_str(), args[1].c_str(), request.order, request.freq1);
    if (band) std::printf(" to %g", request.freq2);
    std::printf(" Hz at %lld Hz", static_cast<long long>(*rate));
    // Kind 1 is chebyshev, the only kind here that prints a ripple.
    if (*kind == 1) std::printf(", ripple %g dB", request.rippleDb);
    std::printf("\n");
    printRoots("zeros", design.zeros);
    printRoots("poles", design.poles);
    std::printf("gain: %.17g\n", design.gain);
    // Last: the thirteen values in the order the unit takes them.
    for (double c : set.c) std::printf("%.17g\n", c);
    // The set's gain follows its coefficients, as the last value printed.
    std::printf("%.17g\n", set.gain);
    return kOk;
}

}  // namespace zorv::cli
