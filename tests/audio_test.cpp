// Sounds, voices and music from script lines, on OpenAL's null device and a clock stepped by
// hand: the volumes the per-frame updates give (read back from OpenAL), the loaders and their
// latches, skip mode, background voices silenced by voices, the media commands and their bad
// input, and sounds without a sound device. Music that streams is in music_threads_test.cpp.
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "SoundNovel.h"
#include "Variables.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;
using test::SoundNovel;
using test::toneBytes;
using test::writeTone;

namespace {

// A started novel with a short sound effect (SFX/loop.wav, half a second) and a long voice
// (Voices/long.ogg, 20 s).
struct PlayingNovel : ::testing::Test {
    SoundNovel novel;
    // The tones are written before the novel starts, so the files are already in place when script
    // lines ask for them. A failed assertion in SetUp keeps the test body from running, so the
    // tests may take a started novel for granted.
    void SetUp() override {
        writeTone(novel.game, "SFX/loop.wav", 0.5);
        writeTone(novel.game, "Voices/long.ogg", 20);
        ASSERT_TRUE(novel.play("// start\n"));
    }
};
using SoundVolumes = PlayingNovel;
using SoundUpdates = PlayingNovel;

}  // namespace

// ---- volumes ----------------------------------------------------------------------------------

TEST_F(SoundVolumes, TheUpdatesMultiplyTheSettingsWithTheOwnVolume) {
    NovelState& s = novel.state();
    struct Row {
        std::vector<const wchar_t*> lines;  // make the sound "x"
        int master, kind;                   // master and the kind's own setting
        const wchar_t* variable;            // the value given to the variable "vol" first
        float expected;
    };
    // Without a volume of its own a sound gets master times kind: 80% of 50 is 40. A command's
    // volume multiplies that, so 255% gives 40 * 2.55 = 102. A numeric variable on a voice line
    // replaces the product instead, held to 0..100: "30" plays at 30, -5 at 0 and 99999999999 at
    // 100. An unset variable, "none" or text that is no number falls back to the product.
    const Row rows[] = {
        {{L"soundEffect x loop.wav repeat"}, 80, 50, L"", 40},
        {{L"soundEffect x loop.wav repeat", L"volume x 255% 0"}, 80, 50, L"", 102},
        {{L"soundEffect0 x loop.wav repeat"}, 80, 50, L"", 0},
        {{L"voice x long.ogg"}, 80, 50, L"", 40},
        {{L"voice x long.ogg vol"}, 80, 50, L"30", 30},   // whatever the master volume
        {{L"voice x long.ogg vol"}, 80, 50, L"'abc'", 40},  // not a number: the settings
        {{L"voice x long.ogg vol"}, 80, 50, L"-5", 0},
        {{L"voice x long.ogg vol"}, 80, 50, L"99999999999", 100},
        {{L"voice x long.ogg unset"}, 80, 50, L"", 40},
        {{L"bgvoice x long.ogg vol"}, 100, 50, L"30", 30},
        {{L"bgvoice x long.ogg none"}, 100, 50, L"", 50},
    };
    for (const Row& r : rows) {
        // The rows share the name "x", so the previous row's sound has to be gone first. Otherwise
        // the row would load over it and could measure what it left behind.
        novel.line(L"fadeout all 0");
        novel.settle();
        ASSERT_EQ(novel.get(L"x"), nullptr);
        // An empty text leaves "vol" as an earlier row set it. That does no harm, because the rows
        // with an empty text do not name "vol" in their lines.
        if (*r.variable) novel.line(std::wstring(L"var vol = ") + r.variable);
        for (const wchar_t* line : r.lines) novel.line(line);
        // The settings are changed after the sound was made, so it is the update in the following
        // step that has to bring them to OpenAL.
        s.sysMasterVolume = r.master;
        s.sysSfxVolume = s.sysVoiceVolume = r.kind;
        novel.step(16ms);
        ASSERT_NE(novel.get(L"x"), nullptr) << NHelper::ws2s(r.lines[0]);
        EXPECT_NEAR(novel.played(L"x"), r.expected, 0.01) << NHelper::ws2s(r.lines.back()) << " vol=" << NHelper::ws2s(r.variable);
    }
}

TEST_F(SoundVolumes, NoneLoadsAndPlaysNothing) {
    novel.line(L"soundEffect quiet none");
    // "none" still registers an entity, one that keeps the name but has nothing to play. As it is
    // not playing, the next updates clear it away like a finished sound.
    auto quiet = novel.get(L"quiet");
    ASSERT_NE(quiet, nullptr);
    EXPECT_FALSE(quiet->isPlaying());
    EXPECT_EQ(quiet->getPlayFileName(), L"none");
    novel.settle();
    EXPECT_EQ(novel.get(L"quiet"), nullptr);  // stopped, so it went
    EXPECT_EQ(countOf(novel.log(), "FAILED"), 0);
}

