// The movie player on FFmpeg: files and in-memory streams, the native size and fitting, playing
// to the end on the engine clock or on its sound, rewinding and pausing, volume, what is not a
// movie, damaged streams and movies destroyed while they play. Also runs under the thread
// sanitizer (a decoding thread and SFML's sound thread per movie).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <SFML/Graphics/RenderTexture.hpp>

#include "EngineScene.h"
#include "GlTestContext.h"
#include "Movie.h"
#include "MovieFixtures.h"
#include "TestSupport.h"

using namespace orv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A movie held in memory, as an archive entry is; reads fail once failAfter bytes have been read
// past (a damaged medium).
struct MemoryStream : sf::InputStream {
    std::string data;
    sf::Int64 pos = 0;
    // Negative means that reads do not fail. The tests set it after opening, so that the movie
    // opens normally and the damage is met while decoding.
    sf::Int64 failAfter = -1;
    explicit MemoryStream(std::string bytes) : data(std::move(bytes)) {}
    sf::Int64 read(void* out, sf::Int64 size) override {
        // Only the position at the start of the read is compared, so a read that begins before the
        // limit and runs across it still succeeds.
        if (failAfter >= 0 && pos >= failAfter) return -1;
        // A read is cut to what is left: with 10 bytes held and the position at 8, a request for 4
        // gives 2. At the end it gives 0, which means the end of the data, while -1 means an
        // error.
        const sf::Int64 n = std::max<sf::Int64>(0, std::min<sf::Int64>(size, static_cast<sf::Int64>(data.size()) - pos));
        std::memcpy(out, data.data() + pos, static_cast<std::size_t>(n));
        pos += n;
        return n;
    }
    sf::Int64 seek(sf::Int64 position) override {
        // The position just past the last byte is allowed, and the next read there gives 0. A
        // refused seek leaves the position where it was, so pos never exceeds the size.
        if (position < 0 || position > static_cast<sf::Int64>(data.size())) return -1;
        return pos = position;
    }
    sf::Int64 tell() override { return pos; }
    sf::Int64 getSize() override { return static_cast<sf::Int64>(data.size()); }
};

// Writes the three movies most tests open: colours for 3 s without sound, the same with sound, and
// a tone of 1 s with no picture. The GL context is taken first, before a movie or a render target
// is made.
struct Fixtures {
    test::GameFolder game;
    fs::path silent, sound, soundOnly;
    Fixtures() {
        test::holdGlContextUntilExit();
        silent = game.path() / "Movies/colours.avi";
        sound = game.path() / "Movies/colours_sound.avi";
        soundOnly = game.path() / "Movies/tone.wav";
        EXPECT_TRUE(test::writeColourMovie(silent, false));
        EXPECT_TRUE(test::writeColourMovie(sound, true));
        EXPECT_TRUE(test::writeSoundOnlyMovie(soundOnly, 1.0));
    }
    std::string log() { return test::debugLog(game); }
};

// What the movie draws at the centre of a 64x48 target cleared to magenta.
sf::Color drawnCentre(const sfe::Movie& movie) {
    sf::RenderTexture target;
    target.create(64, 48);
    // Magenta stands for nothing drawn: tests that expect no picture compare with it exactly.
    target.clear(sf::Color::Magenta);
    target.draw(movie);
    // SFML finishes a render texture only on display; copied without it, the image need not hold
    // what was just drawn.
    target.display();
    return target.getTexture().copyToImage().getPixel(32, 24);
}

// Updates the movie until pred holds (false after the timeout).
template <class Pred>
bool updateUntil(sfe::Movie& movie, Pred pred, std::chrono::milliseconds timeout = 8s) {
    // The limit is real time, since the decoder and the sound run on it. A ManualClock is not
    // moved here, so a caller that needs engine time advances it beforehand or inside pred. The
    // condition is checked after an update and before the deadline, so it is tried at least once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        movie.update();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

// The clock may already have reached a picture that the decoder has not delivered yet. Updating
// until the colour appears allows for that, and a wrong colour shows up as a timeout.
bool showsColour(sfe::Movie& movie, sf::Color colour) {
    return updateUntil(movie, [&] { return test::near(drawnCentre(movie), colour); });
}

}  // namespace

