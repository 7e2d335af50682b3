// Backlog and slider cost, in one run and window:
//   step     one wheel step of an open backlog and the frame that shows it   vs  a plain sf::Text
//            set to the same window's rows and drawn
//   jump     the scroll bar dragged from the last row to the first (one scrollToFraction)
//   growth   a step with 100,000 rows against a step with 1,000
//   memory   the bytes the backlog holds (text, row starts, voices) against the bytes of its text
// for backlogs of 1,000, 10,000 and 100,000 rows; and a frame with eight setting sliders against
// a frame with eight plain sprites of the same image.
//
// Run under a display: xvfb-run -a ./bench/backlog_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <SFML/Graphics.hpp>

#include "BenchAllocations.h"  // the same allocator as the other counting benchmarks
#include "BenchEngine.h"
#include "BenchGame.h"
#include "BenchScene.h"
#include "CmdHandlers.h"
#include "EntityRegistry.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "entities/NBacklog.h"
#include "entities/NSprite.h"
#include "entities/NTextbox.h"
#include "entities/NTrackbar.h"

using namespace orv;
using bench::median;
using bench::msSince;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChunks = 7;

std::wstring sentence(std::mt19937& rng) {
    static const wchar_t* words[] = {L"morning", L"light", L"settles", L"over", L"the", L"garden", L"and",
                                     L"letters", L"flow", L"in", L"one", L"by", L"a", L"quiet", L"path"};
    std::wstring s;
    while (s.size() < 40) {
        s += words[rng() % 15];
        s += L' ';
    }
    return s;
}

void frame() { Services::UpdateEngine(true, true); }

}  // namespace

int main() {
    bench::TempGame game("Width=\"1280\" Height=\"720\"");
    std::filesystem::create_directories(game.path / "Scripts");
    std::filesystem::create_directories(game.path / "Fonts");
    std::filesystem::create_directories(game.path / "Images");
    std::ofstream(game.path / "Scripts/start.txt") << "// bench\n";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", game.path / "Fonts/sans.ttf");
    {
        sf::Image ball;
        ball.create(24, 24, sf::Color(230, 220, 200));
        ball.saveToFile((game.path / "Images/ball.png").string());
    }
    if (!bench::startDrawingEngine()) return 1;
    NovelState& state = *Services::SysVars();
    if (auto main = Services::getMainParser()) main->setParserState(PARSE_FIN);
    EntityRegistry& reg = *Services::Entities();
    NBacklog& backlog = *reg.backlog;

    ExecuteTextarea({L"textbox", L"log", L"40", L"40", L"10", L"1100", L"640", L"sans.ttf", L"20"});
    ExecuteTextShadow({L"textShadow", L"log", L"0"});  // as the plain text: no outline
    ExecuteBacklogConfig({L"backlogConfig", L"log", L"ball.png", L"1200", L"40", L"620"});
    auto area = std::dynamic_pointer_cast<NTextbox>(reg.getEntityWithName(L"log"));
    std::shared_ptr<Font> font;
    Services::pFontPool->getNewResource(font, L"Fonts/sans.ttf", false);

    std::printf("%-8s | %9s %9s %6s | %9s %9s %6s | %8s\n", "rows", "step", "sfText", "ratio", "rebuild", "jump",
                "/rebld", "memory");
    std::printf("%-8s | %9s %9s %6s | %9s %9s %6s | %8s\n", "", "ms", "ms", "", "ms", "ms", "", "x text");
    std::vector<double> steps;
    std::mt19937 rng(3);
    for (const int rows : {1000, 10000, 100000}) {
        backlog.clearLines();
        state.m_backlogShown.set(false, false);
        while (backlog.rowCount() < rows) backlog.pushNewLine(sentence(rng), 0, true);
        const double memory = static_cast<double>(backlog.heldBytes()) /
                              static_cast<double>(backlog.text().size() * sizeof(wchar_t));
        backlog.scroll("up", false);  // open on the last rows
        frame();

        // A wheel step and its frame, taking turns with a plain text of the window's rows.
        sf::Text plain;
        plain.setFont(font->m_font);
        plain.setCharacterSize(20);
        plain.setPosition(40, 40);
        sf::RenderWindow& w = *Services::pRenderWindow;
        std::vector<double> step, text, rebuild, jump;
        for (int c = 0; c < kChunks; ++c) {
            auto t = Clock::now();
            for (int i = 0; i < 10; ++i) {
                backlog.scroll(i % 2 ? "down" : "up", false);
                frame();
            }
            step.push_back(msSince(t) / 10);
            t = Clock::now();
            for (int i = 0; i < 10; ++i) {
                plain.setString(sf::String(backlog.windowText()));
                w.clear();
                w.draw(plain);
                w.display();
            }
            text.push_back(msSince(t) / 10);
            // One rebuild (a step without its frame), and the scroll bar from the last row to
            // the first (and back to the end).
            t = Clock::now();
            for (int i = 0; i < 10; ++i) backlog.scroll(i % 2 ? "down" : "up", false);
            rebuild.push_back(msSince(t) / 10);
            backlog.scrollToFraction(0.99f, "down");
            t = Clock::now();
            backlog.scrollToFraction(0.f, "up");
            jump.push_back(msSince(t));
            backlog.scrollToFraction(0.99f, "down");
        }
        const double s = median(step), p = median(text), r = median(rebuild), j = median(jump);
        steps.push_back(s);
        std::printf("%-8d | %9.3f %9.3f %6.2f | %9.3f %9.3f %6.2f | %8.2f\n", rows, s, p, s / p, r, j, j / r, memory);
    }
    std::printf("growth: a step with 100,000 rows is %.2fx a step with 1,000\n", steps.back() / steps.front());
    state.m_backlogShown.set(false, false);

    // Eight setting sliders against eight plain sprites of the same image.
    const wchar_t* bound[] = {L"master_vol", L"textSpeed", L"autoSpeed", L"autoWait",
                              L"master_vol", L"textSpeed", L"autoSpeed", L"autoWait"};
    std::vector<std::shared_ptr<NEntity>> sliders, sprites;
    for (int i = 0; i < 8; ++i) {
        auto bar = std::make_shared<NTrackbar>(L"slider" + std::to_wstring(i), 20);
        bar->pushNewState(0)->setImage(L"ball.png");
        bar->ball()->setPosition(0, 60.f * static_cast<float>(i) + 40);
        bar->setHorizontalBallRange(100, 600);
        bar->setVarName(bound[i]);
        sliders.push_back(bar);
        auto sprite = std::make_shared<NSprite>(ntype::CG, L"sprite" + std::to_wstring(i), 20);
        sprite->newestState()->setImage(L"ball.png");
        sprite->newestState()->setPosition(300, 60.f * static_cast<float>(i) + 40);
        sprites.push_back(sprite);
    }
    auto frames = [&](const std::vector<std::shared_ptr<NEntity>>& entities) {
        reg.entityLayers.erase(20);
        for (const auto& e : entities) reg.InsNovelEntity(e, 20, e->getName());
        frame();
        const auto t = Clock::now();
        for (int i = 0; i < 200; ++i) frame();
        return msSince(t) / 200;
    };
    std::vector<double> withSliders, withSprites;
    for (int c = 0; c < kChunks; ++c) {
        withSliders.push_back(frames(sliders));
        withSprites.push_back(frames(sprites));
    }
    std::printf("eight setting sliders: %.3f ms a frame, eight sprites %.3f ms: %.2fx\n", median(withSliders),
                median(withSprites), median(withSliders) / median(withSprites));
    DestroyRenderWindow();
    return 0;
}