// ---- loaders ----------------------------------------------------------------------------------

TEST(SoundLoaders, APatchFileWinsOverTheLooseFile) {
    SoundNovel novel;
    // Both copies have the same name and differ only in length, so the duration read back tells
    // which one was loaded: 0.5 s for the loose file, 1.25 s for the one under Patch.
    writeTone(novel.game, "SFX/a.wav", 0.5);
    writeTone(novel.game, "Patch/SFX/a.wav", 1.25);
    writeTone(novel.game, "BGM/m.ogg", 0.5);
    writeTone(novel.game, "Patch/BGM/m.ogg", 1.25);
    ASSERT_TRUE(novel.play("// start\n"));
    novel.line(L"soundEffect a a.wav");
    novel.line(L"bgm m.ogg");
    EXPECT_NEAR(novel.get(L"a")->getSound()->getBuffer()->getDuration().asSeconds(), 1.25, 0.01);
    EXPECT_NEAR(novel.music()->music()->getDuration().asSeconds(), 1.25, 0.01);
    const std::string log = novel.log();
    // A patch file counts as a plain file for the load method. Sounds and music each log their own
    // choice, hence one line from each loader.
    EXPECT_EQ(countOf(log, "[loadSoundFromFile] LOAD METHOD SET: LOAD_FROM_FILE"), 1);
    EXPECT_EQ(countOf(log, "[NMusic::loadBgmStreamFromFile] LOAD METHOD SET: LOAD_FROM_FILE"), 1);
}

TEST(SoundLoaders, AfterAStreamLoadSoundsSkipLooseFilesWhileMusicStillTriesThem) {
    SoundNovel novel;
    // packed.wav exists only inside the archive, so loading it has to go through a stream. "Copy"
    // is the 7z method that stores data uncompressed.
    test::make7zArchive(novel.game.path() / "Data/data007.ovdat", "Copy", test::ENGINE_PASSWORD,
                        {{"SFX/packed.wav", toneBytes(novel.game, "wav", 0.5)}});
    writeTone(novel.game, "SFX/loose.wav", 0.5);
    writeTone(novel.game, "BGM/loose.ogg", 0.5);
    ASSERT_TRUE(novel.play("// start\n"));
    // This line must come first: its success fixes the sound loader on streams, and that is what
    // makes the loose file below unreachable.
    novel.line(L"soundEffect p packed.wav");
    ASSERT_NE(novel.get(L"p"), nullptr);
    novel.line(L"soundEffect l loose.wav");
    EXPECT_EQ(novel.get(L"l"), nullptr);  // only the archives now, and they lack it
    novel.line(L"bgm loose.ogg");
    ASSERT_NE(novel.music(), nullptr);
    // Music keeps its own load method, which the sound above did not touch. A null stream means
    // the music reads straight from the file on disk.
    EXPECT_EQ(novel.music()->getCurActiveState().stream, nullptr);  // the loose file
    const std::string log = novel.log();
    EXPECT_EQ(countOf(log, "[loadSoundFromFile] LOAD METHOD SET: LOAD_FROM_STREAM"), 1);
    EXPECT_EQ(countOf(log, "[loadSoundFromFile] NStream::open FAILED. filepath:SFX/loose.wav"), 1) << log;
    EXPECT_EQ(countOf(log, "[NMusic::loadBgmStreamFromFile] LOAD METHOD SET: LOAD_FROM_FILE"), 1);
}

