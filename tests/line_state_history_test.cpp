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

TEST_F(HistoryTest, PlayerAppendsAndOverwritesKeyOne) {
    ctx.game = true;
    ctx.testPlay = 0;
    ctx.line = 1;
    h.set(L"a", true);
    h.set(L"b", true);
    EXPECT_EQ(h.firstKey(), 1);
    EXPECT_EQ(h.lastKey(), 2);
    EXPECT_EQ(h.get(), L"b");
    h.set(L"c", false);
    EXPECT_EQ(h.entries().at(1), L"c");
    EXPECT_EQ(h.get(), L"b");
    // Trimming never happens in play, even with keys past the main line.
    EXPECT_FALSE(h.trim());
    EXPECT_EQ(h.size(), 2u);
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
