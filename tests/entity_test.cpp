// The entity base and the registry on a running engine: shader-effect history, the editor's
// layer re-sync, lookups by kind with their exclusions, exact-name patterns, the per-line index
// and the cached name lookup.
#include <gtest/gtest.h>

#include "EngineScene.h"
#include "Tween.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;

namespace {

// A kind whose class comes later (buttons, sliders), with just what the registry asks of it.
struct Stand : NEntity {
    Stand(NType type, std::wstring name, int defaultType = -1)
        : NEntity(type, std::move(name), 0), m_defaultType(defaultType) {}
    void Draw(int) override {}
    // The registry asks this to recognise the backlog replay button. The kinds test gives its
    // replay stand 9 and expects it left out; the other stands keep -1 and stay in.
    int buttonDefaultType() const override { return m_defaultType; }
    int m_defaultType;
};

std::vector<std::wstring> namesOf(const std::vector<std::shared_ptr<NEntity>>& list) {
    std::vector<std::wstring> out;
    // A null entry becomes the text "(null)", so a bad list shows up as a failed comparison
    // instead of a crash.
    for (const auto& e : list) out.push_back(e ? e->getName() : L"(null)");
    return out;
}

// The editor's usage: a host window, edit mode, the main parser on a script of a few lines.
struct EditorScene {
    test::HostWindow host{800, 600};
    test::GameFolder game;
    EditorScene() {
        game.writeSettings();
        // Eleven one-letter lines, so the line numbers the tests set by hand (1 to 7) lie inside
        // the script.
        const char16_t* script = u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n";
        handle = CreateRenderWindow(nullptr, host.id(), 640, 480, u"Ed", u"start.txt", script, u"editor", 1);
        InitNovelSettings(nullptr, host.id(), u"Ed", u"start.txt", script, u"editor", 1);
    }
    ~EditorScene() {
        // The body runs before the members are destroyed, so the render window goes while its host
        // window and game folder still exist. A handle of 0 means that nothing was created.
        if (handle) DestroyRenderWindow();
    }
    Parser& main() { return Services::NParser()->getMainParserRef(); }
    OrvaneWindow handle = 0;
};

}  // namespace

TEST(EntityBase, ShaderEffectsKeepTheirHistoryAndTime) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    test::ManualClock clock;
    auto s = scene.addSprite(L"s", 0);
    s->setShaderEffect({L"ov_fadein_alpha", {L"mask.png"}}, 400);
    // Held by reference, so the later checks see what each call does to the live history.
    auto& history = s->getShaderHistory();
    const int first = history.begin()->first;
    s->setShaderEffect({L"ov_fadeout_alpha", {L"mask.png"}}, 400);
    // In play the newer effect is filed after the older one, which nothing reads again.
    ASSERT_EQ(history.size(), 1u);
    // The key moves on by one although the older entry is dropped, so the surviving entry can be
    // told from the one it replaced.
    EXPECT_EQ(history.begin()->first, first + 1);
    EXPECT_EQ(s->newestShaderEffect()->shaderName, L"ov_fadeout_alpha");
    clock.advance(100ms);
    EXPECT_FLOAT_EQ(s->getShaderElapsed(), 100);
    // 100 ms of 400 ms gives 0.25.
    EXPECT_FLOAT_EQ(s->getShaderFraction(), 0.25f);
    // 1100 ms have now passed since the effect was set, well over its 400 ms.
    clock.advance(1000ms);
    EXPECT_FLOAT_EQ(s->getShaderElapsed(), 400);  // never past the duration
    s->clearShaderEffect();
    EXPECT_TRUE(history.empty());

    // With a duration of 0 the fraction cannot be had by dividing, so elapsed time stays at 0 and
    // the fraction is taken as 1.
    s->setShaderEffect({L"x", {}}, 0);
    clock.advance(50ms);
    EXPECT_FLOAT_EQ(s->getShaderElapsed(), 0);
    EXPECT_FLOAT_EQ(s->getShaderFraction(), 1);  // an effect without duration is complete
}

TEST(EntityBase, EditorTrimsShaderEffectsAfterTheShownLine) {
    EditorScene ed;
    ASSERT_NE(ed.handle, 0u);
    ed.main().m_readLineNo = 2;
    auto s = std::make_shared<NSprite>(ntype::CG, L"s", 0);
    Services::Entities()->InsNovelEntity(s, 0, L"s");
    s->setShaderEffect({L"a", {}}, 100);
    ed.main().m_readLineNo = 6;
    s->setShaderEffect({L"b", {}}, 100);
    ed.main().m_readLineNo = 4;
    s->Update();
    ASSERT_EQ(s->getShaderHistory().size(), 1u);
    EXPECT_EQ(s->newestShaderEffect()->shaderName, L"a");
}

