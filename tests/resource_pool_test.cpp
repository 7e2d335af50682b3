// The texture and font pools as the engine uses them: one load per file, loose files (patch
// first) or archive content, the load-method latch, the forced file load of save-slot
// thumbnails, releasing, and files with the same name in different content folders.
#include <filesystem>

#include <SFML/Graphics.hpp>
#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "GlTestContext.h"
#include "NHelper.h"
#include "ResourcePool.h"
#include "TestSupport.h"

using namespace orv;
namespace fs = std::filesystem;
using test::countOf;
using test::debugLog;

namespace {

// Puts loose files and archives into a fresh game folder, asks a pool for them by relative path,
// and checks the pointers handed out and often the debug log as well. Colour identifies the
// source: where one name exists in several places, each copy gets its own colour, so a single
// pixel tells which was loaded. The GL context is requested before a test builds its pool, because
// textures cannot be created or read back without one. Log checks compare message text down to
// blanks and line ends, so rewording a pool message breaks them.
const sf::Color RED(255, 0, 0), GREEN(0, 255, 0), BLUE(0, 0, 255), GREY(128, 128, 128);

// Copies the texture back from graphics memory and takes its corner pixel. The pointer is
// dereferenced unchecked, so a load must be asserted before its texture is passed here.
sf::Color pixelOf(const std::shared_ptr<Texture>& t) { return t->m_texture.copyToImage().getPixel(0, 0); }

// A game folder of its own for every test, and a GL context for the whole process.
class TexturePoolTest : public ::testing::Test {
protected:
    // Members are built before the constructor body runs, so the game folder exists by the time
    // the context is requested, and both are ready before the test body.
    TexturePoolTest() { test::holdGlContextUntilExit(); }
    test::GameFolder m_game;

    void png(const std::string& path, sf::Color c) const { m_game.write(path, test::pngBytes(c)); }
    // Packs all the given images into one archive, turning each colour into PNG bytes under its
    // entry name. It is static and does not go through m_game, so the path is handed on exactly as
    // given.
    static void archive(const std::string& path, const std::map<std::string, sf::Color>& images) {
        std::map<std::string, std::string> entries;
        for (const auto& [name, colour] : images) entries[name] = test::pngBytes(colour);
        test::make7zArchive(path, "Deflate", test::ENGINE_PASSWORD, entries);
    }
};

}  // namespace

TEST_F(TexturePoolTest, SameFileTwiceIsOneLoad) {
    png("Images/a.png", RED);
    TexturePool pool;
    std::shared_ptr<Texture> first, second;
    ASSERT_TRUE(pool.getNewResource(first, L"Images/a.png"));
    // The backslash spelling must lead to the same entry as the slash spelling above, so the
    // separators have to be unified before the lookup.
    ASSERT_TRUE(pool.getNewResource(second, L"Images\\a.png"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getName(), L"a.png");
    EXPECT_EQ(pixelOf(first), RED);
    EXPECT_TRUE(first->m_texture.isSmooth());
    EXPECT_FALSE(first->m_stream);  // a loose file needs no stream
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.loadMethod(), LOAD_FROM_FILE);
    const std::string log = debugLog(m_game);
    // The two references are the pool's entry and first. A count of exactly one shows that the
    // second request did not log another load.
    EXPECT_EQ(countOf(log, "[ResourcePool::getNewResource] filename:a.png, filepath:Images/a.png refs:2, pool_size:1, "
                           "line(m:-1,c:-1) \n"),
              1)
        << log;
    EXPECT_EQ(countOf(log, "\n[ResourcePool::getNewResource] LOAD METHOD SET: LOAD_FROM_FILE \n\n"), 1);
    // The measured time differs from run to run, so just the label is looked for.
    EXPECT_NE(log.find("CalcTimePassed: "), std::string::npos);
}

