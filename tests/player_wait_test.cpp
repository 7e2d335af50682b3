// The player's loop: a step, then a sleep until the window has an event or the engine has work due.
// A still page costs next to nothing; timed waits, key triggers and moving pictures keep the times
// they had with a step every millisecond. The machine running the tests is shared and busy: the
// bounds below leave room for a late wake-up, never for a sleep that misses what was due.
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EnginePlayer.h"
#include "EngineScene.h"
#include "TextNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int kLongestWaitMs = 1000;  // as the player
constexpr double kSlotMs = 14.0;      // one drawn frame per 14 ms at most
// A text area that waits after each text line.
const std::string kTextArea = "textbox box 20 100 5 0 0 sans.ttf 16\nuseTextbox box\ntextAutoWait on\n";

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A game started as the player starts it, with a 64x64 image of each colour named and the font
// sans.ttf. It runs on a display of its own: on the shared one the windows of the tests beside
// it cover, uncover and take the focus from its window, and each of those events rightly wakes
// the player, which would be counted as steps the page itself asked for.
struct Game {
    test::GameFolder game;
    OrvaneWindow handle = 0;
    explicit Game(const std::string& script) {
        if (!test::moveProgramToPrivateDisplay()) ADD_FAILURE() << "no X server of the test's own";
        game.writeSettings("CommandFile=\"aliases.xml\"");
        game.write("Config/aliases.xml", test::kTextAliases);
        for (const char* name : {"red", "green", "blue"}) {
            const sf::Color c = name[0] == 'r' ? sf::Color::Red : name[0] == 'g' ? sf::Color::Green : sf::Color::Blue;
            test::writeSolidImage(game, std::string("Images/") + name + ".png", 64, 64, c);
        }
        std::filesystem::create_directories(game.path() / "Fonts");
        std::filesystem::copy_file(test::kDejaVu, game.path() / "Fonts/sans.ttf");
        game.write("Scripts/start.txt", script);
        handle = CreateRenderWindow_Simple(nullptr, 0);
    }
    ~Game() {
        if (handle) DestroyRenderWindow();
    }
    NovelState& state() { return *Services::SysVars(); }
    Parser& main() { return Services::NParser()->getMainParserRef(); }
    std::wstring var(const std::wstring& name) {
        const VariableMap& vars = state().m_variables.get();
        auto it = vars.find(name);
        return it == vars.end() ? L"" : it->second;
    }
    std::shared_ptr<NSprite> sprite(const std::wstring& name) {
        return std::dynamic_pointer_cast<NSprite>(Services::Entities()->getEntityWithName(name));
    }
};

// The player's loop for a while (or until done says so); after each step, seen is told the time.
// Returns the number of steps.
int playerLoop(std::chrono::milliseconds duration, const std::function<bool()>& done = {},
               const std::function<void(Clock::time_point)>& seen = {}) {
    int steps = 0;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end && !getGameOver()) {
        UpdateRenderWindow();
        ++steps;
        if (seen) seen(Clock::now());
        if (done && done()) break;
        WaitForNextStep(kLongestWaitMs);
    }
    return steps;
}

// The loop of a player that sleeps 1 ms after every step.
void millisecondLoop(const std::function<bool()>& done, const std::function<void(Clock::time_point)>& seen,
                     std::chrono::milliseconds giveUp = 5s) {
    const auto end = Clock::now() + giveUp;
    while (Clock::now() < end) {
        UpdateRenderWindow();
        if (seen) seen(Clock::now());
        if (done()) break;
        std::this_thread::sleep_for(1ms);
    }
}
}  // namespace