TEST(EntityBase, EditorMovesAnEntityBackToItsLayerOnceAndPassesOverOneThatIsGone) {
    EditorScene ed;
    ASSERT_NE(ed.handle, 0u);
    EntityRegistry& reg = *Services::Entities();
    ed.main().m_readLineNo = 1;
    auto s = std::make_shared<NSprite>(ntype::CG, L"cg(1)", 3);
    reg.InsNovelEntity(s, 3, L"cg(1)");
    auto unlayered = std::make_shared<Stand>(ntype::CG, L"plain");
    reg.InsNovelEntity(unlayered, 2, L"plain");
    unlayered->layerHistory().clear();  // an entity whose layer history is empty is left alone
    ed.main().m_readLineNo = 5;
    s->setLayer(5);  // the history says 5 at line 5; the registry still files it under 3
    // Emptied first, so that the size checked below counts just the moves queued by the updates.
    Services::m_deferredFunctions.clear();

    for (int i = 0; i < 3; ++i) Services::UpdateEntities();
    EXPECT_EQ(Services::m_deferredFunctions.size(), 1u);  // one move waits, however many updates
    Services::runDeferredFunctions();
    EXPECT_EQ(reg.getEntityLayerWithName(L"cg(1)"), 5);
    EXPECT_TRUE(reg.entityLayers[3].empty());
    Services::UpdateEntities();
    EXPECT_TRUE(Services::m_deferredFunctions.empty());  // the registry agrees now

    // The move is queued again when the history changes; this time the entity leaves first.
    s->setLayer(7);
    Services::UpdateEntities();
    ASSERT_EQ(Services::m_deferredFunctions.size(), 1u);
    // The entity is taken out of layer 5, where the first move put it, while the second move is
    // still waiting. The layer list is edited directly, so touch() has to tell the registry that
    // it changed.
    reg.entityLayers[5].clear();
    reg.touch();
    Services::runDeferredFunctions();
    // What is left is "plain". The waiting move must not file the departed entity again under
    // layer 7.
    EXPECT_EQ(reg.size(), 1u);
    EXPECT_TRUE(reg.entityLayers[7].empty());
    EXPECT_EQ(reg.getEntityLayerWithName(L"plain"), 2);
}

TEST(Registry, KindsWithTheirExclusions) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    EntityRegistry& reg = scene.registry();
    // The exclusion goes by this configured name: "logBox" is a text box like "box" until the
    // state names it as the backlog's.
    scene.state().m_backlogTextbox.set(L"logBox", false);
    const std::pair<NType, std::wstring> made[] = {
        {ntype::TEXTBOX, L"box"},        {ntype::TEXTBOX, L"logBox"},
        {ntype::SYSBUTTON, L"menu"},     {ntype::SLIDER, L"volume"},
        {ntype::SLIDER, BACKLOG_SCROLLBAR_BALL}, {ntype::BUTTON, L"choice"},
    };
    // All go into layer 0 in table order, which is the order the expected lists below rely on.
    for (const auto& [type, name] : made) reg.InsNovelEntity(std::make_shared<Stand>(type, name), 0, name);
    auto replay = std::make_shared<Stand>(ntype::SYSBUTTON, L"replay", 9);
    reg.InsNovelEntity(replay, 0, L"replay");

    // Of the seven entities four remain: the backlog text box, the scrollbar ball and the replay
    // button are left out.
    EXPECT_EQ(namesOf(reg.getEntitiesWithNType(ntype::ALL)),
              (std::vector<std::wstring>{L"box", L"menu", L"volume", L"choice"}));
    // Asking for system buttons brings the sliders too, and here the scrollbar ball stays in,
    // unlike under ALL. The replay button is still left out.
    EXPECT_EQ(namesOf(reg.getEntitiesWithNType(ntype::SYSBUTTON)),
              (std::vector<std::wstring>{L"menu", L"volume", BACKLOG_SCROLLBAR_BALL}));
    EXPECT_EQ(namesOf(reg.getEntitiesWithNType(ntype::TEXTBOX)), (std::vector<std::wstring>{L"box"}));
    EXPECT_EQ(namesOf(reg.getEntitiesWithNType(ntype::BUTTON)), (std::vector<std::wstring>{L"choice"}));
    // Taken after all four lookups, so each message may appear just once among them.
    const std::string log = scene.log();
    EXPECT_EQ(countOf(log, "(getEntitiesWithNType) not allowing backlog textbox + backlog replay buttons to be "
                           "tweened \n"),
              1);
    EXPECT_EQ(countOf(log, "\nnot allowing backlog textbox to be tweened \n"), 1);
}

TEST(Registry, LookupsLogWhatTheyFound) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    EntityRegistry& reg = scene.registry();
    auto a = scene.addSprite(L"alpha", 4);
    EXPECT_EQ(reg.getEntityWithName(L"alpha", true), a);
    // A lookup by name needs the whole name; the first four letters of "alpha" find nothing.
    EXPECT_EQ(reg.getEntityWithName(L"alph", true), nullptr);
    EXPECT_EQ(reg.getEntitiesWithRegexName(L"^al.*", true).size(), 1u);
    EXPECT_EQ(reg.getEntityWithNType(ntype::CG), a);
    EXPECT_EQ(reg.getEntityLayerWithName(L"alpha"), 4);
    // -1 stands for a name that is not registered, since 0 is a layer in use.
    EXPECT_EQ(reg.getEntityLayerWithName(L"beta"), -1);
    const std::string log = scene.log();
    EXPECT_EQ(countOf(log, "[Execute] same name reference found. name:alpha, current-line:"), 1);
    EXPECT_EQ(countOf(log, "[Execute] same name reference found. name(regex):^al.*, current-line:"), 1);
    EXPECT_EQ(countOf(log, "[Execute] same NType reference found. name:alpha, current-line:"), 1);
}

