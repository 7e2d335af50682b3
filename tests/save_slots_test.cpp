// Saved games through script lines: a scene is built, saved to a slot, changed, and loaded back;
// the slot's files, the debug log and a digest of the scene and the engine state tell what came
// back. Damaged slots, failing writes and the slot and page rules of the commands are here too.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>
#include <SFML/Graphics/Image.hpp>
#include <pugixml.hpp>

#include "CmdHandlers.h"
#include "EnginePlayer.h"
#include "MovieFixtures.h"
#include "SaveGame.h"
#include "SoundNovel.h"
#include "TextNovel.h"
#include "Transformations.h"
#include "entities/NBacklog.h"
#include "entities/NButton.h"
#include "entities/NCamera.h"
#include "entities/NMovie.h"
#include "entities/NMusic.h"
#include "entities/NSound.h"
#include "entities/NTrackbar.h"

namespace orv::test {
namespace {

// Runs real scripts in the test process, or in forked players, and compares what the engine holds
// before a save with what it holds after a load. The usual path is to play a script, settle, take
// a digest, save, disturb the scene and load; the load is carried out by later engine steps, so
// settleLoad must run before results are read. Other tests edit the slot's document between save
// and load, or look into the document and the picture directly. Slots, settings, scripts and the
// log live in the novel's own game folder, which ties the steps of a test together.
const std::string kSaveAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bg\" custom=\"bg\"/>"
    "<t name=\"textbox\" custom=\"textbox\"/><t name=\"camera\" custom=\"camera\"/>"
    "<t name=\"backlog\" custom=\"backlog\"/><t name=\"bgm\" custom=\"bgm\"/><t name=\"sfx\" custom=\"sfx\"/>"
    "<t name=\"voice\" custom=\"voice\"/></Types>"
    "<CmdOptions><o name=\"noCamera\" custom=\"noCamera\"/><o name=\"repeat\" custom=\"repeat\"/>"
    "<o name=\"vertical\" custom=\"tate\"/><o name=\"up.down\" custom=\"upDown\"/>"
    "<o name=\"left.right\" custom=\"leftRight\"/></CmdOptions></Keywords></ScriptStrings>\n";

std::string fmt(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::round(v * 100) / 100 + 0.0);
    return buf;
}

struct SaveNovel : TextNovel {
    // The base class is built first, so its game folder exists when the aliases, settings and
    // sounds are written. They have to be in place before play starts the engine. The default
    // aliases spell the vertical option as tate, which is why a script here can say textDir tate
    // tate: first the area's name, then the direction.
    explicit SaveNovel(const std::string& aliases = kSaveAliases) {
        game.write("Config/aliases.xml", aliases);
        game.writeSettings("CommandFile=\"aliases.xml\" Width=\"640\" Height=\"480\"", kFullVolumes);
        writeTone(game, "SFX/beep.wav", 2.0);
        writeTone(game, "BGM/theme.ogg", 3.0);
        writeTone(game, "Voices/hum.wav", 2.0);
    }

    // The scene and the state a saved game must bring back, as text.
    std::string digest() {
        std::ostringstream out;
        NovelState& s = state();
        for (const auto& [layer, list] : registry().entityLayers) {
            for (const auto& e : list) {
                // An entity marked as removed can still sit in its layer's list. It is no longer
                // part of the scene, so it must not count as a difference.
                if (e->isRemoved()) continue;
                out << "[" << layer << " " << NHelper::ws2s(e->getName()) << " t" << int(e->getNType())
                    << (e->isInCamera() ? " cam" : " nocam");
                // Entities without a transformable, for which this returns null, get neither place
                // nor colour in the digest.
                if (sf::Transformable* t = getEntityTransformable(e.get())) {
                    out << " pos" << fmt(t->getPosition().x) << "," << fmt(t->getPosition().y) << " rot"
                        << fmt(t->getRotation()) << " scale" << fmt(t->getScale().x) << "," << fmt(t->getScale().y);
                    const sf::Color c = e->getColor();
                    out << " rgba" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
                }
                if (const ShaderEffect* fx = e->newestShaderEffect()) out << " fx:" << NHelper::ws2s(fx->shaderName);
                // Looping tweens alone are listed, with mode and kind. Their repeat count is left
                // out, because a loaded loop does not get it back.
                for (const auto& [k, tw] : e->tweens().entries())
                    if (tw.isLooping()) out << " loop" << tw.loopMode << ":" << int(tw.tweenType);
                if (auto* sp = dynamic_cast<NSprite*>(e.get())) {
                    // The active state can be null, in which case the sprite contributes its
                    // common part only.
                    if (sSprite* st = sp->getCurActiveEntity()) {
                        out << " img:" << NHelper::ws2s(st->getImageFileName()) << " flip" << st->invertedVer
                            << st->invertedHor << " parent:" << NHelper::ws2s(st->getParentName())
                            << " blend" << (st->getBlendMode() == sf::BlendAlpha ? "alpha" : "other");
                    }
                }
                if (auto* ta = dynamic_cast<NTextbox*>(e.get())) {
                    if (sTextbox* st = ta->getCurrentText()) {
                        out << " text:" << NHelper::ws2s(st->getString()) << " size" << st->getCharacterSize()
                            << " w" << st->getWidth() << " lines" << st->lineCount() << " letters"
                            << st->letterCount() << " ruby" << st->rubyEntries().size() << " shadow"
                            << st->getShadow() << " ls" << st->getLineSize() << " vert" << st->isVertical();
                        const LetterLines lines = st->getLetterLines();
                        // Every letter is listed with its x position, red and alpha, so a changed
                        // wrap, a shifted ruby base or a lost text colour shows up even when the
                        // string is the same.
                        for (size_t i = 0; i < lines.size(); ++i)
                            for (const Letter& l : lines[i])
                                out << " " << fmt(l.position.x) << "/" << int(l.colour.r) << "," << int(l.colour.a);
                    }
                }
                // Sounds and music are told apart by their dynamic type, and each prints its own
                // file, loop flag and volume. A file name that is not set prints as nothing.
                if (auto* snd = dynamic_cast<NSound*>(e.get()))
                    out << " play:" << NHelper::ws2s(snd->getPlayFileName()) << " loop" << snd->isLooping() << " vol"
                        << snd->getVolume(false);
                if (auto* m = dynamic_cast<NMusic*>(e.get()))
                    out << " music:" << (m->getCurActiveState().fileName ? NHelper::ws2s(*m->getCurActiveState().fileName) : "")
                        << " loop" << m->getLoop() << " vol" << m->getCurActiveState().volume;
                out << "]\n";
            }
        }
        if (auto cam = registry().camera) {
            sf::Transformable* t = cam->getTransformable();
            out << "camera pos" << fmt(t->getPosition().x) << "," << fmt(t->getPosition().y) << " rot"
                << fmt(t->getRotation()) << " scale" << fmt(t->getScale().x) << "\n";
        }
        // Copying into an ordered map sorts the variables by name, so the digest does not depend
        // on the order in which the engine holds them. The animations below are treated the same
        // way.
        std::map<std::wstring, std::wstring> vars(s.m_variables.get().begin(), s.m_variables.get().end());
        for (const auto& [k, v] : vars) out << "var " << NHelper::ws2s(k) << "=" << NHelper::ws2s(v) << "\n";
        for (const auto& [k, t] : s.m_keyTriggers)
            out << "key " << k << " " << t.triggerLine << " " << NHelper::ws2s(t.trigger_function) << "\n";
        std::map<std::wstring, TokenList> anims(s.m_animations.get().begin(), s.m_animations.get().end());
        for (const auto& [k, v] : anims) out << "anim " << NHelper::ws2s(k) << " " << NHelper::ws2s(NHelper::joinTokens(v)) << "\n";
        const sf::Color clear = s.m_clearColour.get();
        out << "clear " << int(clear.r) << "," << int(clear.g) << "," << int(clear.b) << "\n";
        out << "textarea " << NHelper::ws2s(s.getCurTextboxName()) << " autowait " << s.textAutoWait.get() << "\n";
        // The scripts are listed in the order of the queue with line and state, so a load that
        // resumes at another line fails the comparison.
        for (const auto& p : Services::NParser()->m_parserDeque)
            out << "parser " << NHelper::ws2s(p->getScriptName()) << " line" << p->m_readLineNo << " state"
                << int(p->getParserState()) << "\n";
        return out.str();
    }