TEST(MovieLayer, OpensFilesAndInMemoryStreams) {
    Fixtures f;
    struct Row {
        fs::path file;
        bool fromStream;
        sf::Vector2i size;
        bool video, audio;
    };
    const Row rows[] = {
        {f.silent, false, {64, 48}, true, false},
        {f.silent, true, {64, 48}, true, false},
        {f.sound, false, {64, 48}, true, true},
        {f.sound, true, {64, 48}, true, true},
        {f.soundOnly, true, {0, 0}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.filename().string() + (row.fromStream ? " (stream)" : " (file)"));
        // Declared before the movie and therefore destroyed after it. The movie's decoding thread
        // reads from the stream, so the stream has to outlive the movie; keep this order.
        MemoryStream stream(test::readAll(row.file));
        sfe::Movie movie;
        ASSERT_TRUE(row.fromStream ? movie.openFromStream(stream) : movie.openFromFile(row.file.string()));
        EXPECT_EQ(movie.getSize(), row.size);
        EXPECT_EQ(movie.hasVideo(), row.video);
        EXPECT_EQ(movie.hasAudio(), row.audio);
        EXPECT_EQ(movie.getStatus(), sfe::Stopped);
        EXPECT_NEAR(movie.getDuration().asSeconds(), row.video ? 3.0 : 1.0, 0.15);
    }
    EXPECT_EQ(test::countOf(f.log(), "ERROR"), 0) << f.log();
}

TEST(MovieLayer, RefusesWhatIsNotAMovieWithOneLine) {
    Fixtures f;
    f.game.write("Movies/notes.avi", "these are notes, not a movie\n");
    {
        // One player goes through four failed openings in a row, so a failure must leave it fit
        // for the next try. The block ends its life before the log is read, so anything it says on
        // the way out is counted too.
        sfe::Movie movie;
        EXPECT_FALSE(movie.openFromFile((f.game.path() / "Movies/notes.avi").string()));
        EXPECT_FALSE(movie.openFromFile((f.game.path() / "Movies/missing.avi").string()));
        MemoryStream text("plain text");
        EXPECT_FALSE(movie.openFromStream(text));
        MemoryStream empty("");
        EXPECT_FALSE(movie.openFromStream(empty));
        // A movie that did not open does nothing, and says nothing more.
        movie.play();
        movie.update();
        EXPECT_EQ(movie.getStatus(), sfe::Stopped);
        EXPECT_EQ(movie.getSize(), sf::Vector2i(0, 0));
        EXPECT_EQ(drawnCentre(movie), sf::Color::Magenta);
    }
    const std::string log = f.log();
    // Two bad files give two lines and each name occurs once, so neither file was reported twice.
    // The text and the empty stream make the two stream lines.
    EXPECT_EQ(test::countOf(log, "cannot open the movie '"), 2) << log;
    EXPECT_EQ(test::countOf(log, "notes.avi"), 1) << log;
    EXPECT_EQ(test::countOf(log, "missing.avi"), 1) << log;
    EXPECT_EQ(test::countOf(log, "cannot open the movie stream"), 2) << log;
}