// What a page does by itself decides how often the player steps: not at all when it is still
// (apart from renewing the screen once a second), at the frames of an animation, at the times of
// a timer.
TEST(PlayerWait, AStillPageHardlyStepsAndWhatChangesByItselfStepsAtItsTimes) {
    struct Scene {
        const char* what;
        std::string script;
        std::function<void(Game&)> setUp;
        int maxSteps;      // over one second
        int minRendered;   // frames rendered over one second
        int maxRendered;
    } scenes[] = {
        {"a still page", "bg blue.png\nwait\n", {}, 30, 0, 10},
        // Five frames of 200 ms a second.
        {"a frame animation", "animation flash 1 red.png 200 green.png 200\nbg blue.png\ncg f flash 0 0 1\nwait\n", {},
         40, 4, 15},
        {"a repeating timer of 250 ms", "bg blue.png\nwait\n",
         [](Game& g) {
             Timer t;
             t.name = L"tick";
             t.last = Clock::now();
             t.period = 250ms;
             t.command = L"var ticks += 1";
             t.repeat = true;
             g.state().m_timers.push_back(t);
         },
         40, 0, 10},
        // It shows and hides twice a second.
        {"a page of text with a blinking wait icon",
         "bg blue.png\n" + kTextArea + "textSpeed box 0\ntextWaitIcon box green.png\n\"Hello, world\n", {}, 30, 2, 10},
        // 20 letters at 50 ms: about 14 new letters in the second measured, then the icon.
        {"a text that flows", "bg blue.png\n" + kTextArea + "textSpeed box 50\n\"ABCDEFGHIJKLMNOPQRST\n", {}, 72, 10, 30},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.what);
        Game g(s.script);
        ASSERT_NE(g.handle, 0u);
        if (s.setUp) s.setUp(g);
        playerLoop(300ms);  // the first frames
        const long long rendered = Services::renderedFrames();
        const std::wstring ticksBefore = g.var(L"ticks");
        const int steps = playerLoop(1000ms);
        EXPECT_LE(steps, s.maxSteps);
        EXPECT_GE(Services::renderedFrames() - rendered, s.minRendered);
        EXPECT_LE(Services::renderedFrames() - rendered, s.maxRendered);
        if (s.setUp) {
            const int ticks = std::stoi(g.var(L"ticks")) - (ticksBefore.empty() ? 0 : std::stoi(ticksBefore));
            EXPECT_GE(ticks, 3);
            EXPECT_LE(ticks, 5);
        }
    }
}

// Three waits of 300 ms in a row: each ends within one draw slot of its 300 ms (the best of
// them; none may sleep on towards the longest wait).
TEST(PlayerWait, ATimedWaitEndsWithinADrawSlot) {
    Game g("wait 300\nvar w = 1\nwait 300\nvar w = 2\nwait 300\nvar w = 3\nwait\n");
    ASSERT_NE(g.handle, 0u);
    std::vector<double> waited;
    Clock::time_point start = g.main().m_syncStart;
    std::wstring last;
    playerLoop(3s, [&] { return waited.size() == 3; },
               [&](Clock::time_point now) {
                   if (g.var(L"w") != last) {
                       last = g.var(L"w");
                       waited.push_back(msBetween(start, now));
                   }
                   if (g.main().getParserState() == SYNC_EXEC) start = g.main().m_syncStart;
               });
    ASSERT_EQ(waited.size(), 3u);
    for (double ms : waited) {
        EXPECT_GE(ms, 300.0);
        EXPECT_LT(ms, 300.0 + 10 * kSlotMs);
    }
    EXPECT_LE(*std::min_element(waited.begin(), waited.end()), 300.0 + kSlotMs + 3.0);
}

// A key pressed while the player sleeps on a still page wakes it: the trigger's command has run
// within one draw slot of the press (the best of three presses).
TEST(PlayerWait, AKeyTriggerFiresWithinADrawSlotOfThePress) {
    Game g("bg blue.png\nkeyTrigger k var pressed += 1\nwait\n");
    ASSERT_NE(g.handle, 0u);
    playerLoop(300ms);  // mapped, shown, asleep
    std::vector<double> latencies;
    for (int press = 1; press <= 3; ++press) {
        std::atomic<bool> sent{false};
        Clock::time_point sentAt;
        std::jthread presser([&] {
            std::this_thread::sleep_for(200ms);
            test::HostWindow x(1, 1);
            // Windows of other tests may have taken the focus, and keys count only with it.
            x.sendFocusIn(g.handle);
            sentAt = Clock::now();
            x.sendKey(g.handle, XK_k);
            sent = true;
        });
        const std::wstring want = std::to_wstring(press);
        Clock::time_point firedAt{};
        playerLoop(3s, [&] { return firedAt != Clock::time_point{}; },
                   [&](Clock::time_point now) {
                       if (firedAt == Clock::time_point{} && g.var(L"pressed") == want) firedAt = now;
                   });
        presser.join();
        ASSERT_TRUE(sent);
        ASSERT_NE(firedAt, Clock::time_point{}) << "press " << press << " did not fire";
        latencies.push_back(msBetween(sentAt, firedAt));
    }
    for (double ms : latencies) EXPECT_LT(ms, 10 * kSlotMs);
    EXPECT_LE(*std::min_element(latencies.begin(), latencies.end()), kSlotMs);
}

