// Music streaming on SFML's own thread while the engine changes what it plays: the volume from
// the settings and the own volume, a music that ends by itself, the editor stepping back to
// another music and trimming states while a stream is read, a failed bgm; each with a loose
// file and with the music archive. A threads test: the thread sanitizer watches the streaming.
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "SoundNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;
using test::SoundNovel;
using test::toneBytes;
using test::writeTone;

namespace {

// Music rows run with loose files and with the music archive data001.ovdat.
struct Music : ::testing::TestWithParam<bool> {
    SoundNovel novel;
    bool archive() const { return GetParam(); }
    // BGM/name as a loose file or as an archive entry.
    void music(const std::map<std::string, double>& files) {
        std::map<std::string, std::string> entries;
        for (const auto& [name, seconds] : files) {
            if (archive())
                entries["BGM/" + name] = toneBytes(novel.game, "ogg", seconds);
            else
                writeTone(novel.game, "BGM/" + name, seconds);
        }
        if (archive())
            test::make7zArchive(novel.game.path() / "Data/data001.ovdat", "Copy", test::ENGINE_PASSWORD, entries);
    }
    std::wstring fileOfMusic() {
        auto m = novel.music();
        return m && m->getCurActiveState().fileName ? *m->getCurActiveState().fileName : L"";
    }
};

}  // namespace

TEST_P(Music, VolumeChangesTheStreamsVolume) {
    music({{"a.ogg", 3}});
    ASSERT_TRUE(novel.play("// start\n"));
    novel.state().sysMasterVolume = 80;
    novel.state().sysBgmVolume = 50;
    novel.line(L"bgm a.ogg repeat");
    novel.step(16ms);
    EXPECT_TRUE(novel.music()->isPlaying());
    EXPECT_EQ(novel.music()->getCurActiveState().stream != nullptr, archive());
    EXPECT_NEAR(novel.musicPlayed(), 40, 0.01);
    novel.line(L"volume sysBGM 25% 0");
    novel.step(16ms);
    EXPECT_NEAR(novel.musicPlayed(), 10, 0.01);
    novel.line(L"volume bgm 50% 1000");  // by its type word, along time
    novel.step(500ms);
    novel.step(0ms);  // an update sets the volume before it runs the tweens
    EXPECT_NEAR(novel.musicPlayed(), 15, 0.25);
    novel.step(500ms);
    novel.step(0ms);
    EXPECT_NEAR(novel.musicPlayed(), 20, 0.01);
}

TEST_P(Music, WithoutRepeatItEndsAndGoesWithRepeatItPlaysOn) {
    music({{"short.ogg", 0.3}});
    ASSERT_TRUE(novel.play("// start\n"));
    novel.line(L"bgm short.ogg repeat");
    novel.playFor(1000ms);  // over three times its length
    ASSERT_NE(novel.music(), nullptr);
    EXPECT_TRUE(novel.music()->isPlaying());

    novel.line(L"bgm short.ogg");
    EXPECT_FALSE(novel.music()->getLoop());
    novel.line(L"volume sysBGM 50% 0");  // a state of its own, the same playback
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 500 && novel.music(); ++i) novel.playFor(20ms);
    EXPECT_EQ(novel.music(), nullptr);  // ended, stopped, buried
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    const std::string log = novel.log();
    EXPECT_EQ(countOf(log, "[NMusic::Update] music ended:short.ogg"), 1);
    EXPECT_EQ(countOf(log, "reloaded music"), 0);  // never opened again
}