    void lines(const std::vector<std::wstring>& texts) {
        for (const auto& t : texts) line(t);
    }
    // Engine steps until a requested load has run and the frame loop has settled.
    void settleLoad() {
        for (int i = 0; i < 3; ++i) settle();
    }
    // Returns the whole document, since pugixml nodes are only handles into it: callers must keep
    // the result alive while they use its nodes. A parse failure is not reported here; lookups in
    // such a document give empty nodes.
    pugi::xml_document document(const std::string& slot) {
        pugi::xml_document doc;
        doc.load_string(game.read("SaveData/" + slot + ".xml").c_str());
        return doc;
    }
};

// The scene every round trip starts from: pictures with parent, flip, blend and colour, two
// text areas (one vertical, with ruby), sounds, music, a loop, the camera, variables, a trigger,
// an animation and the clear colour.
const std::string kScene =
    "bg room red.png\n"
    "cg hero wide.png 100 50 5\n"
    "cg star green.png 20 10 6 noCamera\n"
    "parentChild hero star\n"
    "inverse hero leftRight\n"
    "blendMode star BlendAdd\n"
    "rgb hero 200 100 50 0\n"
    "rotate hero 15 0\n"
    "zoom hero 150% 0\n"
    "textbox msg 40 300 20 500 120 sans.ttf 24\n"
    "useTextbox msg\n"
    "textColour msg #FFF8EC\n"
    "textLineSize msg 30\n"
    "textbox tate 500 20 20 100 300 gothic.ttf 24\n"
    "textDir tate tate\n"
    "soundEffect chime beep.wav repeat\n"
    "bgm0 theme.ogg repeat\n"
    "loop 2 move star 60 40 800\n"
    "move camera 10 20 0\n"
    "var gold = 12\n"
    "var name = 'Ren'\n"
    "animation blink 1 red.png 100 green.png 100\n"
    "keyTrigger a var gold = 99\n"
    "\"Hello there, {{name}}.\n"
    "~wait\n"
    "// after the wait\n";

TEST(SaveSlots, RoundTripThroughScriptLinesBringsBackTheSceneAndState) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play(kScene));
    novel.settle();
    const std::string before = novel.digest();
    // Two digests that both lack the scene would compare equal, so the presence of a picture and a
    // sound is asserted first.
    ASSERT_NE(before.find("hero"), std::string::npos) << before;
    ASSERT_NE(before.find("chime"), std::string::npos) << before;

    novel.line(L"save 1");
    ASSERT_TRUE(novel.game.exists("SaveData/saveslot1.xml"));
    ASSERT_TRUE(novel.game.exists("SaveData/saveslot1.png"));
    const std::string log = novel.log();
    EXPECT_NE(log.find("SAVE COMPLETE"), std::string::npos);

    // Change everything.
    novel.lines({L"cg hero blue.png 300 300 2", L"cg other white.png 1 1 1", L"rgb hero 255 255 255 0",
                 L"var gold = 0", L"var late = 1", L"move camera 0 0 0", L"textbox msg 0 0 20 200 100 sans.ttf 12",
                 L"bgm theme.ogg"});
    novel.settle();
    // Makes sure the disturbance really took effect. Without it, a load that did nothing could
    // pass the comparison below.
    ASSERT_NE(novel.digest(), before);

    novel.line(L"load 1");
    novel.settleLoad();
    const std::string after = novel.digest();
    // A variable set after the save and not in the slot keeps its value.
    std::string expected = before;
    // Variables are listed in name order, so late belongs between gold and name, right before the
    // text "var name". The rest of the expected digest stays as it was: gold is 12 again, and the
    // picture called other is gone.
    expected.insert(expected.find("var name"), "var late=1\n");
    EXPECT_EQ(after, expected);
    EXPECT_NE(novel.log().find("LOAD COMPLETE"), std::string::npos);
}

