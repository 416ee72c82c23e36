// The reference selection dialogs: their items, what they show and what OK changes.
#include "channels/ref_select_model.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

using Items = std::array<int, kReferenceBuses>;
using Changes = std::vector<BusChange>;

// Checks the model behind the two reference selection dialogs without opening any window. It
// covers the items and labels each half offers, the caption for each half and mode, which group
// opens which dialog, how stored bus inputs become box indexes, and which bus changes OK reports.
// SystemSetup's ref holds the eight low-half buses and ref128 the eight high ones, each as an
// input number counted within its half, with -1 for not connected. A box index is that number plus
// one, and index 0 is not connected.
TEST(RefSelect, EveryBoxOffersNotConnectedAndTheSixtyFourInputsOfItsHalf) {
    const auto low = RefSelectItems(ReferenceHalf::Low);
    // 65 is the not-connected entry plus the 64 inputs of one half.
    ASSERT_EQ(low.size(), 65u);
    EXPECT_EQ(low[0], "<not connected>");
    EXPECT_EQ(low[1], "1a  (input 1)");
    // Inputs come four to a number, lettered a to d, so input 6 is 2b and input 64 is 16d.
    EXPECT_EQ(low[6], "2b  (input 6)");
    EXPECT_EQ(low[64], "16d  (input 64)");
    const auto high = RefSelectItems(ReferenceHalf::High);
    ASSERT_EQ(high.size(), 65u);
    EXPECT_EQ(high[0], "<not connected>");
    // The high half continues the numbering: its first item is input 65, shown as 17a, and its
    // last is input 128.
    EXPECT_EQ(high[1], "17a  (input 65)");
    EXPECT_EQ(high[64], "32d  (input 128)");

    EXPECT_EQ(RefSelectLabels(ReferenceHalf::Low).front(), "Reference 1:");
    EXPECT_EQ(RefSelectLabels(ReferenceHalf::Low).back(), "Reference 8:");
    EXPECT_EQ(RefSelectLabels(ReferenceHalf::High).front(), "Reference 9:");
    EXPECT_EQ(RefSelectLabels(ReferenceHalf::High).back(), "Reference 16:");
}

TEST(RefSelect, CaptionsSayWhichChannelsTheDialogServes) {
    EXPECT_EQ(RefSelectCaption(ReferenceHalf::Low, false), "Select Reference Channels");
    // The low dialog names its channel range only in 128-channel mode, while the loop below shows
    // the high dialog always does.
    EXPECT_EQ(RefSelectCaption(ReferenceHalf::Low, true), "Select Reference Channels (for channels 1 to 64 only)");
    for (bool mode128 : {false, true}) {
        EXPECT_EQ(RefSelectCaption(ReferenceHalf::High, mode128),
                  "Select Reference Channels (for channels 65 to 128 only)");
    }
}

TEST(RefSelect, GroupsNineToSixteenOpenTheSecondDialog) {
    for (int group = 1; group <= 17; ++group) {
        // Group 17 is included so that numbers past 16 are seen to fall back to the first dialog.
        const bool second = group >= 9 && group <= 16;
        EXPECT_EQ(RefSelectFormFor(group), second ? ReferenceHalf::High : ReferenceHalf::Low) << group;
    }
}

TEST(RefSelect, BoxesShowTheStoredInputPlusOne) {
    SystemSetup s;
    s.ref = {0, 5, -1, 63, 64, 200, -7, 8};
    s.ref128 = {63, 0, -1, 1, 2, 3, 4, 5};
    // A stored value naming no input of the half shows as not connected.
    EXPECT_EQ(RefSelectItemsShown(s, ReferenceHalf::Low), (Items{1, 6, 0, 64, 0, 0, 0, 9}));
    // ref128 values count from the high half's first input, so stored 63 shows 64 (input 128) and
    // stored 0 shows 1 (input 65).
    EXPECT_EQ(RefSelectItemsShown(s, ReferenceHalf::High), (Items{64, 1, 0, 2, 3, 4, 5, 6}));
}

TEST(RefSelect, OkNamesOnlyTheBusesWhoseChoiceChanged) {
    SystemSetup s;
    // Bus 4 holds 200, which names no input and therefore shows as index 0.
    s.ref = {0, 5, -1, 63, 200, 8, 9, 10};
    s.ref128 = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* what;
        ReferenceHalf half;
        Items selected;
        Changes want;
    };
    // Each expected change is a bus index paired with the new stored value, which is the selected
    // index minus one: selecting 3 for bus 2 gives {2, 2}, and selecting 0 gives -1. Bus 4 counts
    // as changed only when its selection differs from the 0 it shows, so leaving it at 0 reports
    // nothing, while choosing 5 yields {4, 4}. In the several case, bus 0 goes from 1 to 2, bus 3
    // from 64 to 1 and bus 7 from 11 to 0, giving {0,1}, {3,0}, {7,-1}.
    const Case cases[] = {
        {"nothing changed", ReferenceHalf::Low, {1, 6, 0, 64, 0, 9, 10, 11}, {}},
        {"one bus to another input", ReferenceHalf::Low, {1, 7, 0, 64, 0, 9, 10, 11}, {{1, 6}}},
        {"disconnected", ReferenceHalf::Low, {0, 6, 0, 64, 0, 9, 10, 11}, {{0, -1}}},
        {"connected", ReferenceHalf::Low, {1, 6, 3, 64, 0, 9, 10, 11}, {{2, 2}}},
        {"a damaged value left alone", ReferenceHalf::Low, {1, 6, 0, 64, 0, 9, 10, 11}, {}},
        {"a damaged value replaced", ReferenceHalf::Low, {1, 6, 0, 64, 5, 9, 10, 11}, {{4, 4}}},
        {"several, in bus order", ReferenceHalf::Low, {2, 6, 0, 1, 0, 9, 10, 0}, {{0, 1}, {3, 0}, {7, -1}}},
        {"second dialog, relative inputs", ReferenceHalf::High, {1, 2, 3, 4, 5, 6, 7, 64}, {{7, 63}}},
        {"second dialog, nothing changed", ReferenceHalf::High, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
    };
    // The case text is streamed into each failure so a mismatch names the scenario that produced
    // it.
    for (const Case& c : cases) EXPECT_EQ(RefSelectChanges(s, c.half, c.selected), c.want) << c.what;
}

}  // namespace
}  // namespace zorv::test
