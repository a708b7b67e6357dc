/*
 * Builds picture tables from bare numbers to check two things: that FindFirstAtLeast returns the
 * index of the first picture numbered at least n (or the count when there is none), and that Clear
 * always empties the table and resets sampleIndex but empties the global image cache only when
 * passed true.
 */
#include "presentation/picture_table.h"

#include <gtest/gtest.h>

#include "presentation/graphic_cache.h"

namespace {

PictureTable TableOf(std::initializer_list<int> numbers) {
    PictureTable table;
    for (int n : numbers) {
        Game_Picture p;
        p.number = n;
        table.pictures.push_back(p);
    }
    return table;
}

TEST(PictureTableTest, FindFirstAtLeastSearchesTheNumberOrder) {
    PictureTable table = TableOf({-5, 1, 7, 100000});
    struct Case { int n; int index; };
    // -100 gives 0, 8 gives 3 (the index of 100000), and 100001 is past every number, so it gives
    // the count 4. An empty table gives 0.
    for (Case c : {Case{-100, 0}, Case{-5, 0}, Case{0, 1}, Case{7, 2}, Case{8, 3}, Case{100001, 4}}) {
        EXPECT_EQ(table.FindFirstAtLeast(c.n), c.index) << c.n;
    }
    EXPECT_EQ(PictureTable().FindFirstAtLeast(0), 0);
}

TEST(PictureTableTest, ClearEmptiesTheTableAndLiveAlsoTheImageCache) {
    PictureTable table = TableOf({1, 2});
    table.sampleIndex = 3;
    g_PictureImageCache.entries.emplace_back().name = "a.png";
    // With false, the cache entry added above survives. Only the later Clear(true) removes it.
    table.Clear(false);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.sampleIndex, 0);
    EXPECT_EQ(g_PictureImageCache.Count(), 1);
    table.Clear(true);
    EXPECT_EQ(g_PictureImageCache.Count(), 0);
}

}  // namespace