// Text comes back laid out as it was shown: lines the area wrapped stay one line apart (a wrap
// is no line break of the text), ruby stays over its base, the letters' own colours stay.
TEST(SaveSlots, TextComesBackAsShown) {
    // One scene per layout rule. The first two areas are narrow, 160 and 100 wide, so that their
    // text has to wrap; the second also has a written line break, which must stay distinct from
    // the wraps.
    struct Case {
        const char* name;
        std::string scene;
    };
    const Case cases[] = {
        {"wrapped lines", "textbox msg 40 300 20 160 400 sans.ttf 24\nuseTextbox msg\n"
                          "\"A long line of words that the area wraps twice or more.\n~wait\n"},
        {"wrap before a break", "textbox msg 40 300 20 100 400 sans.ttf 24\nuseTextbox msg\n"
                                "\"Wrapping words\\nthen more\n~wait\n"},
        {"ruby", "textbox msg 40 300 20 400 400 sans.ttf 24\nuseTextbox msg\n\"The [kan]<ka>ji of it\n~wait\n"},
        {"vertical", "textbox tate 500 20 20 100 200 gothic.ttf 24\ntextDir tate tate\nuseTextbox tate\n"
                     "\"a column long enough to turn\n~wait\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A novel for each case, with a game folder of its own, so slot 1 of one case is never
        // read by the next.
        SaveNovel novel;
        ASSERT_TRUE(novel.play(c.scene));
        novel.settle();
        const std::string before = novel.digest();
        novel.line(L"save 1");
        // Replaces the text area in the first three cases. In the vertical one it adds an area
        // called msg, which the load has to remove again for the digests to match.
        novel.line(L"textbox msg 0 0 20 600 100 sans.ttf 12");
        novel.settle();
        novel.line(L"load 1");
        novel.settleLoad();
        EXPECT_EQ(novel.digest(), before);
        // Equal digests could also come from a fresh layout that happens to agree with the saved
        // one, so the log must not say that a new layout was kept.
        EXPECT_EQ(novel.log().find("the new layout is kept"), std::string::npos);
    }
}

// Sliders and the backlog's set-up come back: the slider's track, variable and range, its ball
// where the restored variable puts it; the backlog's text area, its scroll bar's track (saved
// while the open backlog had moved the ball to its end) and its voice buttons' images.
TEST(SaveSlots, SlidersAndTheBacklogComeBack) {
    SaveNovel novel;
    // The pictures differ in file name as well as colour, and the file name is what the checks
    // after the load compare.
    novel.image("bar.png", 8, 8, sf::Color::Yellow);
    novel.image("replay.png", 8, 8, sf::Color::Green);
    novel.image("replayOn.png", 8, 8, sf::Color::Blue);
    ASSERT_TRUE(novel.play("textbox box 0 300 5 600 100 sans.ttf 24\n"
                           "textbox log 20 20 10 100 160 sans.ttf 24\n"
                           "backlogConfig log bar.png 600 20 160 replay.png replayOn.png\n"
                           "useTextbox box\n"
                           "var level = 30\n"
                           "trackbar vol 100 200 5 300 level 0 100 bar.png\n"
                           "\"One\n~wait\n"));
    NBacklog& backlog = *novel.registry().backlog;
    // Scrolling up opens the backlog and moves its ball away from the start, so the save happens
    // while ball and track disagree. Only then can the test show that the track was saved and not
    // the ball's momentary place.
    backlog.scroll("up", false);
    novel.settle();
    // Looks the slider up anew on each call. The load can replace the entity, so a pointer kept
    // from before it could refer to the old slider.
    auto slider = [&] { return std::dynamic_pointer_cast<NTrackbar>(novel.registry().getEntityWithName(L"vol")); };
    ASSERT_TRUE(slider() && backlog.getScrollbar());
    // Copied by value, so that the position survives the slider being defined again below.
    const sf::Vector2f ballAt = slider()->ball()->getPosition();
    // The track starts at x 100 and level is 30 of 100, so the ball must already stand right of
    // the start. At the start, a ball that was never placed would look the same as a restored one.
    ASSERT_GT(ballAt.x, 100.f);
    ASSERT_GT(backlog.getScrollbar()->ball()->getPosition().y, 20.f) << "the open backlog moves its ball";
    novel.line(L"save 1");

    // Both the variable and the slider bound to it are changed. The slider now follows another
    // variable over another range, so none of the values checked later can be left over from
    // before.
    novel.lines({L"var level = 90", L"trackbar vol 0 0 5 50 other 0 10 white.png",
                 L"backlogConfig log white.png 10 10 40 white.png"});
    novel.settle();
    novel.line(L"load 1");
    novel.settleLoad();

    auto vol = slider();
    ASSERT_TRUE(vol);
    // The range runs from the position to position plus length: 100 and 300 give 100 to 400.
    EXPECT_EQ(vol->getBallRange(), (std::pair<int, int>{100, 400}));
    EXPECT_EQ(vol->getVarName(), L"level");
    EXPECT_EQ(vol->getTrackRange(), (std::pair<int, int>{0, 100}));
    EXPECT_EQ(vol->ball()->getImageFileName(), L"bar.png");
    EXPECT_EQ(novel.registry().getEntityLayerWithName(L"vol"), 5);
    // The ball is not expected at the place for 90, the value just before the load. That needs
    // level to be back at 30 when the ball is placed.
    EXPECT_EQ(vol->ball()->getPosition(), ballAt);
    EXPECT_EQ(NHelper::ws2s(novel.state().m_variables.get().at(L"level")), "30");

    NBacklog& loaded = *novel.registry().backlog;
    ASSERT_TRUE(loaded.getScrollbar());
    // Vertical track, so the range is in y: it starts at 20 and is 160 long, which ends at 180.
    EXPECT_EQ(loaded.getScrollbar()->getBallRange(), (std::pair<int, int>{20, 180}));
    EXPECT_EQ(loaded.getScrollbar()->ball()->getImageFileName(), L"bar.png");
    EXPECT_EQ(loaded.getScrollbar()->ball()->getPosition().x, 600.f);
    // The script names two images for the voice buttons. The third place repeats the second one,
    // and this must come out the same after a load.
    EXPECT_EQ(loaded.replayImages(), (std::array<std::wstring, 3>{L"replay.png", L"replayOn.png", L"replayOn.png"}));
    auto area = novel.registry().getEntityWithName(L"log");
    ASSERT_TRUE(area);
    // The area has to return as the backlog's text area and not as an ordinary one, and the state
    // must again name it as such.
    EXPECT_EQ(area->getNType(), ntype::BACKLOG_TEXTBOX);
    EXPECT_EQ(novel.state().getBacklogTextboxName(), L"log");
    auto replay = std::dynamic_pointer_cast<NButton>(novel.registry().getEntityWithName(L"backlog_btn0"));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->currentState().m_images[0]->getName(), L"replay.png");
    const std::string log = novel.log();
    EXPECT_EQ(log.find("NOT SET"), std::string::npos);
    // Either message would mean that the loader dropped a part of the set-up, even if the values
    // checked above look right.
    EXPECT_EQ(log.find("it is not restored"), std::string::npos);
}

