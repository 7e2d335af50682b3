// Movies in a running novel: the movie command and its bad lines, the loader's loose files,
// archives and latch, fitting, the waits for a movie's end (ended by the movie, a click or
// continueRead), repeating movies, colour as volume and burial.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "InputFixture.h"
#include "Movie.h"
#include "MovieFixtures.h"
#include "PictureNovel.h"
#include "Transformations.h"
#include "Variables.h"
#include "entities/NMovie.h"

using namespace orv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The picture tests' words, with the repeat word and the movie-wait words.
const std::string kMovieAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bg\" custom=\"bg\"/>"
    "</Types><CmdOptions><o name=\"repeat\" custom=\"repeat\"/><o name=\"movieFin\" custom=\"movieFin\"/>"
    "<o name=\"userCanEnd\" custom=\"userCanEnd\"/></CmdOptions></Keywords></ScriptStrings>\n";

// The fixture these tests share: it adds the script words for movies and a silent colour movie to
// the picture novel's game folder. Both are written in the constructor, so they lie on disk before
// a test calls play. The movie with sound is written only by the tests that ask for it through
// soundMovie.
struct MovieNovel : test::PictureNovel {
    MovieNovel() {
        game.write("Config/aliases.xml", kMovieAliases);
        EXPECT_TRUE(test::writeColourMovie(game.path() / "Movies/colours.avi", false));
    }
    void soundMovie() { EXPECT_TRUE(test::writeColourMovie(game.path() / "Movies/colours_sound.avi", true)); }

    // Null has two meanings here: there is no entity of that name, or there is one that is not a
    // movie, since the cast then fails. The test for a taken name relies on the second.
    std::shared_ptr<NMovie> movie(const std::wstring& name) {
        return std::dynamic_pointer_cast<NMovie>(registry().getEntityWithName(name));
    }
    ParserState waiting() { return main().getParserState(); }
    // Engine steps of ms on the clock (with a moment of real time for the decoder) until pred.
    template <class Pred>
    bool stepUntil(Pred pred, std::chrono::milliseconds ms = 20ms, int steps = 600) {
        // The condition is tested before each step, so one that already holds costs no step, and
        // once more after the last. The defaults allow 600 steps of 20 ms, which is 12 s on the
        // engine clock, while the sleeps give the decoder at least 1.2 s of real time.
        for (int i = 0; i < steps; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(2ms);
            step(ms);
        }
        return pred();
    }
    // Engine steps with the clock standing still, giving the decoder time to catch up.
    void catchUp() {
        // The decoder works on its own thread in real time, while the engine clock moves only by
        // what step is given. Ten rounds give it at least 50 ms to deliver, and the steps of 0 ms
        // let the engine take up the pictures without changing which one is due.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(5ms);
            step(0ms);
        }
    }
    sf::Color pixel(unsigned x, unsigned y) { return drawFrame().getPixel(x, y); }
};

// Counts the threads of this process by the name Linux shows in their comm file. A thread that
// ends between the listing and the opening of its file leaves the name empty and is not counted.
// Linux cuts such names at 15 characters, so a longer decoder name would have to be compared in
// its cut form.
int decoderThreads() {
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "movie-decoder") ++n;
    }
    return n;
}

// Counts whatever threads the process has, the test's own included, so the number means something
// only against an earlier count.
int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace

TEST(MovieCommand, FitsTheMovieIntoItsRectangleAndShowsIt) {
    struct Row {
        std::wstring line;
        sf::Vector2f size, position, scale;
    };
    // The last two numbers of the command are width and height, and 0 keeps the native 64x48 in
    // that direction. Width 1280 gives 1280 / 64 = 20 across while the height stays at scale 1, so
    // proportions are not kept. 96.7 is cut to 96, which is 96 / 48 = 2. The last row is held at
    // 16384, or 16384 / 64 = 256, and its height of -4 counts like 0.
    const Row rows[] = {
        {L"movie m colours.avi 10 20 3 0 0", {64, 48}, {10, 20}, {1, 1}},            // its own size
        {L"movie m colours.avi 0 0 3 1280 0", {1280, 48}, {0, 0}, {20, 1}},          // stretched across
        {L"movie m colours.avi 0 0 3 128 96.7", {128, 96}, {0, 0}, {2, 2}},          // whole numbers
        {L"movie m colours.avi 0 0 3 99999999 -4", {16384, 48}, {0, 0}, {256, 1}},   // held at the limit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(NHelper::ws2s(row.line));
        // A new novel for each row keeps the name m free; a second entity under a registered name
        // would be refused.
        MovieNovel p;
        ASSERT_TRUE(p.play("// start\n"));
        p.line(row.line);
        auto m = p.movie(L"m");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getNType(), ntype::MOVIE);
        EXPECT_EQ(p.registry().getEntityLayerWithName(L"m"), 3);
        EXPECT_EQ(m->getSize(), row.size);
        EXPECT_EQ(m->getMovie()->getPosition(), row.position);
        EXPECT_EQ(m->getMovie()->getScale(), row.scale);
        EXPECT_EQ(m->getFileName(), L"colours.avi");
        // The command itself starts the movie: no engine step has run since the line.
        EXPECT_EQ(m->getMovie()->getStatus(), sfe::Playing);
    }
}