TEST(SoundLoaders, MissingForeignAndTruncatedFilesRegisterNothing) {
    SoundNovel novel;
    novel.game.write("SFX/notes.txt", "plain text, not a sound");
    const std::string ogg = toneBytes(novel.game, "ogg", 1.0);
    // Forty bytes end before the Vorbis headers are complete, so the file has the right beginning
    // but cannot be opened. The same cut goes to both folders because effects and voices are
    // looked up in different ones.
    novel.game.write("SFX/cut.ogg", ogg.substr(0, 40));
    novel.game.write("Voices/cut.ogg", ogg.substr(0, 40));
    ASSERT_TRUE(novel.play("// start\n"));
    for (const wchar_t* line : {L"soundEffect a missing.wav", L"soundEffect b notes.txt", L"soundEffect c cut.ogg",
                                L"voice d cut.ogg", L"bgvoice e missing.ogg"}) {
        // All three kinds are checked after each line, so a failed load may not leave an entity
        // behind under its own kind or another one.
        novel.line(line);
        EXPECT_EQ(novel.registry().getEntityWithNType(ntype::SFX), nullptr) << NHelper::ws2s(line);
        EXPECT_EQ(novel.registry().getEntityWithNType(ntype::VOICE), nullptr) << NHelper::ws2s(line);
        EXPECT_EQ(novel.registry().getEntityWithNType(ntype::BGVOICE), nullptr) << NHelper::ws2s(line);
    }
    // The logged path is the folder of the kind plus the name from the script. The background
    // voice shows up under Voices, the folder it shares with ordinary voices.
    const std::string log = novel.log();
    for (const char* path : {"SFX/missing.wav", "SFX/notes.txt", "SFX/cut.ogg", "Voices/cut.ogg", "Voices/missing.ogg"})
        EXPECT_EQ(countOf(log, std::string("[loadSoundFromFile] NStream::open FAILED. filepath:") + path), 1) << path;

    // Names that climb out of their folder are refused before anything is read.
    novel.game.write("secret.wav", novel.game.read("SFX/cut.ogg"));
    // secret.wav really exists in the game folder, so this refusal cannot be mistaken for a
    // missing file. The music line climbs one level further, out of the game folder itself.
    novel.line(L"soundEffect a ../secret.wav");
    novel.line(L"bgm ../../secret.wav");
    EXPECT_EQ(novel.registry().size(), 0u);
    const std::string after = novel.log();
    EXPECT_EQ(countOf(after, "'SFX/../secret.wav' leaves its folder: refused"), 1) << after;
    EXPECT_EQ(countOf(after, "'BGM/../../secret.wav' leaves its folder: refused"), 1);
    // A failed open logs the path after "filepath:". Finding none shows that the name was turned
    // away before the loader tried to open it.
    EXPECT_EQ(countOf(after, "filepath:SFX/../secret.wav"), 0);
}

TEST(SoundLoaders, MusicThatBreaksOffMidStreamEndsAsFinished) {
    SoundNovel novel;
    const std::string ogg = toneBytes(novel.game, "ogg", 3.0);
    // Two thirds of the bytes keep the headers whole, so the music opens and starts as usual and
    // the failure comes only while it is streaming.
    novel.game.write("BGM/cut.ogg", ogg.substr(0, ogg.size() * 2 / 3));  // about a second of sound
    ASSERT_TRUE(novel.play("// start\n"));
    novel.line(L"bgm cut.ogg");
    ASSERT_NE(novel.music(), nullptr);
    novel.playFor(100ms);
    EXPECT_TRUE(novel.music()->isPlaying());
    // A music that cannot read on has ended: it is not started again.
    for (int i = 0; i < 300 && novel.music(); ++i) novel.playFor(20ms);
    EXPECT_EQ(novel.music(), nullptr);
    // Exactly one end is logged. A music that was started again after the break would either still
    // be there after the 300 rounds of 20 ms or have logged a second end.
    EXPECT_EQ(countOf(novel.log(), "[NMusic::Update] music ended:cut.ogg"), 1);
}

// ---- skip mode, background voices -----------------------------------------------------------------

TEST_F(SoundUpdates, SkipModeSilencesEffectsAndStopsVoicesOnlyWhileReadingOn) {
    novel.line(L"soundEffect fx loop.wav repeat");
    novel.line(L"voice v long.ogg");
    // The taboo prefix "nobody_" matches no voice here. Without it the voice "v" would silence
    // "bg" in the waiting row, where 100 is expected.
    novel.line(L"bgvoice bg long.ogg none nobody_");
    // Read method 2 is skip mode. It stays on for both rows, so the parser state alone decides
    // whether the sounds fall silent.
    novel.state().m_textReadMethod = 2;
    struct Row {
        ParserState state;
        bool silent;
    };
    // The waiting row has to come first: the PARSE_CONT row stops the voice for good, and a later
    // row could not find it playing.
    for (const Row& r : {Row{WAIT_BTNSEL, false}, Row{PARSE_CONT, true}}) {
        novel.main().getParserState() = r.state;
        // The entities are updated directly instead of through a step, so the parser state set
        // just above is the one they see.
        Services::UpdateEntities();
        // Effects and background voices are only turned down to 0 and keep running, which lets
        // them be heard again later. The voice is really stopped.
        EXPECT_EQ(novel.played(L"fx"), r.silent ? 0 : 100) << int(r.state);
        EXPECT_EQ(novel.played(L"bg"), r.silent ? 0 : 100) << int(r.state);
        EXPECT_EQ(novel.get(L"v")->isPlaying(), !r.silent) << int(r.state);
        EXPECT_TRUE(novel.get(L"fx")->isPlaying());
    }
    // A voice stopped by skipping stays, silent.
    novel.main().getParserState() = WAIT_BTNSEL;
    Services::UpdateEntities();
    ASSERT_NE(novel.get(L"v"), nullptr);
    EXPECT_FALSE(novel.get(L"v")->isRemoved());
}