// The same 500 ms move drawn by a player that steps every millisecond and by the waiting player:
// the waiting one draws as many frames, at the same spacing, and ends on the destination. The
// two players take turns, three moves each, and their frames are compared together: what a busy
// machine does to the times of the frames (late wake-ups, slow steps) then falls on both alike,
// as it would not on two single moves a second apart.
TEST(PlayerWait, ATweenIsDrawnInTheSameSlotsAsWithAStepEveryMillisecond) {
    constexpr int kRounds = 3;
    std::string script = "cg box red.png 0 0 1\n";
    for (int i = 0; i < kRounds; ++i) script += ".move box 400 0 500\nwait 200\n.move box 0 0 500\nwait 200\n";
    Game g(script + "wait\n");
    ASSERT_NE(g.handle, 0u);
    auto box = g.sprite(L"box");
    ASSERT_NE(box, nullptr);
    struct Frame {
        double ms;  // from the first frame of the move
        float x;    // where the box's left edge was drawn
    };
    // Notes each frame rendered.
    auto recorder = [box](std::vector<Frame>& frames) {
        return [&frames, box, rendered = Services::renderedFrames(), start = Clock::time_point{}](
                   Clock::time_point now) mutable {
            if (Services::renderedFrames() == rendered) return;
            rendered = Services::renderedFrames();
            if (start == Clock::time_point{}) start = now;
            frames.push_back({msBetween(start, now), box->newestState()->getGlobalBounds().left});
        };
    };
    auto moving = [&] { return g.main().getParserState() == WAIT_CMDFIN; };
    // Done once the move has ended and a frame has shown its destination.
    auto drawnAt = [&](const std::vector<Frame>& frames, float x) {
        return !moving() && !frames.empty() && frames.back().x == x;
    };
    // About 36 frames in 500 ms, one slot apart (a second that was still for a while may first
    // catch up on the frames it did not draw, 1 ms apart): the gaps between frames, without
    // those of a catch-up.
    auto addGaps = [](const std::vector<Frame>& f, std::vector<double>& g) {
        for (size_t i = 1; i < f.size(); ++i)
            if (f[i].ms - f[i - 1].ms > kSlotMs / 2) g.push_back(f[i].ms - f[i - 1].ms);
    };
    std::vector<double> gapsA, gapsB;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Frame> everyMs, waiting;
        if (round > 1) playerLoop(2s, moving);  // the wait of 200 ms, up to the move out
        millisecondLoop([&] { return drawnAt(everyMs, 400.f); }, recorder(everyMs));
        playerLoop(2s, moving);  // the wait of 200 ms, up to the move back
        playerLoop(3s, [&] { return drawnAt(waiting, 0.f); }, recorder(waiting));

        ASSERT_FALSE(everyMs.empty());
        ASSERT_FALSE(waiting.empty());
        EXPECT_EQ(everyMs.back().x, 400.f);
        EXPECT_EQ(waiting.back().x, 0.f) << "the end of the move was not drawn";
        EXPECT_LT(waiting.back().ms, 500.0 + 4 * kSlotMs);
        // The drawn positions go one way, from the start to the destination.
        for (size_t i = 1; i < waiting.size(); ++i) EXPECT_LE(waiting[i].x, waiting[i - 1].x);
        addGaps(everyMs, gapsA);
        addGaps(waiting, gapsB);
    }
    // The waiting player draws about as many frames, one slot apart as the other one's are, and
    // skips hardly more slots than the other one (a busy machine makes both late now and then).
    std::sort(gapsA.begin(), gapsA.end());
    std::sort(gapsB.begin(), gapsB.end());
    auto skipped = [](const std::vector<double>& g) {
        return std::count_if(g.begin(), g.end(), [](double ms) { return ms > 1.5 * kSlotMs; });
    };
    ASSERT_FALSE(gapsA.empty());
    ASSERT_FALSE(gapsB.empty());
    const std::string figures = "every ms: " + std::to_string(gapsA.size()) + " gaps, median " +
                                std::to_string(gapsA[gapsA.size() / 2]) + " ms, " + std::to_string(skipped(gapsA)) +
                                " skipped; waiting: " + std::to_string(gapsB.size()) + " gaps, median " +
                                std::to_string(gapsB[gapsB.size() / 2]) + " ms, " + std::to_string(skipped(gapsB)) +
                                " skipped";
    EXPECT_GE(gapsB.size() * 4, gapsA.size() * 3) << figures;
    EXPECT_GE(gapsB.size(), kRounds * 20u) << figures;
    EXPECT_NEAR(gapsB[gapsB.size() / 2], gapsA[gapsA.size() / 2], 4.0) << figures;
    EXPECT_LE(skipped(gapsB), skipped(gapsA) + 3 + static_cast<long>(gapsB.size() / 10)) << figures;
}
