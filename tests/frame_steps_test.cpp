// What one engine step does besides drawing, as the player and the editor see it: deferred work
// held back while the script reads, burying removed entities only in play and only on steps
// that draw, the skip and auto read methods, and the timers.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "InputFixture.h"
#include "PictureNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;

namespace {

using test::stepUntil;

std::shared_ptr<NSprite> removedSprite(test::PictureNovel& novel, const std::wstring& name) {
    auto s = std::make_shared<NSprite>(ntype::CG, name, 3);
    s->newestState()->setImage(L"red.png");
    novel.registry().InsNovelEntity(s, 3, name);
    s->setRemoved(true);
    return s;
}

bool registered(test::PictureNovel& novel, const std::wstring& name) {
    return novel.walk().find(L":" + name + L" ") != std::wstring::npos;
}

std::wstring var(const std::wstring& name) {
    const VariableMap& vars = Services::SysVars()->m_variables.get();
    auto it = vars.find(name);
    return it == vars.end() ? L"<none>" : it->second;
}

}  // namespace

// Work queued for later waits while the script is reading on (it may depend on what the
// reading does); a screenshot step runs it all the same.
TEST(FrameSteps, DeferredWorkWaitsWhileTheScriptReads) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    int runs = 0;
    novel.main().setParserState(PARSE_CONT);
    Services::pushDeferredFunction([&] { ++runs; });
    UpdateRenderWindow();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(stepUntil([&] { return runs == 1; })) << "it runs once the script has stopped reading";

    novel.main().setParserState(PARSE_CONT);
    Services::pushDeferredFunction([&] { ++runs; });
    novel.drawFrame();
    EXPECT_EQ(runs, 2);
}

// Removed entities leave the scene in play, never while the editor edits (the edited script may
// still need them at an earlier line).
TEST(FrameSteps, RemovedEntitiesAreBuriedInPlayOnly) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.edit("// start\n"));
    removedSprite(novel, L"edited");
    novel.settle();
    EXPECT_TRUE(registered(novel, L"edited")) << NHelper::ws2s(novel.walk());

    setGameMode(1);  // test play
    ASSERT_EQ(Services::getNovelStateCount(), 2);
    removedSprite(novel, L"played");
    novel.settle();
    EXPECT_FALSE(registered(novel, L"played")) << NHelper::ws2s(novel.walk());
    setGameMode(0);
}

// A step that does not draw (the pacing allows one drawn frame per 14 ms) neither buries nor lets
// the script read on; the next one that draws does both.
TEST(FrameSteps, AStepThatDrawsNothingBuriesNothingAndReadsNothing) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.play("wait\nvar went += 1\nwait\n"));
    int quiet = 0, drawing = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (int attempt = 0; (quiet < 3 || drawing < 3) && std::chrono::steady_clock::now() < end; ++attempt) {
        std::this_thread::sleep_for(1ms);
        const std::wstring name = L"r" + std::to_wstring(attempt);
        removedSprite(novel, name);
        novel.main().seekLine(2);
        novel.main().setParserState(PARSE_CONT);
        const std::wstring went = var(L"went");
        const long long before = Services::drawingSteps();
        UpdateRenderWindow();
        if (Services::drawingSteps() == before) {
            ++quiet;
            EXPECT_TRUE(registered(novel, name));
            EXPECT_EQ(novel.main().getParserState(), PARSE_CONT);
            EXPECT_EQ(var(L"went"), went);
        } else {
            ++drawing;
            EXPECT_FALSE(registered(novel, name));
            EXPECT_EQ(novel.main().getParserState(), PARSE_FIN) << "read on to the next wait";
            EXPECT_NE(var(L"went"), went);
        }
        novel.registry().forEach([](const std::shared_ptr<NEntity>& e) { e->setRemoved(true); });
    }
    EXPECT_GE(quiet, 3);
    EXPECT_GE(drawing, 3);
}

// Skipping passes a synchronised wait (here for an endless loop, which skipping does not end
// itself); reading automatically does not.
TEST(FrameSteps, SkippingPassesASynchronisedWaitAutoReadingDoesNot) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.play("cg a red.png 0 0 1\nloop 1 .move a 100 100 500\nvar after = 1\n"));
    ASSERT_EQ(novel.main().getParserState(), WAIT_CMDFIN);
    novel.state().m_textReadMethod = 1;
    stepUntil([] { return false; }, 300ms);
    EXPECT_EQ(novel.main().getParserState(), WAIT_CMDFIN);
    EXPECT_EQ(var(L"after"), L"<none>");

    novel.state().m_textReadMethod = 2;
    EXPECT_TRUE(stepUntil([] { return var(L"after") == L"1"; }));
    EXPECT_EQ(countOf(novel.log(), "WAIT_CMDFIN but no tweens running"), 0) << "skipping ended the wait, not the tweens";
}