TEST(Registry, ExactNamePatternsMatchOnlyTheirName) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    EntityRegistry& reg = scene.registry();
    // Several names would match a neighbour if used as a raw pattern: "a.b" matches "axb", "cg(1)"
    // matches "cg1" and "[z]" matches "z". The comma in "w," would split a list. The pattern made
    // from a name has to escape all of this.
    const std::wstring names[] = {BACKLOG_SCROLLBAR_BALL, L"~_backlog_scrollbarBall", L"cg(1)", L"cg1", L"^x",
                                  L"a.b", L"axb", L"cg", L"w,", L"[z]", L"z"};
    for (const auto& n : names) reg.InsNovelEntity(std::make_shared<Stand>(ntype::CG, n), 0, n);
    for (const auto& n : names) {
        SCOPED_TRACE(NHelper::ws2s(n));
        const std::wstring pattern = EntityRegistry::exactNamePattern(n);
        EXPECT_EQ(namesOf(reg.getEntitiesWithRegexName(pattern)), std::vector<std::wstring>{n});
        // Through a command's entity list too: never a type word, never a list separator.
        int count = 0;
        EXPECT_EQ(namesOf(Tween::getTweenEntitiesFull({L"layer", pattern, L"5"}, count)), std::vector<std::wstring>{n});
        EXPECT_EQ(count, 1);
    }
}

TEST(Registry, EditorIndexesEntitiesByTheLineTheyWereMadeAt) {
    EditorScene ed;
    ASSERT_NE(ed.handle, 0u);
    EntityRegistry& reg = *Services::Entities();
    ed.main().m_readLineNo = 3;
    reg.InsNovelEntity(std::make_shared<Stand>(ntype::CG, L"x"), 1, L"x");
    ed.main().m_readLineNo = 7;
    reg.InsNovelEntity(std::make_shared<Stand>(ntype::CG, L"y"), 1, L"y");
    reg.InsNovelEntity(std::make_shared<Stand>(ntype::CG, L"z"), 0, L"z");
    ASSERT_EQ(reg.entityLines.size(), 2u);
    // The index holds its own list for each line, copied into a vector here so that namesOf can
    // take it.
    EXPECT_EQ(namesOf({reg.entityLines.at(3).begin(), reg.entityLines.at(3).end()}), std::vector<std::wstring>{L"x"});
    EXPECT_EQ(namesOf({reg.entityLines.at(7).begin(), reg.entityLines.at(7).end()}),
              (std::vector<std::wstring>{L"y", L"z"}));
    // Lookups by kind go by layer and not by line: "z" comes first from layer 0 although it was
    // made last, then "x" and "y" from layer 1 in order of insertion.
    EXPECT_EQ(namesOf(reg.getEntitiesWithNType(ntype::CG)), (std::vector<std::wstring>{L"z", L"x", L"y"}));
}

TEST(Registry, CachedNameLookupFollowsTheRegistry) {
    test::EngineScene scene;
    ASSERT_NE(scene.handle, 0u);
    EntityRegistry& reg = scene.registry();
    EntityNameCache cache;
    // A miss goes through the cache as well, and it must not stick: the next lookup has to find
    // the sprite added in between.
    EXPECT_EQ(reg.getEntityWithNameCached(L"p", cache), nullptr);
    auto p = scene.addSprite(L"p", 1);
    EXPECT_EQ(reg.getEntityWithNameCached(L"p", cache), p);
    p->setRemoved(true);
    // setRemoved() only marks the sprite; burying takes it out of the registry, after which the
    // cached pointer must no longer be returned.
    BuryEntities();
    EXPECT_EQ(reg.getEntityWithNameCached(L"p", cache), nullptr);
    auto again = scene.addSprite(L"p", 2);
    EXPECT_EQ(reg.getEntityWithNameCached(L"p", cache), again);
    // The test-play copy holds the same entities, and then its own.
    Services::PushNovelState();
    // The registry is fetched anew from here on, because pushing and reverting the state changes
    // which one is current. The same cache object is used throughout, so an answer from one
    // registry must not be served for another.
    EXPECT_EQ(Services::Entities()->getEntityWithNameCached(L"p", cache), again);
    Services::Entities()->entityLayers.clear();
    // Needed after clearing the layers by hand; the cached lookup relies on it to notice the
    // change.
    Services::Entities()->touch();
    EXPECT_EQ(Services::Entities()->getEntityWithNameCached(L"p", cache), nullptr);
    Services::RevertNovelState();
    // The miss just recorded for the copy must not hide the entity that the restored registry
    // still holds.
    EXPECT_EQ(Services::Entities()->getEntityWithNameCached(L"p", cache), again);
}
