// The memory a binning thread sets aside: blocks laid end to end in regions of whole large
// pages, blocks taken after the seal and blocks the regions cannot hold coming from the parent
// and going back to it, and a parent that refuses a region.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "binning/morven_arena.h"
#include "fixture.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "zav/calls.h"

namespace {

constexpr uintptr_t kLargePage = (uintptr_t)2 << 20;

// Bytes the running step's pools hold.
int64_t stepBytes() { return zavh::poolBytes(zavh::currentStepId()); }

// Runs body(arena, held) in a step with a fresh host pool as the arena's parent, held() the
// bytes the pool holds; the pool's bytes after the arena is gone.
template <class Body>
int64_t withPool(Body body) {
    useMorvenHost();
    int64_t left = -1;
    zavh::runStep("MORVEN", [&] {
        const int64_t before = stepBytes();
        ZALLOC* pool = zavh::newPool("arena test");
        ASSERT_NE(pool, nullptr);
        auto held = [&] { return stepBytes() - before; };
        {
            morVenArena arena(pool);
            body(arena, held);
        }
        left = held();
        zavh::deletePool(pool);
    });
    return left;
}

}  // namespace

TEST(BinningArena, BlocksLieEndToEndInRegionsOfWholeLargePagesUntilTheSeal) {
    const int64_t left = withPool([](morVenArena& arena, auto held) {
        ZALLOC* a = arena.allocator();
        auto* first = static_cast<char*>(xmalloc(a, 1000, 0));
        auto* second = static_cast<char*>(xmalloc(a, 3 << 20, ZALLOC_ZERO));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The first block begins a region on a large page; the next follows on a cache line.
        EXPECT_EQ((uintptr_t)first % kLargePage, 0u);
        EXPECT_EQ(second, first + 1024);
        EXPECT_EQ(arena.regionBytes(), (size_t)8 << 20);
        for (size_t i = 0; i < ((size_t)3 << 20); i += 4096) ASSERT_EQ(second[i], 0) << i;
        // A block larger than the room left starts a region of its own size, in whole large pages.
        auto* big = static_cast<char*>(xmalloc(a, 9 << 20, 0));
        ASSERT_NE(big, nullptr);
        EXPECT_EQ((uintptr_t)big % kLargePage, 0u);
        EXPECT_EQ(arena.regionBytes(), ((size_t)8 << 20) + ((size_t)10 << 20));
        std::memset(big, 7, (size_t)9 << 20);
        // A freed block of a region keeps its place (the region goes with the arena).
        EXPECT_EQ(xmfree(a, second, -1, 4), 0);
        const int64_t regions = held();
        // After the seal blocks come from the parent, one by one, and go back to it.
        arena.seal();
        auto* later = static_cast<char*>(xmalloc(a, 5000, ZALLOC_ZERO));
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(later[4999], 0);
        EXPECT_EQ(held(), regions + 5000);
        EXPECT_EQ(arena.regionBytes(), ((size_t)8 << 20) + ((size_t)10 << 20));
        EXPECT_EQ(xmfree(a, later, -1, 4), 0);
        EXPECT_EQ(held(), regions);
    });
    EXPECT_EQ(left, 0) << "the regions go back to the parent with the arena";
}

TEST(BinningArena, AParentThatRefusesTheRegionGivesTheBlockAlone) {
    const int64_t left = withPool([](morVenArena& arena, auto held) {
        zavh::failAllocationAfter(1);   // the region
        void* block = xmalloc(arena.allocator(), 100, ZALLOC_ZERO);
        zavh::failAllocationAfter(0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(arena.regionBytes(), 0u);
        EXPECT_EQ(held(), 100);
        EXPECT_EQ(xmfree(arena.allocator(), block, -1, 4), 0);
        EXPECT_EQ(held(), 0);
        // A size no region can hold is refused as the parent refuses it.
        EXPECT_EQ(xmalloc(arena.allocator(), SIZE_MAX - 10, 0), nullptr);
    });
    EXPECT_EQ(left, 0);
}