// Buttons come back with their images, kind, slot, caption, touch area and touch lines.
TEST(SaveSlots, ButtonsComeBack) {
    SaveNovel novel;
    // The buttons cover different features: slot has a kind and a slot number, go has caption,
    // touch area, touch line and the noCamera option, and menu is a system button.
    ASSERT_TRUE(novel.play("button slot red.png green.png blue.png 100 100 6 load 4\n"
                           "button go red.png green.png blue.png 300 100 6 noCamera\n"
                           "btnText go sans.ttf 20 \"Go on\"\n"
                           "btnTouchArea go 10 20 30 40\n"
                           "onBtnTouch go var hovered = 1\n"
                           "sysButton menu white.png white.png white.png 10 400 7\n"
                           "wait\n"));
    novel.settle();
    novel.line(L"save 1");
    // The buttons slot and go are overwritten, while menu is left alone and must still be there on
    // its layer after the load.
    novel.lines({L"button slot white.png white.png white.png 0 0 6", L"btnTouchArea go 0 0 1 1"});
    novel.settle();
    novel.line(L"load 1");
    novel.settleLoad();
    auto slot = std::dynamic_pointer_cast<NButton>(novel.registry().getEntityWithName(L"slot"));
    auto go = std::dynamic_pointer_cast<NButton>(novel.registry().getEntityWithName(L"go"));
    auto menu = novel.registry().getEntityWithName(L"menu");
    ASSERT_TRUE(slot && go && menu);
    EXPECT_EQ(slot->getDefaultType(), BTN_LOAD);
    EXPECT_EQ(slot->getSlotNumber(), 4);
    EXPECT_EQ(slot->currentState().m_images[0]->getName(), L"red.png");
    EXPECT_EQ(slot->currentState().m_images[2]->getName(), L"blue.png");
    EXPECT_FALSE(go->isInCamera());
    // The four numbers are left, top, width and height, as in sf::FloatRect, and not two corners.
    EXPECT_EQ(go->currentState().getTouchArea(), sf::FloatRect(10, 20, 30, 40));
    EXPECT_EQ(go->currentState().getOnTouchScript(), L"var hovered = 1");
    // The caption is reached through its button, which shows that the link between them was
    // rebuilt along with the text.
    auto caption = std::dynamic_pointer_cast<NTextbox>(go->getBtnTextbox());
    ASSERT_TRUE(caption && caption->getCurrentText());
    EXPECT_EQ(caption->getCurrentText()->getString(), L"Go on");
    EXPECT_EQ(menu->getNType(), ntype::SYSBUTTON);
    EXPECT_EQ(novel.registry().getEntityLayerWithName(L"menu"), 7);
}

// A movie comes back with its file, place, size and repeat.
TEST(SaveSlots, MoviesComeBack) {
    SaveNovel novel;
    ASSERT_TRUE(writeColourMovie(novel.game.path() / "Movies/colours.avi", false));
    ASSERT_TRUE(novel.play("movie film colours.avi 10 20 4 100 80 repeat\nwait\n"));
    novel.settle();
    novel.line(L"save 1");
    // A fade of zero length removes the movie, and the picture takes a place on the same layer 4.
    // The load must bring back the first and clear away the second.
    novel.lines({L"fadeout film 0", L"cg other white.png 0 0 4"});
    novel.settle();
    // With the old entity gone, a film found after the load can only have been made by the load.
    ASSERT_FALSE(novel.registry().getEntityWithName(L"film"));
    novel.line(L"load 1");
    novel.settleLoad();
    auto film = std::dynamic_pointer_cast<NMovie>(novel.registry().getEntityWithName(L"film"));
    ASSERT_TRUE(film);
    EXPECT_EQ(film->getFileName(), L"colours.avi");
    EXPECT_TRUE(film->getRepeat());
    EXPECT_EQ(film->getSize(), sf::Vector2f(100, 80));
    EXPECT_EQ(novel.registry().getEntityLayerWithName(L"film"), 4);
    EXPECT_FALSE(novel.registry().getEntityWithName(L"other"));
}

