// The particle preview: a small window inside an editor host's window that shows one particle
// emitter while the author tunes it.
//
// The preview is a session of its own: its own child window and render window, its own texture
// pool and its one emitter, apart from the engine state. An editor engine running beside it
// keeps its render window, novel state, entities and log whatever the preview does, and closing
// the preview never closes the engine. Without an editor engine the preview works alone.
#include "ParticlePreview.h"

#include <cmath>

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Event.hpp>

#include "NWindow.h"
#include "ResourcePool.h"
#include "Services.h"
#include "entities/NParticle.h"

namespace orv::DLL {

namespace {

struct PreviewSession {
    platform::WindowHandle child = 0;
    std::unique_ptr<sf::RenderWindow> window;
    std::unique_ptr<ResourcePool<Texture>> pool;
    std::shared_ptr<NParticle> particle;

    ~PreviewSession() { close(); }
    // The emitter and the pool hold textures of the window's GL context: they go first.
    void close() {
        if (window) window->setActive(true);
        particle.reset();
        pool.reset();
        window.reset();
        if (child) platform::destroyChildWindow(child);
        child = 0;
    }
};

std::unique_ptr<PreviewSession> g_preview;

// A call that needs an open preview, made without one: said at the 1st, 10th, 100th... such call
// of each export (a host may draw its preview every frame).
void refuseWithoutPreview(const wchar_t* name, long long& calls) {
    ++calls;
    if (calls == 1)
        refuseHostCall(NHelper::format(L"WARNING. [%s] no particle preview is open: ignored \n", name));
    else if (NHelper::isLoggedRepeat(calls))
        refuseHostCall(
            NHelper::format(L"WARNING. [%s] no particle preview is open: ignored (called %i times) \n", name, calls));
}

// The test figure drawn under the emitter.
const sf::CircleShape& testFigure() {
    static const sf::CircleShape figure = [] {
        sf::CircleShape c(50.0f, 30);
        c.setFillColor(sf::Color(100, 250, 50, 255));
        return c;
    }();
    return figure;
}

bool validWindowSide(int side) { return side > 0 && side <= MAX_WINDOW_SIDE; }

// The engine's render window gets its context back (its next steps draw there).
void giveTheEngineItsContext() {
    if (Services::pRenderWindow && Services::SysVars()) ActivateRenderWindow();
}

}  // namespace

platform::WindowHandle CreateRenderWindow_ParticleSys(void*, platform::WindowHandle parent, int width, int height) {
    beginHostStartup();
    NHelper::OutputDebugStringF(L"[DLL::CreateRenderWindow_ParticleSys] parent:%lu width:%i height:%i \n", parent,
                                width, height);
    if (!validWindowSide(width) || !validWindowSide(height))
        NHelper::OutputDebugStringF(L"WARNING. [DLL::CreateRenderWindow_ParticleSys] %ix%i is not a window size "
                                    L"(sides from 1 to %i pixels) \n",
                                    width, height, MAX_WINDOW_SIDE);
    const platform::WindowHandle child =
        validWindowSide(width) && validWindowSide(height)
            ? platform::createChildWindow(parent, width, height, "renderwindow")
            : 0;
    if (!child) {
        NHelper::OutputDebugStringF(L"ERROR. [DLL::CreateRenderWindow_ParticleSys] no window could be made in the "
                                    L"parent window %lu \n",
                                    parent);
        platform::MessageBoxRequest box;
        box.text = "\nERROR creating render window!";
        box.title = "\nERROR";
        platform::messageBox(box);
        return 0;
    }
    if (g_preview) {
        NHelper::OutputDebugStringF(L"[DLL::CreateRenderWindow_ParticleSys] the preview already open is replaced \n");
        g_preview.reset();
    }
    auto session = std::make_unique<PreviewSession>();
    session->child = child;
    session->window = std::make_unique<sf::RenderWindow>(static_cast<sf::WindowHandle>(child), sf::ContextSettings());
    session->window->clear(sf::Color(0, 0, 0, 255));
    session->window->display();
    session->pool = std::make_unique<ResourcePool<Texture>>();
    g_preview = std::move(session);
    giveTheEngineItsContext();
    NHelper::OutputDebugStringF(L"[DLL::CreateRenderWindow_ParticleSys] COMPLETE \n");
    return child;
}

void UpdateRenderWindow_ParticleSys() {
    static long long refusals = 0;
    if (!g_preview || !g_preview->window || !g_preview->window->isOpen()) {
        refuseWithoutPreview(L"UpdateRenderWindow_ParticleSys", refusals);
        return;
    }
    sf::RenderWindow& window = *g_preview->window;
    window.clear(sf::Color(0, 0, 0, 255));
    window.draw(testFigure(), sf::RenderStates::Default);
    sf::Event event;
    while (window.pollEvent(event)) {
    }
    if (g_preview->particle) {
        g_preview->particle->Update();
        g_preview->particle->drawTo(window);
    }
    window.display();
    giveTheEngineItsContext();
}

void SetParticleInfo(const std::wstring* image, int count, int extra, int lifeMin, int lifeMax, const float values[6]) {
    static long long refusals = 0;
    if (!g_preview) {
        refuseWithoutPreview(L"SetParticleInfo", refusals);
        return;
    }
    if (!image) {
        NHelper::OutputDebugStringF(L"WARNING. [SetParticleInfo] the image name is null: ignored \n");
        return;
    }
    static const wchar_t* const kValueNames[6] = {L"position x", L"position y", L"spread x",
                                                  L"spread y",   L"extra x",    L"extra y"};
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > MAX_PARTICLE_COORDINATE) {
            NHelper::OutputDebugStringF(L"WARNING. [SetParticleInfo] %s (%f) is not a number from -%i to %i: the call "
                                        L"is ignored \n",
                                        kValueNames[i], static_cast<double>(values[i]),
                                        static_cast<int>(MAX_PARTICLE_COORDINATE),
                                        static_cast<int>(MAX_PARTICLE_COORDINATE));
            return;
        }
    }
    if (count < 0 || count > MAX_PARTICLE_COUNT) {
        const int held = count < 0 ? 0 : MAX_PARTICLE_COUNT;
        NHelper::OutputDebugStringF(L"WARNING. [SetParticleInfo] count %i is held to %i (0 to %i particles) \n", count,
                                    held, MAX_PARTICLE_COUNT);
        count = held;
    }
    g_preview->window->setActive(true);
    auto particle = std::make_shared<NParticle>(L"", 0);
    particle->loadTexture(*image, *g_preview->pool);
    const auto pair = [values](int i) {
        return sf::Vector2i(static_cast<int>(values[i]), static_cast<int>(values[i + 1]));
    };
    particle->setParticleInfo(count, extra, lifeMin, lifeMax, pair(0), pair(2), pair(4));
    g_preview->particle = std::move(particle);
    giveTheEngineItsContext();
}

void DestroyRenderWindow_ParticleSys() {
    if (!g_preview) {
        refuseHostCall(L"WARNING. [DestroyRenderWindow_ParticleSys] no particle preview is open: nothing to close \n");
        return;
    }
    g_preview.reset();
    giveTheEngineItsContext();
    NHelper::OutputDebugStringF(L"[DLL::DestroyRenderWindow_ParticleSys] the preview window is closed \n");
}

bool particlePreviewOpen() { return g_preview != nullptr; }

const NParticle* previewParticle() { return g_preview ? g_preview->particle.get() : nullptr; }

}  // namespace orv::DLL