// Reading automatically: with a text area, the script goes on once its text has stopped flowing
// and the auto wait has passed since; without one, at once.
TEST(FrameSteps, AutoReadingWaitsAfterTheTextHasFlowed) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.play("wait\nvar first = 1\nwait\nvar second = 1\nwait\nvar third = 1\nwait\n"));
    auto area = std::make_shared<test::FakeTextArea>(L"talk");
    novel.registry().InsNovelEntity(area, 10, L"talk");
    novel.state().curUseTextareaName.set(L"talk", false);
    novel.state().sysAutoWait = 400;
    area->flowing = true;
    novel.state().m_textReadMethod = 1;

    // While the text flows nothing goes on, however long.
    stepUntil([] { return false; }, 600ms);
    EXPECT_EQ(var(L"first"), L"<none>");

    // Then the wait counts from the end of the flow.
    area->flowing = false;
    const auto flowed = std::chrono::steady_clock::now();
    ASSERT_TRUE(stepUntil([] { return var(L"first") == L"1"; }));
    EXPECT_GE(std::chrono::steady_clock::now() - flowed, 400ms);

    // And again for the next page: the wait starts anew.
    const auto page = std::chrono::steady_clock::now();
    ASSERT_TRUE(stepUntil([] { return var(L"second") == L"1"; }));
    EXPECT_GE(std::chrono::steady_clock::now() - page, 400ms);
    EXPECT_EQ(countOf(novel.log(), "TEXT AUTO. PARSE CONT. TIME PASSED:"), 2);

    // Without a text area there is nothing to wait for.
    novel.state().curUseTextareaName.set(L"", false);
    const auto bare = std::chrono::steady_clock::now();
    ASSERT_TRUE(stepUntil([] { return var(L"third") == L"1"; }));
    EXPECT_LT(std::chrono::steady_clock::now() - bare, 300ms);
}

// A game ended while its auto-read wait was counting: a game started after it in the same
// process waits its own whole time on its first page.
TEST(FrameSteps, AutoReadingWaitsAfreshInAGameStartedLater) {
    auto autoRead = [](test::PictureNovel& novel) {
        auto area = std::make_shared<test::FakeTextArea>(L"talk");
        novel.registry().InsNovelEntity(area, 10, L"talk");
        novel.state().curUseTextareaName.set(L"talk", false);
        novel.state().sysAutoWait = 400;
        novel.state().m_textReadMethod = 1;
    };
    {
        test::PictureNovel first;
        ASSERT_TRUE(first.play("wait\nvar first = 1\nwait\n"));
        autoRead(first);
        stepUntil([] { return false; }, 150ms);
        ASSERT_EQ(var(L"first"), L"<none>");
    }
    std::this_thread::sleep_for(450ms);
    test::PictureNovel second;
    ASSERT_TRUE(second.play("wait\nvar first = 2\nwait\n"));
    autoRead(second);
    const auto page = std::chrono::steady_clock::now();
    ASSERT_TRUE(stepUntil([] { return var(L"first") == L"2"; }));
    EXPECT_GE(std::chrono::steady_clock::now() - page, 400ms);
}

// Timers fire from the frame loop, on the engine clock: a one-shot once (and it is gone), a
// repeating one again and again; none while the message-box script runs; and the editor keeps
// none.
TEST(FrameSteps, TimersFireOnceOrRepeatAndWaitForTheMessageBox) {
    test::PictureNovel novel;
    novel.game.write("Scripts/box.txt", "wait\n");
    ASSERT_TRUE(novel.play("// start\n"));
    NovelState& state = novel.state();
    const EngineTime now = engineNow();
    state.m_timers.push_back({L"once", now, 0ms, L"var once += 1", false, false});
    state.m_timers.push_back({L"again", now, 20ms, L"var again += 1", true, false});
    // The novel's clock moves only when told: 20 ms each time the test looks.
    auto tick = [&](auto done) {
        return [&novel, done] {
            novel.clock.advance(20ms);
            return done();
        };
    };
    ASSERT_TRUE(stepUntil(tick([] { return var(L"again") == L"3"; })));
    EXPECT_EQ(var(L"once"), L"1");
    ASSERT_EQ(state.m_timers.size(), 1u);
    EXPECT_EQ(state.m_timers.front().name, L"again");
    EXPECT_NE(novel.log().find("[UpdateEntities] exec timer func. name:once, passedDuration:"), std::string::npos);

    // The message-box script is reading: the timer waits.
    state.m_msgboxScript = L"box.txt";
    auto box = std::make_shared<Parser>(L"box.txt", L"wait\n", scripttype::MSGBOX);
    ASSERT_TRUE(Services::NParser()->pushParser(box));
    box->setParserState(WAIT_MSGBOXSEL);
    const std::wstring before = var(L"again");
    stepUntil(tick([] { return false; }), 200ms);
    EXPECT_EQ(var(L"again"), before);
    Services::NParser()->popParser();
    ASSERT_TRUE(stepUntil(tick([&] { return var(L"again") != before; })));
}

TEST(FrameSteps, TheEditorKeepsNoTimers) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.edit("// start\n"));
    novel.state().m_timers.push_back({L"t", std::chrono::steady_clock::now(), 60000ms, L"var t = 1", false, false});
    UpdateRenderWindow();
    EXPECT_TRUE(novel.state().m_timers.empty());
}