// The document as written: element order, what is left out, the value forms.
TEST(SaveSlots, DocumentHoldsTheSceneInTheWrittenForms) {
    SaveNovel novel;
    // The names matter: an entity starting with ~ is left out of the document, and one starting
    // with ^ is left out of the slot's picture only. The odd coordinates are chosen for the way
    // they are written out.
    ASSERT_TRUE(novel.play("bg room red.png\n"
                           "cg far wide.png 1234.5678 10 3\n"
                           "cg ~hidden white.png 0 0 9\n"
                           "cg ^over white.png 300 200 8 noCamera\n"
                           "zoom ^over 800% 0\n"
                           "loop 2 x3 move far 60 40 800\n"
                           "textbox tiny 0.00001 5 20 100 50 sans.ttf 12\n"
                           "wait\n"));
    novel.settle();
    novel.line(L"save 2");
    pugi::xml_document doc = novel.document("saveslot2");
    std::vector<std::string> top;
    for (pugi::xml_node n : doc.children()) top.push_back(n.name());
    // A vector comparison, so the order of the top elements is fixed too, along with the absence
    // of further ones.
    EXPECT_EQ(top, (std::vector<std::string>{"Info", "Parsers", "Entities", "SysEntities", "SysVars"}));
    EXPECT_FALSE(doc.child("Info").attribute("saveDate").empty());

    std::map<std::string, pugi::xml_node> byName;
    std::vector<std::string> layers;
    for (pugi::xml_node layer : doc.child("Entities").children("layer")) {
        layers.push_back(layer.attribute("number").value());
        // The map stores handles into doc, which stays alive to the end of the test.
        for (pugi::xml_node e : layer.children("entity")) byName[e.attribute("name").value()] = e;
    }
    // The layer of the '~' entity is written, empty.
    EXPECT_EQ(layers, (std::vector<std::string>{"0", "3", "8", "9", "20"}));
    EXPECT_EQ(byName.count("~hidden"), 0u);
    ASSERT_EQ(byName.count("^over"), 1u);
    // The written position is that of the centred origin, so half the picture's width, 32, is
    // added: 1234.5678 + 32 = 1266.5678. Six significant digits turn this into 1266.57.
    EXPECT_STREQ(byName["far"].attribute("xPos").value(), "1266.57");
    // A text area's position is written without such an offset, and a value this small takes the
    // exponent form.
    EXPECT_STREQ(byName["tiny"].attribute("xPos").value(), "1e-05");
    pugi::xml_node loop = byName["far"].child("tweens-looping").child("tween");
    // The script said loop 2 x3. The mode is kept in the written command and the count is dropped.
    EXPECT_STREQ(loop.attribute("cmd").value(), "loop 2 move far 60 40 800");
    EXPECT_STREQ(loop.attribute("tweenType").value(), "2");
    // These attributes must be empty. This check alone does not tell an empty attribute from an
    // absent one, since pugixml gives an empty string for both.
    EXPECT_STREQ(byName["far"].attribute("shader-frag").value(), "");
    EXPECT_STREQ(byName["far"].attribute("shader-frag-vars").value(), "");

    // The '^' overlay is in the document, not in the slot's picture: the background shows there.
    sf::Image shot;
    ASSERT_TRUE(shot.loadFromFile((novel.game.path() / "SaveData/saveslot2.png").string()));
    EXPECT_EQ(shot.getSize(), sf::Vector2u(640, 480));
    // The overlay is 8 pixels wide and zoomed to 800%, so around its centre at (304, 204) it
    // covers x 272 to 336 and y 172 to 236. The pixel (320, 220) lies inside, so it would be white
    // if the overlay had been drawn.
    EXPECT_EQ(shot.getPixel(320, 220), sf::Color::Red);
    EXPECT_NE(novel.log().find("NOT SAVING IN SS: ^over"), std::string::npos);

    // A coordinate written in exponent form comes back: it is handed on in plain decimal.
    novel.line(L"load 2");
    novel.settleLoad();
    auto tiny = novel.area(L"tiny");
    ASSERT_TRUE(tiny);
    // If the exponent were cut off or misread, x would come back as 1 or something else far from
    // zero, well outside this tolerance.
    EXPECT_NEAR(getEntityTransformable(tiny.get())->getPosition().x, 0.0f, 0.001f);
    // The loop comes back with its mode, without its count.
    auto far = novel.sprite(L"far");
    ASSERT_TRUE(far);
    int loops = 0;
    for (const auto& [k, t] : far->tweens().entries())
        if (t.isLooping()) {
            ++loops;
            EXPECT_EQ(t.loopMode, 2);
            // A limit of -1 follows from the dropped count. Counting the loops as well makes sure
            // that the line was run once and not twice.
            EXPECT_EQ(t.loopLimit, -1);
        }
    EXPECT_EQ(loops, 1);
}

// A scene saved while it changes: what is fading out to go is left out, a running move is
// written at its end, a muted music keeps its volume.
TEST(SaveSlots, SavesTheSceneThatIsBeingBuilt) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play("bg room red.png\n"
                           "cg going white.png 0 0 3\n"
                           "cg moving white.png 0 0 3\n"
                           "bgm0 theme.ogg\n"
                           "wait\n"));
    novel.settle();
    // Both effects last 5000 ms and the step below advances by 100 ms, so the save falls in the
    // middle of them.
    novel.lines({L"fadeout going 5000", L"move moving 200 100 5000"});
    novel.step(std::chrono::milliseconds(100));
    novel.line(L"save 3");
    pugi::xml_document doc = novel.document("saveslot3");
    std::map<std::string, pugi::xml_node> byName;
    for (pugi::xml_node layer : doc.child("Entities").children("layer"))
        for (pugi::xml_node e : layer.children("entity")) byName[e.attribute("name").value()] = e;
    // The entity is still on the screen at this moment, but it is on its way out, so it must not
    // be in the document.
    EXPECT_EQ(byName.count("going"), 0u);
    ASSERT_EQ(byName.count("moving"), 1u);
    // The move ends at (200, 100) for the top-left corner: the centred origin adds half the size.
    EXPECT_STREQ(byName["moving"].attribute("xPos").value(), "204");
    EXPECT_STREQ(byName["moving"].attribute("yPos").value(), "104");
    ASSERT_EQ(byName.count("sysBGM"), 1u);
    // The music was started with bgm0, which gives it the volume 0. It is still a part of the
    // scene and must not be dropped for being silent.
    EXPECT_STREQ(byName["sysBGM"].attribute("volume").value(), "0");

    novel.line(L"load 3");
    novel.settleLoad();
    EXPECT_FALSE(novel.sprite(L"going"));
    ASSERT_TRUE(novel.sprite(L"moving"));
    // The move had run for 100 ms when the scene was saved, yet after the load the picture stands
    // at the end of the move, because only the target was written.
    EXPECT_EQ(novel.topLeft(L"moving"), sf::Vector2f(200, 100));
    auto music = std::dynamic_pointer_cast<NMusic>(novel.registry().getEntityWithNType(ntype::BGM));
    ASSERT_TRUE(music);
    EXPECT_EQ(music->getCurActiveState().volume, 0);
}

// A slot that cannot be read back whole is refused before anything changes: the scene, the
// variables and the script stay, with one line naming the slot.
TEST(SaveSlots, DamagedSlotsAreRefusedWhole) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play("cg hero white.png 10 10 3\nvar gold = 5\nwait\n// next\n"));
    novel.settle();
    novel.line(L"save 1");
    const std::string good = novel.game.read("SaveData/saveslot1.xml");
    const std::string digest = novel.digest();
    // Goes on searching behind the text it has just put in, so a replacement that contains the
    // searched text cannot loop forever.
    auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
        return s;
    };
    // Each row pairs a damaged document with a piece of text the log has to contain.
    struct Row {
        const char* what;
        std::string document;
        const char* reason;
    } rows[] = {
        {"cut in the middle", good.substr(0, good.size() / 2), "savefile"},
        {"not XML", "these are not the files you are looking for", "savefile"},
        {"empty", "", "savefile"},
        {"missing script", replaceAll(good, "scriptname=\"start.txt\"", "scriptname=\"gone.txt\""), "gone.txt"},
        {"script outside Scripts/", replaceAll(good, "scriptname=\"start.txt\"", "scriptname=\"../Config/settings.xml\""),
         "savefile"},
        {"no parsers", good.substr(0, good.find("<Parsers>")) + "<Parsers/>" + good.substr(good.find("</Parsers>") + 10),
         "it holds no script"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only the document is replaced. The slot's picture stays, because a slot that lacks one
        // of its two files is refused earlier and for another reason.
        novel.game.write("SaveData/saveslot1.xml", row.document);
        // The log keeps growing over the rows, so the refusals are counted before and after:
        // exactly one more line is allowed for each load.
        const int before = countOf(novel.log(), "nothing is loaded");
        novel.line(L"load 1");
        novel.settleLoad();
        const std::string log = novel.log();
        EXPECT_EQ(countOf(log, "nothing is loaded"), before + 1);
        EXPECT_NE(log.find(row.reason), std::string::npos);
        // The digest includes variables and script position, so this also shows that nothing was
        // partly applied before the refusal.
        EXPECT_EQ(novel.digest(), digest);
    }
}