TEST(MovieLayer, FitsIntoRectangles) {
    Fixtures f;
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromFile(f.silent.string()));
    struct Row {
        float x, y, w, h;
        bool keep;
        sf::Vector2f position, scale;
    };
    // When proportions are kept, the smaller ratio scales both sides and the rest is split evenly.
    // For 128x48 the ratios are 2 and 1, so the scale is 1 and x is (128 - 64) / 2 = 32. For 64x96
    // at (5, 5) the scale is 1 again and y is 5 + (96 - 48) / 2 = 29.
    const Row rows[] = {
        {0, 0, 64, 48, false, {0, 0}, {1, 1}},
        {10, 20, 64, 48, true, {10, 20}, {1, 1}},
        {0, 0, 128, 48, false, {0, 0}, {2, 1}},           // stretched, proportions not kept
        {0, 0, 128, 48, true, {32, 0}, {1, 1}},           // kept: centred across
        {5, 5, 64, 96, true, {5, 29}, {1, 1}},            // kept: centred down
        {0, 0, 1280, 960, true, {0, 0}, {20, 20}},
        {0, 0, 32, 12, false, {0, 0}, {0.5f, 0.25f}},
    };
    // The same movie is fitted again and again, so a fit has to start from the native size; one
    // that built on the scale before it would fail from the fourth row on.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + (r.keep ? " kept" : " stretched"));
        movie.fit(r.x, r.y, r.w, r.h, r.keep);
        EXPECT_FLOAT_EQ(movie.getPosition().x, r.position.x);
        EXPECT_FLOAT_EQ(movie.getPosition().y, r.position.y);
        EXPECT_FLOAT_EQ(movie.getScale().x, r.scale.x);
        EXPECT_FLOAT_EQ(movie.getScale().y, r.scale.y);
    }
    // A movie without a picture has nothing to scale: it is only placed.
    sfe::Movie tone;
    ASSERT_TRUE(tone.openFromFile(f.soundOnly.string()));
    tone.fit(7, 8, 640, 480, false);
    EXPECT_EQ(tone.getPosition(), sf::Vector2f(7, 8));
    EXPECT_EQ(tone.getScale(), sf::Vector2f(1, 1));
}

TEST(MovieLayer, PlaysToItsEndOnTheEngineClockAndAgainFromTheStart) {
    Fixtures f;
    test::ManualClock clock;
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromFile(f.silent.string()));
    EXPECT_EQ(drawnCentre(movie), sf::Color::Magenta);  // nothing before the first picture
    movie.play();
    EXPECT_EQ(movie.getStatus(), sfe::Playing);

    clock.advance(500ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[0])) << "at 0.5 s";
    clock.advance(1000ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[1])) << "at 1.5 s";
    // However long the decoder took in real time, the offset is the 0.5 s and 1 s given to the
    // clock.
    EXPECT_NEAR(movie.getPlayingOffset().asSeconds(), 1.5, 1e-3);
    clock.advance(1000ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[2])) << "at 2.5 s";
    EXPECT_EQ(movie.getStatus(), sfe::Playing);

    // This brings the clock to 3.1 s, just past the end at 3 s. The status changes only in an
    // update, hence the loop below.
    clock.advance(600ms);
    EXPECT_TRUE(updateUntil(movie, [&] { return movie.getStatus() == sfe::Stopped; }));
    EXPECT_TRUE(test::near(drawnCentre(movie), test::kSecondColours[2])) << "the last picture stays";
    EXPECT_TRUE(movie.passPlayedSomething());
    // Late pictures were skipped, not shown one per update.
    EXPECT_LT(movie.getShownFrameCount(), 30u);
    EXPECT_GT(movie.getDroppedFrameCount(), 0u);

    // At its end, play starts again from the beginning.
    movie.play();
    EXPECT_EQ(movie.getStatus(), sfe::Playing);
    clock.advance(500ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[0])) << "again at 0.5 s";
}

TEST(MovieLayer, RewindsSeeksAndPausesOnTheEngineClock) {
    Fixtures f;
    test::ManualClock clock;
    MemoryStream stream(test::readAll(f.silent));
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromStream(stream));
    movie.play();
    clock.advance(1500ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[1]));

    movie.setPlayingOffset(sf::Time::Zero);  // rewind while playing
    EXPECT_EQ(movie.getStatus(), sfe::Playing);
    EXPECT_NEAR(movie.getPlayingOffset().asSeconds(), 0.0, 1e-3);
    // The clock now stands at 1.7 s in all, where the second colour would be due. The first one
    // proves that the rewind counts from the moment it was made.
    clock.advance(200ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[0]));

    // The clock is not advanced after this seek: the picture at the new place must appear by
    // itself while the movie plays.
    movie.setPlayingOffset(sf::seconds(2.5f));
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[2]));

    movie.pause();
    EXPECT_EQ(movie.getStatus(), sfe::Paused);
    const float at = movie.getPlayingOffset().asSeconds();
    // Five seconds is more than the whole movie, so a pause that let the clock run on would show
    // up as a changed offset or as a stopped movie.
    clock.advance(5000ms);
    movie.update();
    EXPECT_FLOAT_EQ(movie.getPlayingOffset().asSeconds(), at);
    EXPECT_EQ(movie.getStatus(), sfe::Paused);
    movie.setPlayingOffset(sf::seconds(0.5f));  // sought while paused: shown once it plays
    movie.play();
    // The 5 s that passed during the pause must not count either; otherwise the movie would be
    // past its end as soon as it plays.
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[0]));

    movie.stop();
    EXPECT_EQ(movie.getStatus(), sfe::Stopped);
    EXPECT_NEAR(movie.getPlayingOffset().asSeconds(), 0.0, 1e-3);
    movie.play();
    // Stop went back to the beginning, so 1.2 s after the new start the second colour is due.
    clock.advance(1200ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[1]));
}