// Dropping the content folder gives both loose files the name x/a.png, and both packed ones
// y/b.png. A pool that told entries apart by that name alone would hand out the red image for the
// blue particle and end with two entries instead of four.
TEST_F(TexturePoolTest, SameNameInDifferentContentFoldersStaysApart) {
    png("Images/x/a.png", RED);
    png("Particles/x/a.png", BLUE);
    archive("Data/data003.ovdat", {{"Images/y/b.png", GREEN}});
    archive("Data/data005.ovdat", {{"Particles/y/b.png", GREY}});
    TexturePool pool;
    std::shared_ptr<Texture> image, particle, packedImage, packedParticle;
    ASSERT_TRUE(pool.getNewResource(image, L"Images/x/a.png"));
    ASSERT_TRUE(pool.getNewResource(particle, L"Particles/x/a.png"));
    ASSERT_TRUE(pool.getNewResource(packedImage, L"Images/y/b.png"));
    ASSERT_TRUE(pool.getNewResource(packedParticle, L"Particles/y/b.png"));
    EXPECT_NE(image, particle);
    EXPECT_EQ(pixelOf(image), RED);
    EXPECT_EQ(pixelOf(particle), BLUE);
    EXPECT_EQ(pixelOf(packedImage), GREEN);
    EXPECT_EQ(pixelOf(packedParticle), GREY);
    // Both keep the name saved games and the editor know them by.
    EXPECT_EQ(image->getName(), L"x/a.png");
    EXPECT_EQ(particle->getName(), L"x/a.png");
    EXPECT_EQ(pool.size(), 4u);

    // Giving one back leaves the other.
    pool.rel(particle, true);
    // Giving a texture back also clears the caller's pointer, so it cannot be used by mistake
    // afterwards.
    EXPECT_FALSE(particle);
    EXPECT_EQ(pool.size(), 3u);
    std::shared_ptr<Texture> again;
    // Pointer equality shows the surviving entry is the image's own, and that rel did not pick its
    // victim by the shared name x/a.png.
    ASSERT_TRUE(pool.getNewResource(again, L"Images/x/a.png"));
    EXPECT_EQ(again, image);
}

TEST_F(TexturePoolTest, LoosePatchFileWinsWhileFilesAreUsed) {
    // Three copies of a.png compete: green in the patch folder, red loose, blue in the archive.
    // Reading green therefore proves the patch folder was preferred to both others.
    png("Patch/Images/a.png", GREEN);
    png("Images/a.png", RED);
    archive("Data/data003.ovdat", {{"Images/a.png", BLUE}, {"Images/b.png", GREY}});
    TexturePool pool;
    std::shared_ptr<Texture> a, b;
    ASSERT_TRUE(pool.getNewResource(a, L"Images/a.png"));
    EXPECT_EQ(pixelOf(a), GREEN);
    EXPECT_EQ(pool.loadMethod(), LOAD_FROM_FILE);
    // A file missing from the folders still comes from the archive.
    ASSERT_TRUE(pool.getNewResource(b, L"Images/b.png"));
    EXPECT_EQ(pixelOf(b), GREY);
    // Archive content carries a stream object with the texture, unlike a loose file. The load
    // method stays as the first load set it, even though this one came from an archive.
    EXPECT_TRUE(b->m_stream);
    EXPECT_EQ(pool.loadMethod(), LOAD_FROM_FILE);
    EXPECT_EQ(countOf(debugLog(m_game), "LOAD METHOD SET"), 1);
}

TEST_F(TexturePoolTest, ArchiveFirstThenOnlyArchivesUnlessForced) {
    archive("Data/data003.ovdat", {{"Images/a.png", BLUE}, {"Images/c.png", BLUE}});
    TexturePool pool;
    std::shared_ptr<Texture> a, c, thumb;
    // No loose file exists yet, so this first success comes from the archive and fixes the load
    // method for the requests that follow.
    ASSERT_TRUE(pool.getNewResource(a, L"Images/a.png"));
    EXPECT_EQ(pool.loadMethod(), LOAD_FROM_STREAM);
    EXPECT_TRUE(a->m_stream);
    // Loose files added later are not looked at, the patch folder included.
    png("Images/c.png", RED);
    png("Patch/Images/c.png", GREEN);
    ASSERT_TRUE(pool.getNewResource(c, L"Images/c.png"));
    EXPECT_EQ(pixelOf(c), BLUE);
    // A save-slot thumbnail exists only as a file.
    png("SaveData/saveslot1.png", GREY);
    // With the method fixed to streams, the thumbnail is not found although its file is on disk.
    // The same request succeeds below once the third argument forces a file load.
    EXPECT_FALSE(pool.getNewResource(thumb, L"SaveData/saveslot1.png"));
    EXPECT_FALSE(thumb);
    ASSERT_TRUE(pool.getNewResource(thumb, L"SaveData/saveslot1.png", true));
    EXPECT_EQ(pixelOf(thumb), GREY);
    EXPECT_EQ(thumb->getName(), L"saveslot1.png");
    // The forced load is an exception for one call: it neither changes the load method nor logs a
    // new one.
    EXPECT_EQ(pool.loadMethod(), LOAD_FROM_STREAM);
    const std::string log = debugLog(m_game);
    EXPECT_EQ(countOf(log, "\n[ResourcePool::getNewResource] LOAD METHOD SET: LOAD_FROM_STREAM \n\n"), 1) << log;
    EXPECT_EQ(countOf(log, "LOAD_FROM_FILE"), 0);
}