TEST_F(SoundUpdates, ABackgroundVoiceIsSilencedByVoicesWithItsTabooPrefix) {
    struct Row {
        const wchar_t* bgvoice;
        const wchar_t* voice;
        float expected;
    };
    // The prefix is compared with the name of the voice entity, not with its file: "v_01" begins
    // with "v_" and silences the background voice, "x_01" does not, though both play long.ogg.
    const Row rows[] = {
        {L"bgvoice bg long.ogg none v_", L"voice v_01 long.ogg", 0},
        {L"bgvoice bg long.ogg none v_", L"voice x_01 long.ogg", 100},
        {L"bgvoice bg long.ogg", L"voice x_01 long.ogg", 0},  // no prefix: any voice
        {L"bgvoice bg long.ogg", L"", 100},
    };
    for (const Row& r : rows) {
        // Both the background voice and the row's voice must go, or a voice from the row before
        // would still silence the next "bg".
        novel.line(L"fadeout all 0");
        novel.settle();
        novel.line(r.bgvoice);
        if (*r.voice) novel.line(r.voice);
        novel.step(16ms);
        EXPECT_EQ(novel.played(L"bg"), r.expected) << NHelper::ws2s(r.bgvoice) << " / " << NHelper::ws2s(r.voice);
    }
    // When the voice stops, the background voice is heard again.
    novel.line(L"voice x_01 long.ogg");
    // "bg" is the one the last row left playing. It was made without a prefix, so x_01 silences
    // it.
    novel.step(16ms);
    EXPECT_EQ(novel.played(L"bg"), 0);
    novel.get(L"x_01")->stopPlayback();
    novel.step(16ms);
    EXPECT_EQ(novel.played(L"bg"), 100);
}

TEST_F(SoundUpdates, FadesActOnRealSoundsAndAutoReadingWaitsForVoices) {
    novel.line(L"voice v long.ogg");
    novel.line(L"fadeout v 1000");
    // After 500 of 1000 ms the fade stands at half, but this update had already set the volume
    // from the value before it. The empty step that follows hands the 50 to OpenAL.
    novel.step(500ms);
    novel.step(0ms);  // an update sets the volume before it runs the tweens
    EXPECT_NEAR(novel.played(L"v"), 50, 1);
    EXPECT_TRUE(novel.get(L"v")->isPlaying());
    novel.step(500ms);
    // The voice may already have been removed or may still be there stopped, and both are right at
    // this point. After settling it has to be gone.
    EXPECT_FALSE(novel.get(L"v") && novel.get(L"v")->isPlaying());  // alpha 0 stops it
    novel.settle();
    EXPECT_EQ(novel.get(L"v"), nullptr);

    // Auto reading waits while a voice plays.
    novel.line(L"voice w long.ogg");
    // Read method 1 is auto reading. With the text finished it would go on by itself, and only the
    // 20 s voice holds it back, so the state must still be PARSE_FIN after settling.
    novel.state().m_textReadMethod = 1;
    novel.main().getParserState() = PARSE_FIN;
    novel.settle();
    EXPECT_EQ(novel.main().getParserState(), PARSE_FIN);
    EXPECT_EQ(countOf(novel.log(), "TEXT AUTO. PARSE CONT"), 0);
    novel.get(L"w")->stopPlayback();
    novel.settle();
    EXPECT_GE(countOf(novel.log(), "TEXT AUTO. PARSE CONT"), 1);

    // Reading on by a click stops the voices (voice play type 0).
    novel.state().m_textReadMethod = 0;
    // "w" was stopped above, so it is started anew. Otherwise the check after continueRead would
    // pass without anything having been stopped.
    novel.line(L"voice w long.ogg");
    ASSERT_TRUE(novel.get(L"w")->isPlaying());
    novel.line(L"continueRead");
    EXPECT_FALSE(novel.get(L"w")->isPlaying());
}

