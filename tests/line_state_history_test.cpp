// Line-keyed values in edit mode, in play and in the editor's test play.
#include <gtest/gtest.h>

#include "LineStateHistory.h"
#include "TestSupport.h"

using namespace orv;

struct HistoryTest : ::testing::Test {
    test::FakeContext ctx;
    test::ScopedContext scope{ctx};
    LineStateHistory<std::wstring> h{L"default"};
};

TEST_F(HistoryTest, EmptyHistory) {
    EXPECT_EQ(h.get(), L"default");
    EXPECT_EQ(h.firstKey(), -1);
    EXPECT_FALSE(h.trim());
}

TEST_F(HistoryTest, EditModeStoresUnderTheMainLineAndTrims) {
    ctx.game = false;
    for (int line : {3, 10, 12}) {
        ctx.line = line;
        h.set(L"at " + std::to_wstring(line), true);
    }
    ctx.line = 10;
    EXPECT_EQ(h.get(), L"at 12");  // without trimming: the newest entry
    EXPECT_EQ(h.firstKey(), 3);
    EXPECT_TRUE(h.trim());
    EXPECT_EQ(h.get(), L"at 10");
    EXPECT_EQ(h.firstKey(), 3);
    EXPECT_FALSE(h.trim());

    // Several sets on one line leave the last one.
    h.set(L"again", false);
    h.set(L"last", true);
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.get(), L"last");

    ctx.line = 2;
    EXPECT_EQ(h.get(true), L"default");
}

TEST_F(HistoryTest, EditModeWithoutMainParserStoresNothing) {
    ctx.mainParser = false;
    h.set(L"x", true);
    EXPECT_TRUE(h.empty());
    ctx.mainParser = true;
    ctx.line = 5;
    h.set(L"y", true);
    ctx.mainParser = false;
    EXPECT_FALSE(h.trim());
    EXPECT_EQ(h.get(), L"y");
}

// In play nothing reads any entry but the newest again: an appended value takes the place of
// the entries before it, so a scene that loops for hours keeps one.
TEST_F(HistoryTest, PlayKeepsOnlyTheNewestAppendedEntry) {
    ctx.game = true;
    ctx.testPlay = 0;
    ctx.line = 1;
    h.set(L"a", true);
    h.set(L"b", true);
    EXPECT_EQ(h.firstKey(), 2);
    EXPECT_EQ(h.lastKey(), 2);
    EXPECT_EQ(h.get(), L"b");
    h.set(L"c", false);
    EXPECT_EQ(h.entries().at(1), L"c");
    EXPECT_EQ(h.get(), L"b");
    // Trimming never happens in play, even with keys past the main line.
    EXPECT_FALSE(h.trim());
    EXPECT_EQ(h.size(), 2u);
    for (int i = 0; i < 10000; ++i) h.set(std::to_wstring(i), true);
    EXPECT_EQ(h.size(), 1u);
    EXPECT_EQ(h.get(), L"9999");
    EXPECT_EQ(h.lastKey(), 10002);
}

TEST_F(HistoryTest, TestPlayContinuesAfterTheEditedEntries) {
    ctx.game = false;
    ctx.line = 30;
    h.set(L"edited", true);
    ctx.game = true;
    ctx.testPlay = 40;
    h.set(L"played", true);
    EXPECT_EQ(h.lastKey(), 31);
    h.set(L"fixed", false);
    EXPECT_EQ(h.entries().at(41), L"fixed");
    EXPECT_EQ(h.get(), L"fixed");

    LineStateHistory<int> empty(7);
    empty.set(1, true);
    EXPECT_EQ(empty.firstKey(), 41);  // an empty map starts after the test-play line

    // Appending on: what lies after the test-play line gives way to the newest, what was made
    // up to it (the editor's entry at 30, and what play filed at 31) stays.
    for (int i = 0; i < 100; ++i) h.set(L"looped", true);
    EXPECT_EQ(h.entries().at(30), L"edited");
    EXPECT_EQ(h.entries().at(31), L"played");
    EXPECT_EQ(h.entries().upper_bound(40)->first, h.lastKey());
    EXPECT_EQ(h.size(), 3u);
    EXPECT_EQ(h.get(), L"looped");
}

TEST_F(HistoryTest, CopiesAreIndependentAndEraseFrom) {
    ctx.game = false;
    for (int line : {1, 5, 9}) {
        ctx.line = line;
        h.set(std::to_wstring(line), true);
    }
    LineStateHistory<std::wstring> copy = h;
    copy.eraseFrom(5);
    EXPECT_EQ(copy.get(), L"1");
    EXPECT_EQ(h.get(), L"9");
}