TEST(MovieLayer, TheSoundIsTheClock) {
    Fixtures f;
    test::ManualClock clock;  // never advanced: only the sound moves the movie on
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromFile(f.sound.string()));
    const auto start = std::chrono::steady_clock::now();
    movie.play();
    EXPECT_TRUE(updateUntil(movie, [&] { return movie.getPlayingOffset().asSeconds() > 1.2f; }));
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[1]));
    EXPECT_TRUE(updateUntil(movie, [&] { return movie.getStatus() == sfe::Stopped; }, 10s));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Three seconds of sound take about three seconds to hear. A much shorter time would mean that
    // the movie ran through without following its sound; the half second allows for inexact
    // timing.
    EXPECT_GT(took, 2.5);
    EXPECT_TRUE(test::near(drawnCentre(movie), test::kSecondColours[2]));
    EXPECT_EQ(test::countOf(f.log(), "ERROR"), 0) << f.log();
}

TEST(MovieLayer, WithoutASoundDeviceThePictureRunsOnTheEngineClock) {
    Fixtures f;
    test::ManualClock clock;
    // The check belongs to the class and so holds for movies made later as well. It is set before
    // the file is opened, because hasAudio already answers by it right after opening. The last
    // line of the test takes it back, or the tests that follow would run without sound.
    sfe::Movie::setSoundCheck([] { return false; });
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromFile(f.sound.string()));
    EXPECT_FALSE(movie.hasAudio());
    movie.play();
    clock.advance(1500ms);
    EXPECT_TRUE(showsColour(movie, test::kSecondColours[1]));
    // 1.5 s and 1.6 s make 3.1 s, past the end of the pictures.
    clock.advance(1600ms);
    EXPECT_TRUE(updateUntil(movie, [&] { return movie.getStatus() == sfe::Stopped; }));
    // A sound-only movie without a device still ends, after its length.
    sfe::Movie tone;
    ASSERT_TRUE(tone.openFromFile(f.soundOnly.string()));
    tone.play();
    tone.update();
    EXPECT_EQ(tone.getStatus(), sfe::Playing);
    // 1.1 s is past the tone's length of 1 s. A single update is enough, as there is no picture to
    // wait for.
    clock.advance(1100ms);
    tone.update();
    EXPECT_EQ(tone.getStatus(), sfe::Stopped);
    sfe::Movie::setSoundCheck(nullptr);
}

TEST(MovieLayer, ASoundOnlyMovieDrawsNothingAndEnds) {
    Fixtures f;
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromFile(f.soundOnly.string()));
    movie.fit(0, 0, 64, 48, false);
    movie.play();
    EXPECT_EQ(drawnCentre(movie), sf::Color::Magenta);
    // The tone plays in real time, so the limit is set far above its length of 1 s.
    EXPECT_TRUE(updateUntil(movie, [&] { return movie.getStatus() == sfe::Stopped; }, 10s));
    EXPECT_EQ(drawnCentre(movie), sf::Color::Magenta);
    // A pass with sound alone counts as having played something, even though no picture was shown.
    EXPECT_TRUE(movie.passPlayedSomething());
}