TEST_F(SoundUpdates, APlayingSoundAsksForAFrameOnlyWhenItEnds) {
    novel.line(L"soundEffect fx loop.wav repeat");
    novel.line(L"voice v long.ogg");
    novel.line(L"soundEffect once loop.wav");
    novel.step(16ms);
    // nextDueTime() tells when an entity next needs an update. A value that is too late would
    // leave an ended sound in place, one that is too early would cost frames for nothing.
    auto fx = novel.get(L"fx"), v = novel.get(L"v"), once = novel.get(L"once");
    EXPECT_EQ(fx->nextDueTime(), kNeverDue);  // looping: it stays as it is
    // A sound that plays once is due when it runs out. The voice lasts 20 s and has only just
    // started, so between 19 and 20 s are left; the exact figure depends on how far OpenAL has
    // played.
    const auto left = v->nextDueTime() - engineNow();
    EXPECT_GT(left, 19s);
    EXPECT_LE(left, 20s);
    EXPECT_LE(once->nextDueTime() - engineNow(), 500ms);
    novel.line(L"volume v 50% 1000");
    EXPECT_EQ(v->nextDueTime(), kDueNow);  // a fade runs
    // The fade has to be over before the pause. While its tween was running the voice would go on
    // asking for each frame, paused or not.
    novel.step(1000ms);
    novel.line(L"pause v");
    EXPECT_EQ(v->nextDueTime(), kNeverDue);
    once->stopPlayback();
    EXPECT_EQ(once->nextDueTime(), kDueNow);  // ended: it goes at the next update
    novel.step(16ms);
    // The update has dealt with the ended sound, so it must not ask for frames any more. If it
    // stayed due, the engine would never come to rest.
    EXPECT_EQ(once->nextDueTime(), kNeverDue);
}

// ---- commands ---------------------------------------------------------------------------------

namespace {

// Shared ground for the command tests. There are two voice files so that a test can tell which one
// a command picked, and a picture to stand for an entity that is not a sound.
struct Commands : ::testing::Test {
    SoundNovel novel;
    void SetUp() override {
        writeTone(novel.game, "SFX/loop.wav", 0.5);
        writeTone(novel.game, "Voices/long.ogg", 20);
        writeTone(novel.game, "Voices/other.ogg", 20);
        writeTone(novel.game, "BGM/a.ogg", 5);
        novel.image("white.png", 8, 8, sf::Color::White);
        ASSERT_TRUE(novel.play("// start\n"));
    }
    // Calls the command directly because its result, the time to wait in ms or -1 for no wait,
    // cannot be seen through novel.line().
    int volume(const std::wstring& line, bool sync = false) { return ExecuteVolume(NHelper::tokenize(line), sync); }
    // The entity's own volume, on which the volume commands act, without the user's settings. The
    // name must exist, since the pointer is used unchecked.
    int own(const std::wstring& name) { return novel.get(name)->getVolume(false); }
};

}  // namespace

TEST(MediaCommands, TwoBgmLinesMakeOneMusicWithTwoStates) {
    SoundNovel novel;
    writeTone(novel.game, "BGM/a.ogg", 5);
    // Both lines feed the single entity sysBGM. The second line does not replace the first but
    // adds a state, so the volume 0 from bgm0 is kept beside the 100 of the current one.
    ASSERT_TRUE(novel.edit("bgm0 a.ogg\n// between\nbgm a.ogg\n"));
    auto music = novel.music();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->getName(), L"sysBGM");
    EXPECT_EQ(countOf(NHelper::ws2s(novel.walk()), "sysBGM"), 1);
    ASSERT_EQ(music->states().size(), 2u);
    EXPECT_EQ(music->states().entries().begin()->second.volume, 0);  // bgm0
    EXPECT_EQ(music->states().get().volume, 100);
}

TEST_F(Commands, BgmTokenCountsAndTheRepeatWord) {
    novel.line(L"bgm a.ogg repeat extra");
    EXPECT_EQ(novel.music(), nullptr);  // four tokens: not accepted
    // A third word other than "repeat" is accepted but does not loop. The next line then shows
    // that loading the same music again updates the loop setting.
    novel.line(L"bgm a.ogg again");
    ASSERT_NE(novel.music(), nullptr);
    EXPECT_FALSE(novel.music()->getLoop());
    novel.line(L"bgm a.ogg repeat");
    EXPECT_TRUE(novel.music()->getLoop());
}

TEST_F(Commands, NamesOfAnotherKindAreRefused) {
    // The picture and the voice must exist before the sound lines, which then ask for names that
    // are taken. A refused line leaves the owner of the name in place and registers nothing.
    novel.line(L"cg pic white.png 0 0 1");
    novel.line(L"voice v long.ogg");
    novel.line(L"soundEffect pic loop.wav");
    novel.line(L"voice pic long.ogg");
    novel.line(L"bgvoice v long.ogg");
    const std::string log = novel.log();
    EXPECT_EQ(countOf(log, "ERROR. name:pic already exists but not a sfx file"), 1);
    EXPECT_EQ(countOf(log, "ERROR. name:pic already exists but not a voice file"), 1);
    EXPECT_EQ(countOf(log, "ERROR. name:v already exists but not a bgVoice file"), 1);
    EXPECT_EQ(novel.registry().getEntityWithNType(ntype::SFX), nullptr);
    EXPECT_EQ(novel.registry().getEntityWithNType(ntype::BGVOICE), nullptr);
}