// Values out of their range are held, unknown kinds and foreign loop lines skipped, each with a
// line naming the slot and the entity.
TEST(SaveSlots, DamagedValuesAreHeldOrSkipped) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play("cg hero white.png 10 10 3\ncg star white.png 10 10 3\nwait\n"));
    novel.settle();
    novel.line(L"save 1");
    std::string doc = novel.game.read("SaveData/saveslot1.xml");
    auto at = doc.find("name=\"hero\"");
    ASSERT_NE(at, std::string::npos);
    // Replaces the value of the first matching attribute at or after a position. The value begins
    // behind the name, the equals sign and the quote, hence the 2, and ends at the next quote. The
    // assertion inside leaves the lambda only and not the test, but it still marks the test as
    // failed.
    auto replaceIn = [&](const std::string& attr, const std::string& value, size_t from) {
        const size_t a = doc.find(attr + "=\"", from);
        ASSERT_NE(a, std::string::npos) << attr;
        const size_t v = a + attr.size() + 2;
        doc.replace(v, doc.find('"', v) - v, value);
    };
    // The edits below start at the name of hero, so each finds the attribute of this entity and
    // not that of an earlier one.
    replaceIn("xPos", "1e300", at);
    replaceIn("r", "999", at);
    replaceIn("rotation", "lots", at);
    // Blend equations beyond the graphics library's last one (it asserts when it draws them).
    doc.insert(at, "blendMode=\"1 1 4 1 1 7\" ");
    // Looked up after the insertion above, which moved the text behind it. A position taken
    // earlier would now point to the wrong place.
    const size_t star = doc.find("name=\"star\"");
    // Goes back to the start of the element first, so the kind is found even if it is written
    // before the name.
    replaceIn("nType", "77", doc.rfind("<entity", star));
    // A loop line that would run another command for another entity.
    const size_t end = doc.find("/>", at);
    ASSERT_NE(end, std::string::npos);
    // Turns the self-closing element into one with a child. The two characters replaced are the
    // slash and the bracket, and the closing tag is added at the end.
    doc.replace(end, 2,
                "><tweens-looping><tween cmd=\"loop 1 var gold = 7\" tweenType=\"0\" tweenInitVals=\"\"/>"
                "</tweens-looping></entity>");
    novel.game.write("SaveData/saveslot1.xml", doc);
    novel.line(L"load 1");
    novel.settleLoad();
    const std::string log = novel.log();
    auto hero = novel.sprite(L"hero");
    ASSERT_TRUE(hero);
    // The huge value is neither rejected nor taken as it is; it ends at the limit itself.
    EXPECT_EQ(getEntityTransformable(hero.get())->getPosition().x, static_cast<float>(save::kCoordinateLimit));
    EXPECT_EQ(hero->getColor().r, 255);
    // Text that is no number counts as 0 for the rotation, and the entity is loaded all the same.
    EXPECT_EQ(getEntityTransformable(hero.get())->getRotation(), 0.0f);
    ASSERT_TRUE(hero->getCurActiveEntity());
    // The third and sixth numbers are the colour and alpha equations. Both 4 and 7 come down to
    // ReverseSubtract, and the frame drawn below shows that the result can be used.
    EXPECT_EQ(hero->getCurActiveEntity()->getBlendMode().colorEquation, sf::BlendMode::ReverseSubtract);
    EXPECT_EQ(hero->getCurActiveEntity()->getBlendMode().alphaEquation, sf::BlendMode::ReverseSubtract);
    novel.drawFrame();
    EXPECT_NE(log.find("entity:hero value xPos='1e300' is held"), std::string::npos);
    EXPECT_NE(log.find("entity:hero value r='999' is held at 255"), std::string::npos);
    EXPECT_NE(log.find("ntype:77 not loaded"), std::string::npos);
    // An unknown kind costs only its own entity: star is left out while hero, from the same
    // document, is loaded.
    EXPECT_FALSE(novel.sprite(L"star"));
    EXPECT_NE(log.find("loop line 'loop 1 var gold = 7' is not a tween command"), std::string::npos);
    // The loop line would have set gold. That the variable does not exist shows the line was
    // refused before it ran, and not just reported.
    EXPECT_EQ(novel.state().m_variables.get().count(L"gold"), 0u);
}

