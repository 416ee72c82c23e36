/*
 * Turns one command-line option, given as a name and a value, into a change of the simulated
 * unit's SimConfig. Names and values are matched exactly, with case counting. On success it
 * returns no message. When the name is unknown or the value is not an accepted choice, it returns
 * the text to show the user and leaves that setting as it was, except for the tracker fault flag
 * described below.
 */
#include "sim/sim_options.h"

#include <charconv>

namespace zorv::sim {

std::optional<std::string> ApplySimOption(SimConfig& config, const std::string& name, const std::string& value) {
    if (name == "variant") {
        if (value == "full") config.variant = Variant::Full;
        else if (value == "reduced") config.variant = Variant::Reduced;
        else if (value == "reduced48") config.variant = Variant::Reduced48;
        else return "variant must be full, reduced or reduced48";
        return std::nullopt;
    }
    if (name == "referencing") {
        if (value == "free") config.referencing = Referencing::Free;
        else if (value == "limited") config.referencing = Referencing::Limited;
        else return "referencing must be free or limited";
        return std::nullopt;
    }
    if (name == "tracker") {
        static const struct {
            const char* name;
            TrackerKind kind;
        } kBoards[] = {{"1.5", TrackerKind::FourSpot15}, {"1.0", TrackerKind::TwoSpot10}, {"2.0", TrackerKind::TwoSpot20},
                       {"2.1", TrackerKind::TwoSpot21},  {"3.0", TrackerKind::TwoSpot30}, {"3.1", TrackerKind::TwoSpot31},
                       {"3.2", TrackerKind::TwoSpot32},  {"unknown", TrackerKind::Unknown}, {"none", TrackerKind::None}};
        // This flag is cleared before the value is matched, so choosing a named board after
        // garbage leaves no garbled id behind.
        config.trackerFaults.garbageId = false;
        if (value == "garbage") {
            config.tracker = TrackerKind::Unknown;
            config.trackerFaults.garbageId = true;
            return std::nullopt;
        }
        // Values are compared against the table in order; the first entry that matches sets the
        // board kind.
        for (const auto& b : kBoards) {
            if (value != b.name) continue;
            config.tracker = b.kind;
            return std::nullopt;
        }
        return "the tracker board must be 1.5, 1.0, 2.0, 2.1, 3.0, 3.1, 3.2, unknown, garbage or none";
    }
    if (name == "camera") {
        if (value == "625") config.camera625 = true;
        else if (value == "525") config.camera625 = false;
        else return "camera must be 625 or 525";
        return std::nullopt;
    }
    if (name == "seed") {
        std::uint64_t seed = 0;
        // std::from_chars takes only decimal digits here, with no sign, spaces or prefix. For
        // example, "42" passes, while "-1", "42x" and anything above 2^64-1 give an error, and the
        // end check rejects trailing text.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
        if (ec != std::errc() || end != value.data() + value.size() || value.empty())
            return "seed must be a whole number";
        config.signal.seed = seed;
        return std::nullopt;
    }
    return "unknown option of the simulated unit: " + name;
}

}  // namespace zorv::sim
