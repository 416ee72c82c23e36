/*
 * Builds the item lists, labels and captions of the reference selection dialogs, and maps between
 * stored bus inputs and box indices. Index 0 is not connected and index k is input k of the half.
 * RefSelectChanges recomputes what RefSelectItemsShown shows for the setup it is given, so it must
 * get the setup the dialog opened with.
 */
#include "channels/ref_select_model.h"

namespace zorv {

std::vector<std::string> RefSelectItems(ReferenceHalf half) {
    // Index 0 is the not-connected entry, so input FirstInput(half) + i lands at index i + 1.
    std::vector<std::string> items{"<not connected>"};
    for (int i = 0; i < kInputsPerHalf; ++i) items.push_back(InputCaption(FirstInput(half) + i));
    return items;
}

std::array<std::string, kReferenceBuses> RefSelectLabels(ReferenceHalf half) {
    std::array<std::string, kReferenceBuses> labels;
    // The high half numbers its buses from 9, e.g. bus 0 of the high half is labelled "Reference
    // 9:".
    const int first = half == ReferenceHalf::High ? 9 : 1;
    for (int b = 0; b < kReferenceBuses; ++b) {
        labels[static_cast<std::size_t>(b)] = "Reference " + std::to_string(first + b) + ":";
    }
    return labels;
}

std::string RefSelectCaption(ReferenceHalf half, bool mode128channels) {
    if (half == ReferenceHalf::High) return "Select Reference Channels (for channels 65 to 128 only)";
    return mode128channels ? "Select Reference Channels (for channels 1 to 64 only)" : "Select Reference Channels";
}

std::array<int, kReferenceBuses> RefSelectItemsShown(const SystemSetup& s, ReferenceHalf half) {
    std::array<int, kReferenceBuses> shown{};
    for (int b = 0; b < kReferenceBuses; ++b) {
        const int input = BusInput(s, half, b);
        // Only a negative stored input shows as 0; otherwise input FirstInput(half) + 5 shows at
        // index 6.
        shown[static_cast<std::size_t>(b)] = input < 0 ? 0 : input - FirstInput(half) + 1;
    }
    return shown;
}

std::vector<BusChange> RefSelectChanges(const SystemSetup& s, ReferenceHalf half,
                                        const std::array<int, kReferenceBuses>& selected) {
    const auto shown = RefSelectItemsShown(s, half);
    std::vector<BusChange> changes;
    for (int b = 0; b < kReferenceBuses; ++b) {
        const auto i = static_cast<std::size_t>(b);
        // Only indices that differ from what was shown and lie in 0..kInputsPerHalf count. The
        // change carries index minus one, e.g. index 0 gives -1 and index 6 gives 5.
        if (selected[i] != shown[i] && selected[i] >= 0 && selected[i] <= kInputsPerHalf) {
            changes.push_back({b, selected[i] - 1});
        }
    }
    return changes;
}

}  // namespace zorv