TEST_F(Commands, AStarredVoiceStopsTheOthersAndAnyVoiceStopsTheBacklogReplay) {
    novel.line(L"voice _sysVoice_backlogReplay long.ogg");
    // An ordinary voice stops only the backlog replay, which goes by its reserved name. Other
    // voices keep playing, as "a" does beside "b".
    novel.line(L"voice a long.ogg");
    EXPECT_FALSE(novel.get(L"_sysVoice_backlogReplay")->isPlaying());
    novel.line(L"voice b other.ogg");
    EXPECT_TRUE(novel.get(L"a")->isPlaying());
    EXPECT_TRUE(novel.get(L"b")->isPlaying());
    // The star is an instruction and not part of the file name: it is taken off before loading, so
    // the name read back is plain other.ogg.
    novel.line(L"voice c *other.ogg");
    EXPECT_FALSE(novel.get(L"a")->isPlaying());
    EXPECT_FALSE(novel.get(L"b")->isPlaying());
    EXPECT_TRUE(novel.get(L"c")->isPlaying());
    EXPECT_EQ(novel.get(L"c")->getPlayFileName(), L"other.ogg");
    // Despite its name, m_lastVoiceFile holds the name of the entity, here "c", and not that of
    // the file.
    EXPECT_EQ(novel.state().m_lastVoiceFile, L"c");
}

TEST_F(Commands, VoiceReplayPlaysTheLastVoiceAgainWithoutRecordingIt) {
    novel.line(L"voice speaker long.ogg");
    novel.line(L"voice other other.ogg");
    // The voice is stopped first, so that finding it playing after the replay proves that it was
    // started again.
    novel.get(L"other")->stopPlayback();
    const std::string before = novel.log();
    novel.line(L"voiceReplay");
    EXPECT_TRUE(novel.get(L"other")->isPlaying());
    EXPECT_EQ(novel.state().m_lastVoiceFile, L"other");
    // Each voice line records its voice for the backlog; the replay does not.
    EXPECT_EQ(countOf(novel.log(), "[NBacklog::pushVoice]"), 2);
    // This log was taken before the replay and already has both records, one from each voice line.
    // The same count afterwards means that the replay added none.
    EXPECT_EQ(countOf(before, "[NBacklog::pushVoice]"), 2);

    novel.line(L"cg other2 white.png 0 0 1");
    // The remembered name is pointed at a picture by hand, to show that the replay checks the kind
    // of the entity before using it.
    novel.state().m_lastVoiceFile = L"other2";
    novel.line(L"voiceReplay");
    EXPECT_EQ(countOf(novel.log(), "ERROR. (execVoiceReplay) most recent voice file name:other2 isn't a voice file"), 1);
}

TEST_F(Commands, AVoiceWithoutAFileIsWarnedAbout) {
    novel.line(L"voice n");
    // With a word after it, voiceReplay is treated like a voice line that lacks its file, so the
    // warning comes from ExecuteVoice and quotes the whole line.
    novel.line(L"voiceReplay x");
    const std::string log = novel.log();
    EXPECT_EQ(countOf(log, "WARNING. (ExecuteVoice) no file given:'voice n' (script:start.txt, line:"), 1) << log;
    EXPECT_EQ(countOf(log, "WARNING. (ExecuteVoice) no file given:'voiceReplay x' (script:start.txt, line:"), 1);
    EXPECT_EQ(novel.registry().getEntityWithNType(ntype::VOICE), nullptr);
}

TEST_F(Commands, VolumeValuesTimesAndResults) {
    novel.line(L"soundEffect s loop.wav repeat");
    novel.line(L"soundEffect t loop.wav repeat");
    novel.line(L"cg pic white.png 0 0 1");
    struct Row {
        const wchar_t* line;
        bool sync;
        int result;
        int s, t;  // own volumes of s and t after the line (and 1000 ms)
    };
    // The rows build on each other: each starts from the volumes the one before left. "volume"
    // sets a value, while "volume2" adds to it, so 10% takes s from 40 to 50 and t from 100 to
    // 110. The result is the duration only for a synchronised call that was accepted; a refused
    // line or one that is not synchronised gives -1.
    const Row rows[] = {
        {L"volume s 50", false, -1, 100, 100},    // no "%"
        {L"volume s %", false, -1, 100, 100},     // "%" alone
        {L"volume s abc%", false, -1, 100, 100},  // not a number
        {L"volume s 50% 0", true, 0, 50, 100},    // at once
        {L"volume s 40% 1000", true, 1000, 40, 100},
        {L"volume s 40% 1000", false, -1, 40, 100},
        {L"volume2 s, t 10%", false, -1, 50, 110},
        {L"volume s 300%", false, -1, 255, 110},  // held to 255, not wrapped round
        {L"volume s 20% -5", true, 0, 20, 110},   // a time below 0 is 0
        {L"volume pic 20% 1000", true, -1, 20, 110},  // a picture has no volume
        {L"volume s 20% 1e12", true, 0, 20, 110},     // not a number: at once
    };
    for (const Row& r : rows) {
        EXPECT_EQ(volume(r.line, r.sync), r.result) << NHelper::ws2s(r.line);
        // 1000 ms is the longest fade in the table, so each row's change is complete when the
        // volumes are read.
        novel.step(1000ms);
        EXPECT_EQ(own(L"s"), r.s) << NHelper::ws2s(r.line);
        EXPECT_EQ(own(L"t"), r.t) << NHelper::ws2s(r.line);
    }
    EXPECT_EQ(novel.colour(L"pic"), sf::Color::White);
    // Down past 0 ends at 0 (not at 246), which stops the sound.
    volume(L"volume2 t -120%");
    // The table left t at 110, and 110 - 120 = -10 is held to 0. No time was given, so the change
    // takes effect at once and no step is needed before this check.
    EXPECT_FALSE(novel.get(L"t")->isPlaying());
}

