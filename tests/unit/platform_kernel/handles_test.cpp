// The handle tables behind every kernel and profile handle: a handle names its kind, its slot
// and the slot's generation, so stale and foreign handles are told apart from live ones.
#include <gtest/gtest.h>

#include <memory>

#include "../../../platform/kernel/handles.h"

namespace {

using pmkern::HandleKind;
using pmkern::HandleTable;

TEST(KernelHandleTable, ReusedSlotDoesNotReviveTheOldHandle) {
    HandleTable<int> table(HandleKind::Event);
    LHANDLE first = table.Add(std::make_shared<int>(1));
    ASSERT_NE(first, NULLHANDLE);
    ASSERT_NE(table.Remove(first), nullptr);
    LHANDLE second = table.Add(std::make_shared<int>(2));  // the only free slot: the same one
    EXPECT_NE(second, first);
    EXPECT_EQ(table.Get(first), nullptr);
    EXPECT_EQ(table.Remove(first), nullptr);
    ASSERT_NE(table.Get(second), nullptr);
    EXPECT_EQ(*table.Get(second), 2);
}

TEST(KernelHandleTable, HandleOfAnotherKindIsUnknown) {
    HandleTable<int> mutexes(HandleKind::Mutex);
    HandleTable<int> events(HandleKind::Event);
    LHANDLE m = mutexes.Add(std::make_shared<int>(1));
    LHANDLE e = events.Add(std::make_shared<int>(2));
    EXPECT_EQ(events.Get(m), nullptr);
    EXPECT_EQ(mutexes.Get(e), nullptr);
    EXPECT_EQ(mutexes.Get(NULLHANDLE), nullptr);
}

TEST(KernelHandleTable, SlotsComeBackOldestFirstAndAFullTableSaysSo) {
    HandleTable<int> table(HandleKind::File, 2);
    LHANDLE a = table.Add(std::make_shared<int>(1));
    LHANDLE b = table.Add(std::make_shared<int>(2));
    EXPECT_EQ(table.Add(std::make_shared<int>(3)), NULLHANDLE);
    table.Remove(b);
    table.Remove(a);
    LHANDLE c = table.Add(std::make_shared<int>(4));
    EXPECT_EQ(c & 0xFFFF, b & 0xFFFF);  // b's slot was freed first
    EXPECT_EQ(table.Count(), 1u);
}

}  // namespace