// What a restored game asks of a movie that had ended: its last picture, silent, at its end.
TEST(MovieLayer, ShowsItsEndWithoutPlaying) {
    Fixtures f;
    test::ManualClock clock;
    const fs::path longSound = f.game.path() / "Movies/long_sound.mkv";  // pictures end at 3 s, sound at 6 s
    ASSERT_TRUE(test::writeColourMovie(longSound, true, 6));
    struct Row {
        fs::path file;
        bool fromStream;
        double end;
    };
    // The end is that of the longer track. In the last row the sound outlasts the pictures, so the
    // offset must be near 6 s while the picture shown is still the last one, from before 3 s.
    const Row rows[] = {
        {f.silent, false, 3.0}, {f.silent, true, 3.0}, {f.sound, false, 3.0}, {longSound, true, 6.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.filename().string() + (row.fromStream ? " (stream)" : " (file)"));
        MemoryStream stream(test::readAll(row.file));
        sfe::Movie movie;
        ASSERT_TRUE(row.fromStream ? movie.openFromStream(stream) : movie.openFromFile(row.file.string()));
        movie.fit(0, 0, 64, 48, false);
        EXPECT_TRUE(movie.showEnd());
        EXPECT_EQ(movie.getStatus(), sfe::Stopped);
        EXPECT_TRUE(test::near(drawnCentre(movie), test::kSecondColours[2])) << "the last picture";
        EXPECT_NEAR(movie.getPlayingOffset().asSeconds(), row.end, 0.15);
        // It stays there: nothing plays on.
        clock.advance(1000ms);
        std::this_thread::sleep_for(20ms);
        movie.update();
        EXPECT_EQ(movie.getStatus(), sfe::Stopped);
        EXPECT_TRUE(test::near(drawnCentre(movie), test::kSecondColours[2]));
        // Played again, it starts from the beginning.
        movie.play();
        EXPECT_EQ(movie.getStatus(), sfe::Playing);
        // Play must leave the end and go back to the start; an offset still near 3 s or 6 s would
        // end the movie again at once.
        EXPECT_LT(movie.getPlayingOffset().asSeconds(), 0.1f);
        clock.advance(300ms);
        EXPECT_TRUE(showsColour(movie, test::kSecondColours[0]));
    }
    // Without a picture it is simply at its end.
    sfe::Movie tone;
    ASSERT_TRUE(tone.openFromFile(f.soundOnly.string()));
    EXPECT_TRUE(tone.showEnd());
    EXPECT_EQ(tone.getStatus(), sfe::Stopped);
    EXPECT_EQ(drawnCentre(tone), sf::Color::Magenta);
    EXPECT_EQ(test::countOf(f.log(), "ERROR"), 0) << f.log();
    EXPECT_EQ(test::countOf(f.log(), "WARNING"), 0) << f.log();
}

// A damaged stream gives up at once with one line; nothing waits for ever.
TEST(MovieLayer, ADamagedMovieCannotShowItsEnd) {
    Fixtures f;
    MemoryStream stream(test::readAll(f.silent));
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromStream(stream));
    // Set only after opening, so the header could be read. With two thirds of the data out of
    // reach, the last picture cannot be decoded.
    stream.failAfter = static_cast<sf::Int64>(stream.data.size() / 3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(movie.showEnd());
    // The limit tells giving up on the read error from waiting for a picture that will not come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(movie.getStatus(), sfe::Stopped);
    // The failure stays with the movie, which is why the play that follows leaves it stopped.
    EXPECT_TRUE(movie.hasFailed());
    movie.play();
    EXPECT_EQ(movie.getStatus(), sfe::Stopped);
    EXPECT_EQ(test::countOf(f.log(), "decoding 'stream' failed"), 1) << f.log();
}

TEST(MovieLayer, VolumeReadsBackExactly) {
    Fixtures f;
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromFile(f.sound.string()));
    EXPECT_EQ(movie.getVolume(), 100.f);
    // Values are compared exactly, because volume is also read back as a colour's alpha and a
    // rounding would creep in with each round trip. 19.607843 is alpha 50 as a volume, 50 * 100 /
    // 255. Outside 0 to 100 the value is held at the nearer end, so 150 reads 100 and -5 reads 0.
    const std::pair<float, float> rows[] = {{0.f, 0.f}, {19.607843f, 19.607843f}, {50.f, 50.f}, {100.f, 100.f},
                                            {33.333332f, 33.333332f}, {150.f, 100.f}, {-5.f, 0.f}};
    for (auto [set, read] : rows) {
        movie.setVolume(set);
        EXPECT_EQ(movie.getVolume(), read) << set;
    }
    sfe::Movie unopened;
    // The volume is kept by the player even with no movie open.
    unopened.setVolume(42.5f);
    EXPECT_EQ(unopened.getVolume(), 42.5f);
}