// No loose files are written, so the choice is between the two archives alone, and green can come
// from Patch.ovdat only.
TEST_F(TexturePoolTest, PatchArchiveBeforeContentArchive) {
    archive("Data/data003.ovdat", {{"Images/a.png", BLUE}});
    archive("Patch.ovdat", {{"Images/a.png", GREEN}});
    TexturePool pool;
    std::shared_ptr<Texture> a;
    ASSERT_TRUE(pool.getNewResource(a, L"Images/a.png"));
    EXPECT_EQ(pixelOf(a), GREEN);
}

TEST_F(TexturePoolTest, FailuresPoolNothing) {
    m_game.write("Images/broken.png", "not an image");
    // The entry can be found and opened, but its bytes are no image. This reaches the decoding
    // failure, which has its own log message, and not the failure to open a stream.
    test::make7zArchive("Data/data003.ovdat", "Copy", test::ENGINE_PASSWORD, {{"Images/packed-broken.png", "nope"}});
    TexturePool pool;
    std::shared_ptr<Texture> t;
    EXPECT_FALSE(pool.getNewResource(t, L"Images/missing.png"));
    EXPECT_FALSE(t);
    // The loose file exists but does not decode. The message checked below speaks of opening a
    // stream, so the pool goes on to the archives before it gives up.
    EXPECT_FALSE(pool.getNewResource(t, L"Images/broken.png"));
    EXPECT_FALSE(pool.getNewResource(t, L"Images/packed-broken.png"));
    EXPECT_FALSE(t);
    EXPECT_EQ(pool.size(), 0u);
    // A failed request must not fix the load method, otherwise one bad path would decide how later
    // resources are looked up.
    EXPECT_EQ(pool.loadMethod(), LOAD_METHOD_UNSET);
    const std::string log = debugLog(m_game);
    EXPECT_NE(log.find("\n[ResourcePool::getNewResource] ERROR: open stream FAILED. filepath:Images/missing.png \n\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR: open stream FAILED. filepath:Images/broken.png"), std::string::npos);
    EXPECT_NE(
        log.find("\n[ResourcePool::getNewResource] ERROR: loadFromStream FAILED. filepath:Images/packed-broken.png \n\n"),
        std::string::npos);
}

TEST_F(TexturePoolTest, GivingBackAndEmptying) {
    png("Images/a.png", RED);
    png("Images/b.png", BLUE);
    {
        TexturePool pool;
        // Here stranger is a texture the pool never handed out and none is a null pointer. rel has
        // to take both, logging a line and leaving the entries alone.
        std::shared_ptr<Texture> a, b, keep, stranger = std::make_shared<Texture>(), none;
        ASSERT_TRUE(pool.getNewResource(a, L"Images/a.png"));
        ASSERT_TRUE(pool.getNewResource(b, L"Images/b.png"));
        keep = a;
        // The log line for this call reports pool_size:2 while the size afterwards is 1, so it is
        // written before the entry is erased.
        pool.rel(a, false);  // the entry goes even without the erase flag
        EXPECT_FALSE(a);
        EXPECT_EQ(pool.size(), 1u);
        EXPECT_EQ(pixelOf(keep), RED);  // still alive with its other holder
        stranger->setName(L"z.png");
        pool.rel(stranger, true);
        pool.rel(none, true);
        pool.printPool();
        // The pool drops its own reference and warns with use_count:2, which is its entry plus b.
        // The texture itself lives on until b lets go.
        pool.releaseAllResources();  // b is still held here
        EXPECT_EQ(pool.size(), 0u);
        EXPECT_EQ(pixelOf(b), BLUE);
        pool.releaseAllResources();
    }
    // Read after the inner block has closed, so that the line written by the pool's destructor is
    // already in the log.
    const std::string log = debugLog(m_game);
    EXPECT_NE(log.find("[ResourcePool::rel] filename:a.png refs:2, pool_size:2, eraseFromPool:false \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[ResourcePool::rel] search texture not found. filename:z.png \n"), std::string::npos);
    EXPECT_NE(log.find("[ResourcePool::rel] image is nullptr \n"), std::string::npos);
    EXPECT_NE(log.find("[ResourcePool::printPool] pool contents. name:\"b.png\" use_count:2 \n"), std::string::npos);
    EXPECT_NE(log.find("[releaseAllResources] WARNING. name:b.png use_count:2 \n"), std::string::npos);
    EXPECT_EQ(countOf(log, "[ResourcePool::printPool] pool empty \n[releaseAllResources] COMPLETE \n\n"), 2);
    EXPECT_NE(log.find("[~ResourcePool] DESTRUCTION COMPLETE\n"), std::string::npos);
}