TEST(MovieCommand, DrawsThePictureDueOnTheEngineClock) {
    MovieNovel p;
    ASSERT_TRUE(p.play("// start\nmovie m colours.avi 10 20 3 0 0\n"));
    p.step(500ms);
    p.catchUp();
    // Pixel (42, 44) is the middle of the picture: the position (10, 20) plus half of 64x48. The
    // movie shows one colour per second, so at 0.5 s the first is due, well away from a change of
    // colour.
    EXPECT_TRUE(test::near(p.pixel(42, 44), test::kSecondColours[0]));
    EXPECT_EQ(p.pixel(5, 5), sf::Color::Black);  // outside the rectangle
    p.step(1000ms);
    p.catchUp();
    EXPECT_TRUE(test::near(p.pixel(42, 44), test::kSecondColours[1]));
    // Its origin centred on its native size, it stays where it is.
    centerEntityOrigin(*p.movie(L"m"));
    // The origin moves to (32, 24), yet the picture's own corner still lands on (10, 20). The
    // position therefore has to move by the same amount, to (42, 44), or the picture would jump up
    // and to the left.
    EXPECT_EQ(p.movie(L"m")->getMovie()->getOrigin(), sf::Vector2f(32, 24));
    EXPECT_EQ(p.movie(L"m")->getMovie()->getTransform().transformPoint(0, 0), sf::Vector2f(10, 20));
    EXPECT_EQ(test::countOf(p.log(), "nothing to centre"), 0);
    const std::string log = p.log();
    EXPECT_EQ(test::countOf(log, "[NMovie::loadMovieFromFile] LOAD METHOD SET: LOAD_FROM_FILE"), 1) << log;
}

TEST(MovieCommand, BadLinesStartNothing) {
    MovieNovel p;
    // This file exists but cannot be decoded, unlike missing.avi. Both end in the same NStream
    // message, so the player's own reason is looked for separately below.
    p.game.write("Movies/notes.avi", "not a movie at all\n");
    const std::pair<std::string, std::string> rows[] = {
        {"movie m1 colours.avi 0 0 1 0 0 loop", "ERROR. (ExecuteMovie) INVALID PARAMETER:'loop' (script:start.txt, line:2)"},
        {"movie m2 colours.avi left 0 1 0 0", "TOKEN NOT A NUMBER"},
        {"movie m3 colours.avi 0 0 1 0 wide repeat", "TOKEN NOT A NUMBER"},
        {"movie m4 missing.avi 0 0 1 0 0",
         "[NMovie::loadMovieFromFile] ERROR. NStream::open FAILED. filepath:missing.avi (script:start.txt, line:5)"},
        {"movie m5 notes.avi 0 0 1 0 0", "NStream::open FAILED. filepath:notes.avi (script:start.txt, line:6)"},
        {"movie m6 ../Scripts/start.txt 0 0 1 0 0", "'Movies/../Scripts/start.txt' leaves its folder: refused"},
        {"movie taken colours.avi 0 0 1 0 0", "ERROR. (InsNovelEntity) name:taken already exists"},
    };
    std::string script = "cg taken red.png 0 0 1\n";
    for (const auto& [line, logged] : rows) script += line + "\n";
    ASSERT_TRUE(p.play(script + "wait movieFin\nvar after = 1\n"));
    for (const wchar_t* name : {L"m1", L"m2", L"m3", L"m4", L"m5", L"m6"}) EXPECT_FALSE(p.movie(name));
    // An entity called taken does exist, but it is the picture from the first line; the null here
    // says that the movie did not replace it.
    EXPECT_FALSE(p.movie(L"taken"));
    // The wait depends on this count. If a refused movie were left in it, wait movieFin would hold
    // the script for a movie that can never end.
    EXPECT_EQ(NMovie::moviesInFirstPass(), 0);
    // Nothing is waited for: the line after the wait has run.
    EXPECT_EQ(getVariableValue(L"after"), L"1");
    const std::string log = p.log();
    for (const auto& [line, logged] : rows) EXPECT_GE(test::countOf(log, logged), 1) << line << "\n" << log;
    // Rows m2 and m3 expect the same text, so the loop above cannot tell their messages apart. The
    // quoted tokens can, and one message for each makes two.
    EXPECT_EQ(test::countOf(log, "TOKEN NOT A NUMBER 'left'") + test::countOf(log, "TOKEN NOT A NUMBER 'wide'"), 2);
    EXPECT_EQ(test::countOf(log, "notes.avi': Invalid data"), 1) << log;  // the player's reason
    // The load method is settled by the first movie that loads, so a run of refused ones must
    // leave it open.
    EXPECT_EQ(test::countOf(log, "[NMovie::loadMovieFromFile] LOAD METHOD SET"), 0) << log;
}

