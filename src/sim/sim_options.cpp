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
    if (name == "seed") {
        std::uint64_t seed = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
        if (ec != std::errc() || end != value.data() + value.size() || value.empty())
            return "seed must be a whole number";
        config.signal.seed = seed;
        return std::nullopt;
    }
    return "unknown option of the simulated unit: " + name;
}

}  // namespace zorv::sim