// A write that fails keeps the old slot as it was and reports failure; no SAVE COMPLETE. The
// scene is noise, so its picture is far larger than the file-size limit set for the save, while
// debug.txt (much smaller) can still grow under it.
TEST(SaveSlots, FailedWriteKeepsTheOldSlot) {
    SaveNovel novel;
    sf::Image noise;
    noise.create(640, 480);
    // A fixed seed gives the same picture in each run. Random pixels hardly compress, so the PNG
    // stays near its raw size of 640 x 480 x 3 = 921600 bytes.
    std::mt19937 random(7);
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x)
            noise.setPixel(x, y, sf::Color(random() & 255, random() & 255, random() & 255));
    novel.game.write("Images/noise.png", "");
    ASSERT_TRUE(noise.saveToFile((novel.game.path() / "Images/noise.png").string()));
    ASSERT_TRUE(novel.play("bg room noise.png\nwait\n"));
    novel.settle();
    novel.line(L"save 1");
    const std::string xml = novel.game.read("SaveData/saveslot1.xml");
    const std::string png = novel.game.read("SaveData/saveslot1.png");
    // The old picture must be far above the headroom of 300000 bytes given below. Otherwise the
    // write would not hit the limit and the test would prove nothing.
    ASSERT_GT(png.size(), 600000u);
    // Changes the scene, so a save that wrongly went through would leave a document different from
    // the old one.
    novel.line(L"cg hero white.png 10 10 3");
    const int completes = countOf(novel.log(), "SAVE COMPLETE");

    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises this signal, which by default ends the process. With the
    // signal ignored, the write fails with an error that the engine can handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // The limit applies to each file by its size, not to the sum. Starting from the size of
    // debug.txt leaves the log 300000 bytes to grow, while the new picture needs more than that.
    small.rlim_cur = std::filesystem::file_size(novel.game.path() / "debug.txt") + 300000;
    setrlimit(RLIMIT_FSIZE, &small);
    // Called directly and not through a script line, because the return value is wanted.
    const int saved = ExecuteSave({L"save", L"1"});
    NHelper::flushDebugLog();
    // Restored before the checks, so that the rest of the process can write freely again. Only the
    // soft limit was lowered, and a process may raise that back up to the hard one.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(saved, 0);
    EXPECT_EQ(novel.game.read("SaveData/saveslot1.xml"), xml);
    EXPECT_EQ(novel.game.read("SaveData/saveslot1.png"), png);
    const std::string log = novel.log();
    EXPECT_EQ(countOf(log, "SAVE COMPLETE"), completes);
    EXPECT_NE(log.find("ERROR. [saveSaveData] SaveData/saveslot1.png could not be written"), std::string::npos);
    // No temporary is left beside the slot.
    for (const auto& f : std::filesystem::directory_iterator(novel.game.path() / "SaveData"))
        EXPECT_EQ(f.path().filename().string().find(".tmp-"), std::string::npos) << f.path();
}

// Which slot a token names, with and without the page variables.
TEST(SaveSlots, SlotTokensFollowThePageVariables) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play("wait\n"));
    struct Row {
        const wchar_t* pageMax;
        const wchar_t* perPage;
        int page;
        const wchar_t* token;
        int slot;
    } rows[] = {
        {L"5", L"6", 2, L"3", 15},  {nullptr, L"6", 2, L"3", 3},  {L"5", L"6", 0, L"0", 0},
        {nullptr, nullptr, 0, L"-1", -1}, {nullptr, nullptr, 0, L"one", -1}, {nullptr, nullptr, 0, L"1.5", -1},
        {nullptr, nullptr, 0, L"99999999999", -1}, {L"5", L"9223372036854775807", 2, L"1", -1},
        {L"5", L"1000000000", 3, L"1", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(NHelper::ws2s(row.token));
        // A fresh map for each row. A null entry means that the variable does not exist, which is
        // not the same as an empty or zero value.
        VariableMap vars;
        if (row.pageMax) vars[L"ov_slotPageMax"] = row.pageMax;
        if (row.perPage) vars[L"ov_slotsPerPage"] = row.perPage;
        novel.state().m_variables.set(vars, false);
        novel.state().m_savePage = row.page;
        EXPECT_EQ(getSaveSlotFromToken(row.token), row.slot);
    }

    // save writes the slot the token names on the current page, and nothing for a bad token.
    novel.state().m_variables.set({{L"ov_slotPageMax", L"5"}, {L"ov_slotsPerPage", L"6"}}, false);
    novel.state().m_savePage = 2;
    novel.line(L"save 3");
    EXPECT_TRUE(novel.game.exists("SaveData/saveslot15.xml"));
    EXPECT_TRUE(novel.game.exists("SaveData/saveslot15.png"));
    // Counted after the good save, so that the comparison at the end shows that the bad tokens
    // neither created nor deleted a file.
    const int files = static_cast<int>(std::distance(std::filesystem::directory_iterator(novel.game.path() / "SaveData"),
                                                     std::filesystem::directory_iterator()));
    for (const wchar_t* bad : {L"save -1", L"save word", L"save 2.5", L"load nine", L"savedelete x"}) {
        const int before = countOf(novel.log(), "names no save slot");
        novel.line(bad);
        const std::string log = novel.log();
        // Exactly one message for each bad line, whichever of the three commands it is.
        EXPECT_EQ(countOf(log, "names no save slot"), before + 1) << NHelper::ws2s(bad);
        EXPECT_NE(log.find("(script:start.txt, line:"), std::string::npos);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(novel.game.path() / "SaveData"),
                            std::filesystem::directory_iterator()),
              files);
}

TEST(SaveSlots, SavedataPageTurnsWithinThePages) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play("wait\n"));
    struct Row {
        const wchar_t* pageMax;
        int from;
        const wchar_t* token;
        int to;
    } rows[] = {
        {L"5", 0, L"-", 4}, {L"5", 4, L"+", 0}, {L"5", 0, L"3", 2}, {L"5", 0, L"0", 4}, {L"5", 0, L"7", 1},
        {L"5", 2, L"next", 2}, {L"0", 1, L"+", 1}, {nullptr, 1, L"+", 1}, {L"5", 1, L"99999999999", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(NHelper::ws2s(row.token));
        VariableMap vars;
        if (row.pageMax) vars[L"ov_slotPageMax"] = row.pageMax;
        novel.state().m_variables.set(vars, false);
        novel.state().m_savePage = row.from;
        novel.line(std::wstring(L"savedataPage ") + row.token);
        EXPECT_EQ(novel.state().m_savePage, row.to);
    }
    EXPECT_NE(novel.log().find("'next' is neither +, - nor a page number"), std::string::npos);
}