TEST(MovieCommand, SkipModeStartsOnlyRepeatingMoviesAndEditModeNone) {
    MovieNovel p;
    ASSERT_TRUE(p.play("// start\n"));
    // With this value the engine takes itself to be in skip mode, as the log line below confirms.
    // A movie that plays once is passed over there, while a repeating one still appears.
    p.state().m_textReadMethod = 2;
    p.line(L"movie once colours.avi 0 0 1 0 0");
    p.line(L"movie loop colours.avi 0 0 1 0 0 repeat");
    EXPECT_FALSE(p.movie(L"once"));
    ASSERT_TRUE(p.movie(L"loop"));
    EXPECT_TRUE(p.movie(L"loop")->getRepeat());
    EXPECT_EQ(test::countOf(p.log(), "skip mode: movie 'once' is not started"), 1);

    // Reading goes back to normal first, so that the game mode alone can be the reason why the
    // next movie is not started.
    p.state().m_textReadMethod = 0;
    p.state().m_gameMode = false;
    p.line(L"movie edit colours.avi 0 0 1 0 0");
    EXPECT_FALSE(p.movie(L"edit"));
}

TEST(MovieWait, GoesOnInTheFrameAfterTheMovieEnds) {
    MovieNovel p;
    ASSERT_TRUE(p.play("// start\nmovie m colours.avi 0 0 1 0 0\nwait movieFin\nvar after = 1\n"));
    EXPECT_EQ(p.waiting(), WAIT_MOVIEFIN);
    // The movie lasts 3 s, so at 2.8 s it is in its last second and the wait must still hold.
    p.step(2800ms);
    p.catchUp();
    EXPECT_EQ(p.waiting(), WAIT_MOVIEFIN);
    EXPECT_NE(getVariableValue(L"after"), L"1");
    // This stops at the step in which the movie is seen to have ended; the settle after it
    // supplies the frames in which the script goes on.
    ASSERT_TRUE(p.stepUntil([&] { return p.movie(L"m")->getMovie()->getStatus() == sfe::Stopped; }));
    p.settle();
    EXPECT_EQ(getVariableValue(L"after"), L"1");
    // The ended movie stays registered, on its last picture.
    ASSERT_TRUE(p.movie(L"m"));
    EXPECT_TRUE(test::near(p.pixel(32, 24), test::kSecondColours[2]));
}

TEST(MovieWait, AnEndedMovieDoesNotReleaseALaterWaitForAnother) {
    MovieNovel p;
    // The second wait comes when a has ended and b has not started, so it must pass at once. The
    // third comes with a stopped but still registered and b playing, so it must hold: what counts
    // is a movie in its first pass, not one that is merely there.
    ASSERT_TRUE(p.play("// start\nmovie a colours.avi 0 0 1 0 0\nwait movieFin\nvar first = 1\nwait movieFin\n"
                       "var second = 1\nmovie b colours.avi 100 0 1 0 0\nwait movieFin\nvar third = 1\n"));
    ASSERT_TRUE(p.stepUntil([&] { return getVariableValue(L"first") == L"1"; }, 100ms));
    p.settle();
    // With no movie in its first pass the second wait does not wait.
    EXPECT_EQ(getVariableValue(L"second"), L"1");
    ASSERT_TRUE(p.movie(L"b"));
    EXPECT_EQ(p.waiting(), WAIT_MOVIEFIN);
    // a is stopped and registered, and b still plays: the wait goes on.
    p.step(1000ms);
    p.catchUp();
    EXPECT_EQ(p.waiting(), WAIT_MOVIEFIN);
    EXPECT_NE(getVariableValue(L"third"), L"1");
    ASSERT_TRUE(p.stepUntil([&] { return getVariableValue(L"third") == L"1"; }, 100ms));
}