TEST_F(Commands, AFadeUpFromSilencePlays) {
    // The sounds start at volume 0, the same value that stops a sound at the end of a fade down. A
    // fade that begins there must not be taken for one that has finished.
    novel.line(L"soundEffect0 s loop.wav repeat");
    novel.line(L"voice0 v long.ogg");
    novel.line(L"bgm0 a.ogg repeat");
    novel.line(L"volume s, v, sysBGM 100% 1000");
    novel.step(0ms);  // the tweens' first frame
    novel.step(1000ms);
    // The volume is set before the tweens run, so the 100 reached in the step above gets to OpenAL
    // only with one more update.
    novel.step(0ms);
    EXPECT_EQ(novel.played(L"s"), 100);
    EXPECT_EQ(novel.played(L"v"), 100);
    EXPECT_NEAR(novel.musicPlayed(), 100, 0.01);
    EXPECT_TRUE(novel.music()->isPlaying());
}

TEST_F(Commands, ASynchronisedVolumeWaitsOnlyWhenItFiledATween) {
    novel.line(L"soundEffect s loop.wav repeat");
    // The leading dot makes the command synchronised: the parser waits in WAIT_CMDFIN until the
    // 1000 ms are over.
    novel.line(L".volume s 50% 1000");
    EXPECT_EQ(novel.main().getParserState(), WAIT_CMDFIN);
    novel.step(1000ms);
    novel.settle();
    EXPECT_NE(novel.main().getParserState(), WAIT_CMDFIN);

    novel.line(L"fadeout s 1000");
    // An entity that is fading out takes no new volume, so no tween is filed and the result is -1.
    // If the parser waited all the same, it would wait for something that was never started.
    EXPECT_EQ(volume(L"volume s 80% 1000", true), -1);  // fading out: passed over
    novel.line(L".volume s 80% 1000");
    EXPECT_NE(novel.main().getParserState(), WAIT_CMDFIN);
}

TEST_F(Commands, PauseAndPlay) {
    novel.line(L"bgm a.ogg repeat");
    novel.line(L"soundEffect s loop.wav repeat");
    novel.line(L"cg pic white.png 0 0 1");
    novel.step(16ms);
    // One command takes names of several kinds. The picture has nothing to pause and is passed
    // over without holding up the others.
    novel.line(L"pause sysBGM, s, pic");
    novel.step(16ms);
    // Both sides are checked: the status the engine keeps for the music and the one SFML reports
    // for the real stream. They have to agree.
    EXPECT_EQ(novel.music()->getCurActiveState().status, MUSIC_PAUSED);
    EXPECT_EQ(novel.music()->music()->getStatus(), sf::SoundSource::Paused);
    EXPECT_EQ(novel.get(L"s")->getSound()->getStatus(), sf::SoundSource::Paused);
    // Settling would clear away a stopped effect. Paused is not stopped, so the effect and the
    // music must both survive it and can be resumed below.
    novel.settle();
    ASSERT_NE(novel.get(L"s"), nullptr);  // a paused sound effect stays
    ASSERT_NE(novel.music(), nullptr);
    novel.line(L"play sysBGM, s, pic");
    novel.step(16ms);
    EXPECT_EQ(novel.music()->getCurActiveState().status, MUSIC_PLAYING);
    EXPECT_TRUE(novel.music()->isPlaying());
    EXPECT_TRUE(novel.get(L"s")->isPlaying());
    EXPECT_EQ(novel.colour(L"pic"), sf::Color::White);
}