TEST(MovieLayer, DestroyedWhilePlayingPausedOrJustOpened) {
    Fixtures f;
    const std::string sound = test::readAll(f.sound);
    // Rounds 0 and 1 destroy a movie that was just opened, 2 and 3 one that plays, 4 and 5 one
    // that was paused. Even rounds use the silent file and odd ones the stream with sound. The
    // updates grow from 0 to 100, so the decoder is met at different points of its work.
    for (int i = 0; i < 6; ++i) {
        MemoryStream stream(sound);
        auto movie = std::make_unique<sfe::Movie>();
        ASSERT_TRUE(i % 2 ? movie->openFromStream(stream) : movie->openFromFile(f.silent.string()));
        if (i >= 2) movie->play();
        if (i >= 4) movie->pause();
        for (int k = 0; k < 20 * i; ++k) {
            movie->update();
            std::this_thread::sleep_for(1ms);
        }
        movie.reset();  // joins before the stream goes
    }
    // Opening anew on the same player closes the first movie.
    sfe::Movie movie;
    ASSERT_TRUE(movie.openFromFile(f.sound.string()));
    movie.play();
    // Opened while the first movie still plays with sound. The new one must be stopped and without
    // audio, so nothing of the old state may remain.
    ASSERT_TRUE(movie.openFromFile(f.silent.string()));
    EXPECT_FALSE(movie.hasAudio());
    EXPECT_EQ(movie.getStatus(), sfe::Stopped);
}

TEST(MovieLayer, AReadErrorEndsTheMovieWithOneLine) {
    Fixtures f;
    test::ManualClock clock;
    for (const fs::path& file : {f.silent, f.sound}) {
        SCOPED_TRACE(file.filename().string());
        MemoryStream stream(test::readAll(file));
        sfe::Movie movie;
        ASSERT_TRUE(movie.openFromStream(stream));
        stream.failAfter = static_cast<sf::Int64>(stream.data.size() / 3);
        movie.play();
        // The condition itself moves the clock by 20 ms at each try. The silent movie has no other
        // clock and would otherwise stand still short of the damaged place.
        bool ended = updateUntil(movie, [&] {
            clock.advance(20ms);
            return movie.getStatus() == sfe::Stopped;
        });
        EXPECT_TRUE(ended);
        EXPECT_TRUE(movie.hasFailed());
        movie.play();  // a damaged movie does not start again
        EXPECT_EQ(movie.getStatus(), sfe::Stopped);
    }
    // One line for each of the two files: neither the many updates after the error nor the second
    // play may log it again.
    EXPECT_EQ(test::countOf(f.log(), "decoding 'stream' failed"), 2) << f.log();
}

TEST(MovieLayer, ATruncatedFileEndsEarlyAndNothingWaitsForEver) {
    Fixtures f;
    test::ManualClock clock;
    for (const fs::path& file : {f.silent, f.sound}) {
        SCOPED_TRACE(file.filename().string());
        const std::string whole = test::readAll(file);
        const fs::path cut = f.game.path() / ("Movies/cut_" + file.filename().string());
        // Half of the bytes are really missing here, so the decoder meets the end of the file and
        // not a read error as in the test before.
        test::writeAll(cut, whole.substr(0, whole.size() / 2));
        sfe::Movie movie;
        if (!movie.openFromFile(cut.string())) continue;  // refused at once is fine too
        movie.play();
        EXPECT_TRUE(updateUntil(movie, [&] {
            clock.advance(20ms);
            return movie.getStatus() == sfe::Stopped;
        }));
        // The offset stays where the data ran out, short of the full 3 s; a movie that ran on to
        // its stated length would fail this.
        EXPECT_LT(movie.getPlayingOffset().asSeconds(), 2.9f);
    }
    // At most one line per file; ending early without an error is accepted as well.
    EXPECT_LE(test::countOf(f.log(), "ERROR"), 2) << f.log();
}