TEST(MovieWait, ARepeatingMovieReleasesAtTheEndOfItsFirstPassAndPlaysOn) {
    MovieNovel p;
    ASSERT_TRUE(p.play("// start\nmovie m colours.avi 0 0 1 0 0 repeat\nwait movieFin\nvar after = 1\n"));
    auto m = p.movie(L"m");
    ASSERT_TRUE(m);
    // The frame in which it ends: the wait is released and the movie starts again.
    bool restarted = false;
    for (int i = 0; i < 400 && !restarted; ++i) {
        std::this_thread::sleep_for(2ms);
        p.step(20ms);
        // Both halves are needed. An offset below 1 s is also true at the start of the first pass,
        // and having left that pass does not show that the movie went back to its beginning. The
        // loop allows 400 steps of 20 ms, or 8 s, for a movie of 3 s.
        restarted = m->getMovie()->getPlayingOffset().asSeconds() < 1.0f && !m->inFirstPass();
    }
    ASSERT_TRUE(restarted);
    EXPECT_EQ(m->getMovie()->getStatus(), sfe::Playing);
    p.settle();
    EXPECT_EQ(getVariableValue(L"after"), L"1");
    p.step(500ms);
    p.catchUp();
    EXPECT_TRUE(test::near(p.pixel(32, 24), test::kSecondColours[0]));
}

TEST(MovieWait, TheUserEndsItByAClickOrContinueRead) {
    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "click" : "continueRead");
        MovieNovel p;
        ASSERT_TRUE(p.play("// start\nmovie m colours.avi 0 0 1 0 0\nwait movieFin userCanEnd\nvar after = 1\n"));
        EXPECT_EQ(p.waiting(), WAIT_MOVIEFIN_USERCANEND);
        // Only 0.2 s of the 3 s have passed, so the movie's own end cannot be what releases the
        // wait.
        p.step(200ms);
        if (byClick)
            Services::UpdatePointer(test::mouseButton(sf::Mouse::Left, true, 5, 5));  // focus aside
        else
            p.line(L"continueRead");
        p.settle();
        EXPECT_EQ(getVariableValue(L"after"), L"1");
        // The movie itself plays on.
        EXPECT_EQ(p.movie(L"m")->getMovie()->getStatus(), sfe::Playing);
    }
    // A plain wait is not ended by a click.
    MovieNovel p;
    // The same click as before, but without userCanEnd on the wait; the parser state has to stay
    // as it was.
    ASSERT_TRUE(p.play("// start\nmovie m colours.avi 0 0 1 0 0\nwait movieFin\nvar after = 1\n"));
    Services::UpdatePointer(test::mouseButton(sf::Mouse::Left, true, 5, 5));  // focus aside
    p.settle();
    EXPECT_EQ(p.waiting(), WAIT_MOVIEFIN);
}

// A restored game brings an ended movie back on its last picture; a repeating one stays stopped too.
TEST(MovieRestore, AnEndedMovieComesBackOnItsLastPictureAndStaysThere) {
    // The repeat word carries its own leading space because it is appended straight to the last
    // number of the movie line.
    for (const std::wstring repeat : {L"", L" repeat"}) {
        SCOPED_TRACE(NHelper::ws2s(repeat));
        MovieNovel p;
        ASSERT_TRUE(p.play("// start\nmovie m colours.avi 0 0 1 0 0" + NHelper::ws2s(repeat) +
                           "\nwait movieFin\nvar after = 1\nwait movieFin\nvar again = 1\n"));
        auto m = p.movie(L"m");
        ASSERT_TRUE(m);
        EXPECT_EQ(p.waiting(), WAIT_MOVIEFIN);
        // Called directly, in place of loading a saved game. It takes the movie out of its first
        // pass, and that is what releases the wait the script is already in.
        EXPECT_TRUE(m->showEnded());
        EXPECT_FALSE(m->inFirstPass());
        EXPECT_TRUE(m->isEnded());
        p.settle();
        // The wait it held goes on, and a later one does not wait for it.
        EXPECT_EQ(getVariableValue(L"after"), L"1");
        EXPECT_EQ(getVariableValue(L"again"), L"1");
        EXPECT_TRUE(test::near(p.pixel(32, 24), test::kSecondColours[2]));
        // A movie that had started again would be at 1.5 s now and show the second colour, so the
        // third one proves that it stood still.
        p.step(1500ms);
        p.catchUp();
        EXPECT_EQ(m->getMovie()->getStatus(), sfe::Stopped);
        EXPECT_TRUE(test::near(p.pixel(32, 24), test::kSecondColours[2])) << "it does not start again";
        EXPECT_EQ(test::countOf(p.log(), "ERROR"), 0) << p.log();
    }
}