TEST_F(Commands, AReloadedSoundEffectPlaysAfresh) {
    novel.line(L"soundEffect s loop.wav repeat");
    novel.line(L"fadeout s 1000");
    novel.step(500ms);
    // The name is loaded again halfway through its fade out. The old fade has to be dropped with
    // the old sound: run on for the next 1000 ms, it would bring the new sound down to 0 and
    // remove it.
    novel.line(L"soundEffect s loop.wav");
    novel.step(1000ms);
    ASSERT_NE(novel.get(L"s"), nullptr);
    EXPECT_TRUE(novel.get(L"s")->isPlaying());
    EXPECT_EQ(novel.played(L"s"), 100);
    // The new line has no "repeat", so the looping of the earlier sound must not carry over
    // either.
    EXPECT_FALSE(novel.get(L"s")->isLooping());
}

TEST(MediaCommands, SoundsAreNotStartedInTheEditor) {
    SoundNovel editor;
    writeTone(editor.game, "SFX/loop.wav", 0.5);
    writeTone(editor.game, "Voices/long.ogg", 2);
    // In the editor the lines are read without starting effects or voices. Music differs: a bgm
    // line does make its entity there.
    ASSERT_TRUE(editor.edit("soundEffect s loop.wav\nvoice v long.ogg\nbgvoice b long.ogg\n"));
    for (NType t : {ntype::SFX, ntype::VOICE, ntype::BGVOICE})
        EXPECT_EQ(editor.registry().getEntityWithNType(t), nullptr) << int(t);
}

// ---- no sound output ----------------------------------------------------------------------------

TEST(NoSoundOutput, PastTheSourceLimitASoundFailsWithOneLine) {
    SoundNovel novel;
    writeTone(novel.game, "SFX/loop.wav", 0.2);
    ASSERT_TRUE(novel.play("// start\n"));
    const int tries = 300;
    // Each sound has its own name and repeats, so it holds on to its OpenAL source. Under one
    // shared name they would replace each other and the limit would not be reached.
    for (int i = 0; i < tries; ++i) novel.line(L"soundEffect s" + std::to_wstring(i) + L" loop.wav repeat");
    const int made = static_cast<int>(novel.registry().getEntitiesWithNType(ntype::SFX).size());
    // How many sources there are is up to the OpenAL implementation, so the test asks only for a
    // reasonable number below the 300 tries.
    EXPECT_GE(made, 200);
    EXPECT_LT(made, tries);
    novel.step(16ms);
    const std::string log = novel.log();
    // One warning for each sound that was not made: with 256 made, 300 - 256 = 44 lines.
    EXPECT_EQ(countOf(log, "WARNING. [loadSoundFromFile] no sound can play"), tries - made);
    EXPECT_EQ(countOf(log, "OpenAL call failed"), 0);
    // Sources come back when sounds go.
    novel.line(L"fadeout sfx 0");
    // The sources are free again only once the faded sounds are really gone, so the updates have
    // to run before the next sound is loaded.
    novel.settle();
    novel.line(L"soundEffect again loop.wav repeat");
    EXPECT_NE(novel.get(L"again"), nullptr);
}

TEST(NoSoundOutput, WithoutADeviceEverythingStaysSilentAndSaysSoOnce) {
    // This has to be set before the novel is made, because OpenAL Soft chooses its output driver
    // from it when it starts up. A name that matches no driver leaves it without a device.
    setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    SoundNovel novel;
    novel.game.write("SFX/a.wav", "");
    novel.game.write("BGM/a.ogg", "");
    novel.game.write("Voices/a.ogg", "");
    ASSERT_TRUE(novel.play("// start\n"));
    for (const wchar_t* line :
         {L"soundEffect s a.wav", L"voice v a.ogg", L"bgvoice b a.ogg", L"bgm a.ogg", L"volume sysBGM 50% 0"})
        novel.line(line);
    novel.playFor(100ms);
    EXPECT_EQ(novel.registry().size(), 0u) << NHelper::ws2s(novel.walk());
    const std::string log = novel.log();
    // The missing device itself is reported once, however many sounds ask for it. After that each
    // refused line gets its own warning: three from the effect, the voice and the background
    // voice, and one from the music.
    EXPECT_EQ(countOf(log, "WARNING. [audio] no sound device"), 1);
    EXPECT_EQ(countOf(log, "no sound can play"), 3);
    EXPECT_EQ(countOf(log, "no music can play"), 1);
    // The volume line names a sysBGM that was never made, and that too must pass without an error.
    EXPECT_EQ(countOf(log, "ERROR"), 0);
    // A missing sound device is no reason to interrupt the player, so it must not bring up a
    // message box.
    EXPECT_TRUE(test::shownBoxes().empty());
}