TEST_F(TexturePoolTest, ParentGameFolderKeepsTheKeys) {
    png("Images/a.png", RED);
    archive("Data/data003.ovdat", {{"Images/sub/b.png", BLUE}});
    fs::create_directories("Dlls");
    fs::current_path("Dlls");
    // Points the engine one level up from the current directory. Paths then begin with ../, but
    // names must come out as they do without the prefix.
    gameFolder = L"../";
    TexturePool pool;
    std::shared_ptr<Texture> a, b;
    ASSERT_TRUE(pool.getNewResource(a, L"Images/a.png"));
    ASSERT_TRUE(pool.getNewResource(b, L"Images\\sub\\b.png"));
    EXPECT_EQ(a->getName(), L"a.png");
    EXPECT_EQ(b->getName(), L"sub/b.png");
    EXPECT_EQ(pixelOf(b), BLUE);
    fs::current_path(m_game.path());
    const std::string log = debugLog(m_game);
    EXPECT_NE(log.find("filename:a.png, filepath:../Images/a.png refs:2"), std::string::npos) << log;
    EXPECT_NE(log.find("filename:sub/b.png, filepath:../Images/sub/b.png refs:2"), std::string::npos);
}

TEST_F(TexturePoolTest, GameModeLogsEveryHit) {
    test::FakeContext ctx;
    ctx.game = true;
    ctx.line = 5;
    ctx.curLine = 7;
    // Declared before the pool, so the fake context is still installed when the pool is destroyed
    // at the end of the test.
    test::ScopedContext scope(ctx);
    png("Images/a.png", RED);
    TexturePool pool;
    std::shared_ptr<Texture> a, again;
    ASSERT_TRUE(pool.getNewResource(a, L"Images/a.png"));
    ASSERT_TRUE(pool.getNewResource(again, L"Images/a.png"));
    const std::string log = debugLog(m_game);
    EXPECT_NE(log.find("refs:2, pool_size:1, line(m:5,c:7) \n"), std::string::npos) << log;
    // Three references: the pool's entry, a and again. The hit is therefore logged after the new
    // pointer was assigned.
    EXPECT_NE(log.find("[ResourcePool::getExistingResource] filename:a.png, refs:3, pool_size:1 \n"), std::string::npos)
        << log;
}

TEST(FontPool, FontFromAnArchiveKeepsItsStream) {
    test::holdGlContextUntilExit();
    test::GameFolder game;
    const std::string ttf = test::readBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(ttf.empty());
    test::make7zArchive("Data/data002.ovdat", "LZMA", test::ENGINE_PASSWORD, {{"Fonts/main.ttf", ttf}});
    FontPool pool;
    std::shared_ptr<Font> font, again;
    ASSERT_TRUE(pool.getNewResource(font, L"Fonts/main.ttf"));
    ASSERT_TRUE(pool.getNewResource(again, L"Fonts/main.ttf"));
    EXPECT_EQ(font, again);
    EXPECT_EQ(font->getName(), L"main.ttf");
    // SFML reads glyph data on demand, so the stream has to live as long as the font. The wrapper
    // holds both, which keeps them together after the pool has let go.
    ASSERT_TRUE(font->m_stream);
    EXPECT_EQ(font->m_stream->getSize(), static_cast<sf::Int64>(ttf.size()));
    pool.releaseAllResources();
    // Glyphs are read from the stream long after the load.
    const sf::Glyph& glyph = font->m_font.getGlyph(L'\u00C6', 40, false);
    // Had the stream gone with the pool's entry, the glyph could not be read and its box would
    // stay empty.
    EXPECT_GT(glyph.bounds.width, 10.f);
    sf::Text text(L"Orvane", font->m_font, 30);
    EXPECT_GT(text.getLocalBounds().width, 50.f);
}
