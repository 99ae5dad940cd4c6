// The handle cells: the client cell refuses zero, the others keep what they are given.
#include <gtest/gtest.h>

#include "hdl/hdl.h"

namespace {

TEST(HandleCells, ClientCellRefusesZeroAndOthersKeepWhatTheyAreGiven) {
    EXPECT_EQ(hdlSetClient(77), 1u);
    EXPECT_EQ(hdlSetClient(0), 0u);
    EXPECT_EQ(hdlQueryClient(), 77u);
    EXPECT_EQ(hdlStoreHelp(12), 12u);
    EXPECT_EQ(hdlQueryHelp(), 12u);
    EXPECT_EQ(hdlQueryHelpInstance(), 12u);
    EXPECT_EQ(hdlSetDdeWindow(9), 9u);
    EXPECT_EQ(hdlSetAddressBook(0), 0u);
    EXPECT_EQ(hdlSetFrame(5), 1u);
    EXPECT_EQ(hdlQueryFrame(), 5u);
}

}  // namespace