TEST(SaveSlots, DeleteQuickSlotAndMissingSlots) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play("cg hero white.png 10 10 3\nwait\n"));
    novel.settle();
    // A slot of which only the document exists is not loaded.
    novel.game.write("SaveData/saveslot4.xml", "<Info/>");
    EXPECT_EQ(ExecuteLoad({L"load", L"4"}), 0);
    EXPECT_NE(novel.log().find("SAVEFILE:SaveData/saveslot4 DOES NOT EXIST!"), std::string::npos);
    // savedelete: both files, or false without a message.
    EXPECT_EQ(ExecuteSaveDelete({L"savedelete", L"4"}), 0);
    EXPECT_FALSE(novel.game.exists("SaveData/saveslot4.xml"));
    EXPECT_EQ(ExecuteSaveDelete({L"savedelete", L"4"}), 0);
    // A save fills the slot with both files, so the same delete now reports 1.
    EXPECT_EQ(ExecuteSave({L"save", L"4"}), 1);
    EXPECT_EQ(ExecuteSaveDelete({L"savedelete", L"4"}), 1);
    EXPECT_FALSE(novel.game.exists("SaveData/saveslot4.png"));

    // The quick slot: a load before any save is reported by the loader.
    novel.line(L"quickLoad");
    EXPECT_NE(novel.log().find("savefile:SaveData/saveslot-quick.xml does not exist"), std::string::npos);
    // Taken before the save. The script position is part of it, so the load must also put the
    // script back to where it was.
    const std::string digest = novel.digest();
    novel.line(L"quickSave");
    EXPECT_TRUE(novel.game.exists("SaveData/saveslot-quick.xml"));
    novel.line(L"cg hero blue.png 200 200 3");
    novel.line(L"quickLoad");
    EXPECT_EQ(novel.state().m_renderMode, 0);
    novel.settleLoad();
    EXPECT_EQ(novel.digest(), digest);
    EXPECT_NE(novel.log().find("[Execute] TRIGGER_QUICKLOAD"), std::string::npos);
}

TEST(SaveSlots, CommandsDoNothingWhileEditing) {
    SaveNovel novel;
    ASSERT_TRUE(novel.edit("cg hero white.png 10 10 3\n"));
    for (const wchar_t* l : {L"save 1", L"quickSave", L"screenshot", L"savedataPage +"}) novel.line(l);
    EXPECT_FALSE(novel.game.exists("SaveData/saveslot1.xml"));
    EXPECT_FALSE(novel.game.exists("SaveData/saveslot-quick.xml"));
    // Not even the folder may appear, so the command has to stop before it prepares its output.
    EXPECT_FALSE(novel.game.exists("Screenshots"));
    EXPECT_EQ(novel.state().m_savePage, 0);
}

TEST(SaveSlots, ScreenshotsAreNamedByTheTimeAndNeverReplaced) {
    SaveNovel novel;
    ASSERT_TRUE(novel.play("bg room red.png\nwait\n"));
    novel.settle();
    novel.line(L"screenshot");
    novel.line(L"screenshot");
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(novel.game.path() / "Screenshots"))
        names.push_back(f.path().filename().string());
    // The order in which a directory is read is not fixed, so the names are sorted to make the
    // choice of names[0] repeatable.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    // The name holds a time down to the second. Two shots in the same second would collide, so the
    // second one gets _2; if the clock ticks between them, both names are plain. The pattern
    // allows either.
    const std::regex form("ss[0-9]{6}_[0-9]{6}(_2)?\\.png");
    for (const auto& n : names) EXPECT_TRUE(std::regex_match(n, form)) << n;
    sf::Image shot;
    ASSERT_TRUE(shot.loadFromFile((novel.game.path() / "Screenshots" / names[0]).string()));
    EXPECT_EQ(shot.getSize(), sf::Vector2u(640, 480));
    EXPECT_EQ(shot.getPixel(10, 10), sf::Color::Red);
}

// A player killed at any moment of a save leaves a slot that parses and loads.
TEST(SaveSlots, KillDuringSavesLeavesALoadableSlot) {
    SaveNovel novel;
    // The script saves over and over: it counts n up, saves slot 1, waits briefly and jumps back.
    // A kill at a random moment therefore has a fair chance of falling into a save.
    novel.game.write("Scripts/start.txt", "bg room red.png\ncg hero wide.png 10 10 3\n"
                                          "textbox msg 40 300 20 500 120 sans.ttf 24\n"
                                          "bookmark again\nvar n += 1\nsave 1\nwait 5\njump again\n");
    // The killed players' windows come and go many times: on a server of their own they never
    // reach the windows of the tests beside this one.
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no private X server";
    auto startPlayer = [&] {
        const pid_t child = fork();
        if (child == 0) {
            // Set in the child only, after the fork, so the parent stays on its own display.
            setenv("DISPLAY", display.name().c_str(), 1);
            // Leaves with _exit so that the handlers and buffers copied from the test process are
            // not run or flushed a second time in the child.
            if (!CreateRenderWindow_Simple(nullptr, 0)) _exit(3);
            // Has no way out of its own; the child runs until stop kills it.
            for (;;) {
                UpdateRenderWindow();
                WaitForNextStep(1000);
            }
        }
        return child;
    };
    auto stop = [](pid_t child) {
        // SIGKILL cannot be caught, so the player gets no chance to finish or tidy up a write.
        // Waiting for it afterwards makes sure that it is gone before its files are read, and
        // leaves no zombie behind.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    };
    // A first slot: the player runs until it has saved once.
    const pid_t first = startPlayer();
    ASSERT_GT(first, 0);
    // Polls 600 times with 50 ms between, so it gives up after about 30 seconds. The assertion
    // after the kill then reports a player that never saved.
    for (int i = 0; i < 600 && !novel.game.exists("SaveData/saveslot1.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop(first);
    ASSERT_TRUE(novel.game.exists("SaveData/saveslot1.xml"));

    // The pauses are the same in each run because of the fixed seed, though the exact point of the
    // kill still depends on how fast the player runs.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(100, 1500);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = startPlayer();
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        stop(child);
        pugi::xml_document doc;
        const std::string bytes = novel.game.read("SaveData/saveslot1.xml");
        // Parsing shows that the document is not cut off, and the next check that it still holds a
        // script. The round number is added because the slot is overwritten in later rounds.
        ASSERT_TRUE(doc.load_buffer(bytes.data(), bytes.size())) << "round " << round;
        ASSERT_TRUE(doc.child("Parsers").child("parser")) << "round " << round;
        sf::Image shot;
        // The picture is checked by itself, as it is a file of its own and could be damaged while
        // the document is whole.
        EXPECT_TRUE(shot.loadFromFile((novel.game.path() / "SaveData/saveslot1.png").string())) << "round " << round;
    }
    // The test process now becomes a player itself and loads whatever slot the last killed player
    // left behind.
    ASSERT_TRUE(novel.play("wait\n"));
    novel.line(L"load 1");
    novel.settleLoad();
    EXPECT_NE(novel.log().find("LOAD COMPLETE"), std::string::npos);
    EXPECT_TRUE(novel.sprite(L"hero"));
}

}  // namespace
}  // namespace orv::test