TEST_P(Music, ItAsksForAFrameWhenItEndsOrDoesNotFollowItsState) {
    music({{"a.ogg", 5}});
    ASSERT_TRUE(novel.play("// start\n"));
    novel.line(L"bgm a.ogg");
    EXPECT_EQ(novel.music()->nextDueTime(), kDueNow);  // to be started
    novel.step(16ms);
    const auto left = novel.music()->nextDueTime() - engineNow();
    EXPECT_GT(left, 4s);
    EXPECT_LE(left, 5s);
    novel.line(L"pause sysBGM");
    EXPECT_EQ(novel.music()->nextDueTime(), kNeverDue);
    novel.line(L"bgm a.ogg repeat");
    novel.step(16ms);
    EXPECT_EQ(novel.music()->nextDueTime(), kNeverDue);  // looping
    novel.line(L"volume sysBGM 0% 0");
    EXPECT_EQ(novel.music()->nextDueTime(), kDueNow);  // stopped: it goes
    novel.settle();
    EXPECT_EQ(novel.music(), nullptr);
}

TEST_P(Music, AnEditorStepBackReloadsTheOtherFile) {
    music({{"a.ogg", 5}, {"b.ogg", 5}});
    ASSERT_TRUE(novel.edit("bgm a.ogg repeat\n// between\nbgm b.ogg repeat\n// after\n"));
    novel.step(16ms);
    EXPECT_EQ(fileOfMusic(), L"b.ogg");
    EXPECT_TRUE(novel.music()->isPlaying());
    novel.main().m_readLineNo = 2;
    novel.step(16ms);
    EXPECT_EQ(fileOfMusic(), L"a.ogg");
    EXPECT_TRUE(novel.music()->isPlaying());
    EXPECT_EQ(countOf(novel.log(), archive() ? "reloaded music stream:a.ogg" : "reloaded music file:a.ogg"), 1)
        << novel.log();
    EXPECT_NEAR(novel.music()->music()->getDuration().asSeconds(), 5, 0.01);
}

TEST_P(Music, InTheEditorWithMusicDuringEditingOffTheVolumeIsZero) {
    music({{"a.ogg", 5}});
    ASSERT_TRUE(novel.edit("bgm a.ogg repeat\n"));
    novel.step(16ms);
    EXPECT_NEAR(novel.musicPlayed(), 100, 0.01);
    setPlayMusicDuringEdit(0);
    novel.step(16ms);
    EXPECT_NEAR(novel.musicPlayed(), 0, 0.01);
    EXPECT_TRUE(novel.music()->isPlaying());
    setPlayMusicDuringEdit(1);
    novel.step(16ms);
    EXPECT_NEAR(novel.musicPlayed(), 100, 0.01);
}

TEST_P(Music, AFailedBgmStaysSilent) {
    music({{"a.ogg", 5}});
    ASSERT_TRUE(novel.play("// start\n"));
    novel.line(L"bgm a.ogg repeat");
    novel.step(16ms);
    ASSERT_TRUE(novel.music()->isPlaying());
    novel.line(L"bgm missing.ogg repeat");
    novel.playFor(200ms);
    EXPECT_FALSE(novel.music() && novel.music()->isPlaying());
    const std::string log = novel.log();
    EXPECT_EQ(countOf(log, "[NMusic::loadBgmStreamFromFile] ERROR. NStream::open FAILED. filepath:missing.ogg"), 1);
    EXPECT_EQ(countOf(log, "reloaded music"), 0);
}

TEST_P(Music, TrimmingWhileStreamingIsClean) {
    music({{"a.ogg", 2}, {"b.ogg", 2}});
    ASSERT_TRUE(novel.edit("bgm a.ogg repeat\n// between\nbgm b.ogg repeat\n"));
    for (int i = 0; i < 50; ++i) {
        // Back to line 2 drops the state of line 3 (and its stream) while b streams, then
        // line 3 is read again.
        novel.main().m_readLineNo = 2;
        novel.step(5ms);
        std::this_thread::sleep_for(3ms);
        novel.main().m_readLineNo = 3;
        novel.line(L"bgm b.ogg repeat");
        novel.step(5ms);
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_EQ(fileOfMusic(), L"b.ogg");
    EXPECT_TRUE(novel.music()->isPlaying());
}

INSTANTIATE_TEST_SUITE_P(LooseAndArchive, Music, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Archive" : "LooseFile"; });