TEST(MovieVolume, ColourIsVolume) {
    MovieNovel p;
    p.soundMovie();
    ASSERT_TRUE(p.play("// start\nmovie m colours_sound.avi 0 0 1 0 0\n"));
    auto m = p.movie(L"m");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getColor().a, 255);
    // Volume is alpha times 100 / 255: alpha 51 gives 20, and 127.5 gives 50.
    const std::pair<float, float> alphaToVolume[] = {{255, 100}, {51, 20}, {127.5f, 50}};
    for (auto [alpha, volume] : alphaToVolume) {
        m->setVolumeFromAlpha(alpha);
        EXPECT_FLOAT_EQ(m->getMovie()->getVolume(), volume) << alpha;
    }
    m->getMovie()->setVolume(50);
    // Volume 50 is alpha 127.5. A colour holds whole numbers, so its alpha reads 127, while
    // getVolumeAsAlpha keeps the half. Going through the colour would lose a little volume on the
    // way back.
    EXPECT_EQ(m->getColor().a, 127);
    EXPECT_FLOAT_EQ(m->getVolumeAsAlpha(), 127.5f);
    // The volume command sets the alpha: 50% is alpha 50, a movie volume of 19.6.
    p.line(L"volume m 50%");
    EXPECT_NEAR(m->getMovie()->getVolume(), 50.f * 100.f / 255.f, 1e-4);
    EXPECT_EQ(m->getMovie()->getStatus(), sfe::Playing);
    // Alpha 0 stops it.
    m->setColor(sf::Color(255, 255, 255, 0));
    EXPECT_EQ(m->getMovie()->getStatus(), sfe::Stopped);
}

TEST(MovieVolume, AFadeToNothingStopsARepeatingMovieForGood) {
    MovieNovel p;
    ASSERT_TRUE(p.play("// start\nmovie m colours.avi 0 0 1 0 0 repeat\nwait movieFin\nvar after = 1\n"));
    auto m = p.movie(L"m");
    ASSERT_TRUE(m);
    p.step(300ms);
    p.line(L"alpha m 0 200");
    // At most 20 steps of 50 ms run here, 1 s on top of the 0.3 s before. That is short of the 3 s
    // the movie lasts, so a stop seen here comes from the fade and not from the end of a pass.
    ASSERT_TRUE(p.stepUntil([&] { return m->getMovie()->getStatus() == sfe::Stopped; }, 50ms, 20));
    p.settle();
    // The first pass was never finished, yet the wait is over: a movie stopped by its alpha no
    // longer holds the script.
    EXPECT_EQ(getVariableValue(L"after"), L"1");
    p.step(1000ms);
    p.catchUp();
    EXPECT_EQ(m->getMovie()->getStatus(), sfe::Stopped);
    // fadeout also removes it: buried, it is gone.
    p.line(L"fadeout m 100");
    p.step(200ms);
    p.settle();
    EXPECT_FALSE(p.movie(L"m"));
    // The test's own pointer keeps the entity alive after it has left the registry, but the player
    // inside it has been let go, so getMovie returns null.
    EXPECT_FALSE(m->getMovie());
}

TEST(MovieBurial, ARemovedMovieLeavesNoThreads) {
    MovieNovel p;
    p.soundMovie();
    ASSERT_TRUE(p.play("// start\n"));
    // The first sound opens the device (and its mixing thread) for the process.
    p.line(L"movie first colours_sound.avi 0 0 1 0 0");
    p.catchUp();
    p.line(L"clear");
    p.settle();
    ASSERT_FALSE(p.movie(L"first"));
    EXPECT_EQ(decoderThreads(), 0);
    // Taken only after a movie with sound has come and gone, so the mixing thread that stays with
    // the process is already in the count. Taken earlier, it would make the last comparison fail
    // by that thread.
    const int baseline = threadCount();

    p.line(L"movie m colours_sound.avi 0 0 1 0 0");
    p.catchUp();
    EXPECT_EQ(decoderThreads(), 1);
    EXPECT_GT(threadCount(), baseline);  // the decoder and SFML's sound thread
    p.line(L"clear");
    p.settle();
    EXPECT_FALSE(p.movie(L"m"));
    EXPECT_EQ(decoderThreads(), 0);
    EXPECT_EQ(threadCount(), baseline);
    EXPECT_EQ(NMovie::moviesInFirstPass(), 0);
}

namespace {
// Returns the movie as bytes, so that a test can place it in an archive alone, with no loose copy
// under the archived name.
std::string colourMovieBytes() {
    test::GameFolder scratch;
    EXPECT_TRUE(test::writeColourMovie(scratch.path() / "c.avi", false));
    return test::readAll(scratch.path() / "c.avi");
}
}  // namespace

// The first movie from the archive: streams from then on, a loose file is not looked at.
TEST(MovieLoader, AnArchivedFirstMovieLatchesStreams) {
    const std::string colours = colourMovieBytes();
    {
        MovieNovel p;
        test::make7zArchive("Data/data004.ovdat", "Copy", test::ENGINE_PASSWORD, {{"Movies/arch.avi", colours}});
        ASSERT_TRUE(p.play("// start\nmovie a arch.avi 0 0 1 0 0\nmovie b colours.avi 0 0 1 0 0\n"));
        ASSERT_TRUE(p.movie(L"a"));
        EXPECT_EQ(p.movie(L"a")->getFileName(), L"arch.avi");
        EXPECT_EQ(NMovie::loadMethod(), LOAD_FROM_STREAM);
        // colours.avi does lie loose in the Movies folder, written by the fixture. It is not found
        // because the first movie came from the archive and the loader now asks only there.
        EXPECT_FALSE(p.movie(L"b"));
        const std::string log = p.log();
        EXPECT_EQ(test::countOf(log, "[NMovie::loadMovieFromFile] LOAD METHOD SET: LOAD_FROM_STREAM"), 1) << log;
        EXPECT_EQ(test::countOf(log, "NStream::open FAILED. filepath:colours.avi"), 1) << log;
        p.step(500ms);
        p.catchUp();
        EXPECT_TRUE(test::near(p.pixel(32, 24), test::kSecondColours[0]));
    }
}

// The first movie loose: the archive is still the fallback for one that is not.
TEST(MovieLoader, ALooseFirstMovieLatchesFilesWithTheArchiveBehind) {
    const std::string colours = colourMovieBytes();
    {
        MovieNovel p;
        test::make7zArchive("Data/data004.ovdat", "Copy", test::ENGINE_PASSWORD, {{"Movies/arch.avi", colours}});
        ASSERT_TRUE(p.play("// start\nmovie b colours.avi 0 0 1 0 0\nmovie a arch.avi 100 0 1 0 0\n"));
        // Read after the second movie has come out of the archive: falling back for one movie does
        // not change the method the first one set.
        EXPECT_EQ(NMovie::loadMethod(), LOAD_FROM_FILE);
        ASSERT_TRUE(p.movie(L"b"));
        ASSERT_TRUE(p.movie(L"a"));
        EXPECT_EQ(p.movie(L"a")->getFileName(), L"arch.avi");
        EXPECT_EQ(test::countOf(p.log(), "[NMovie::loadMovieFromFile] LOAD METHOD SET"), 1);
    }
}

TEST(MovieLoader, ASoundOnlyMovieDrawsNothingAndItsWaitEnds) {
    MovieNovel p;
    EXPECT_TRUE(test::writeSoundOnlyMovie(p.game.path() / "Movies/tone.wav", 0.5));
    ASSERT_TRUE(p.play("// start\nmovie m tone.wav 0 0 1 0 0\nwait movieFin\nvar after = 1\n"));
    auto m = p.movie(L"m");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getSize(), sf::Vector2f(0, 0));
    EXPECT_EQ(p.pixel(1, 1), sf::Color::Black);
    // When the tone is heard it runs in real time, not on the engine clock. 400 steps sleep at
    // least 0.8 s in all, which is longer than the 0.5 s tone.
    ASSERT_TRUE(p.stepUntil([&] { return getVariableValue(L"after") == L"1"; }, 20ms, 400));
}
