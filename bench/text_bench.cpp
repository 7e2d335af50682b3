// Text cost: pages of 500, 2,000 and 8,000 letters (Latin in DejaVu Sans, and vertical Japanese
// in VL Gothic), outline on, against plain SFML text of the same string, font and size, in the
// same run and window:
//   layout      pushNewText of the page    vs  sf::Text::setString + getLocalBounds
//   frame       one engine frame, page whole  vs  two sf::Text (outline colour at the eight
//               offsets, text colour once)
//   flowing     one engine frame while half the page has flowed in
//   continue    a 50-letter continued line pushed onto the page (it should cost its new letters
//               only, whatever the page's length)
// and the bytes a letter takes (letters, text and glyph quads), and the heap allocations a
// drawn frame makes.
//
// Run under a display: xvfb-run -a ./bench/text_bench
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

#include "BenchAllocations.h"
#include "BenchEngine.h"
#include "BenchGame.h"
#include "BenchScene.h"
#include "CmdHandlers.h"
#include "Engine.h"
#include "EngineClock.h"
#include "EntityRegistry.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "entities/NTextbox.h"

using namespace orv;
using bench::median;
using bench::msSince;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kSize = 16;
constexpr int kChunks = 9;

EngineTime g_now = EngineTime(std::chrono::hours(1));
EngineTime benchClock() { return g_now; }

std::wstring latinPage(int letters) {
    static const wchar_t* words[] = {L"morning", L"light", L"settles", L"over", L"the", L"garden", L"and",
                                     L"letters", L"flow", L"in", L"one", L"by", L"a", L"quiet", L"path"};
    std::mt19937 rng(7);
    std::wstring s;
    while (static_cast<int>(s.size()) < letters) {
        s += words[rng() % 15];
        s += (rng() % 9 == 0) ? L", " : L" ";
    }
    s.resize(static_cast<size_t>(letters));
    return s;
}

std::wstring japanesePage(int letters) {
    static const std::wstring chars = L"あいうえおかきくけこさしすせそたちつてとなにぬねの庭朝光差秋手振花咲風空、。「」ー";
    std::mt19937 rng(11);
    std::wstring s;
    for (int i = 0; i < letters; ++i) s += chars[rng() % chars.size()];
    return s;
}

struct Page {
    const char* what;
    std::wstring text;
    bool vertical;
};

struct Bench {
    std::shared_ptr<NTextbox> area;
    std::shared_ptr<Font> font;

    // One engine frame, drawn (render mode 1: every step draws).
    double frameMs(int frames) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) Services::UpdateEngine(true, true);
        return msSince(start) / frames;
    }
};

// Two SFML texts of the page: the outline colour drawn at the eight offsets, then the text.
struct PlainText {
    sf::Text shadow, body;
    // vertical: turned a quarter, so that its lines run down in columns from the right as the
    // page's do (and as much of it lies in the window).
    PlainText(const std::wstring& text, const sf::Font& font, bool vertical) {
        for (sf::Text* t : {&shadow, &body}) {
            t->setFont(font);
            t->setCharacterSize(kSize);
            t->setStyle(sf::Text::Regular);
            t->setString(sf::String(text));
            t->setPosition(vertical ? 1260 : 20, 20);
            t->setRotation(vertical ? 90 : 0);
        }
        shadow.setFillColor(sf::Color::Black);
        body.setFillColor(sf::Color::White);
    }
    double frameMs(int frames) {
        static const sf::Vector2f offsets[8] = {{2, 0}, {1, 1}, {0, 2}, {-1, 1}, {-2, 0}, {-1, -1}, {0, -2}, {1, -1}};
        sf::RenderWindow& w = *Services::pRenderWindow;
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            w.clear();
            for (const sf::Vector2f& o : offsets) {
                sf::RenderStates states;
                states.transform.translate(o);
                w.draw(shadow, states);
            }
            w.draw(body);
            w.display();
        }
        return msSince(start) / frames;
    }
};

}  // namespace

int main() {
    bench::TempGame game;
    {
        std::ofstream(game.path / "Config/settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
               "Width=\"1280\" Height=\"720\" ApplicationSize=\"Window\"/><GameSettings sysTextSpeed=\"0\"/></Quillwick>\n";
        std::filesystem::create_directories(game.path / "Scripts");
        std::filesystem::create_directories(game.path / "Fonts");
        std::ofstream(game.path / "Scripts/start.txt") << "// bench\n";
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", game.path / "Fonts/sans.ttf");
        std::filesystem::copy_file("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
                                   game.path / "Fonts/gothic.ttf");
    }
    setEngineClock(&benchClock);
    if (!bench::startDrawingEngine()) return 1;
    NovelState& state = *Services::SysVars();
    if (auto main = Services::getMainParser()) main->setParserState(PARSE_FIN);

    // What a drawn frame of an empty scene allocates (SFML's drawing and the window's own).
    {
        Services::UpdateEngine(true, true);
        const long long a = bench::allocations();
        for (int i = 0; i < 20; ++i) Services::UpdateEngine(true, true);
        std::printf("an empty scene's frame: %.1f allocations\n", static_cast<double>(bench::allocations() - a) / 20);
    }
    std::printf("%-10s %6s | %9s %9s %6s | %9s %9s %6s | %9s | %9s | %7s %7s\n", "page", "letters", "layout", "sfText",
                "ratio", "frame", "2xsfText", "ratio", "flowing", "continue", "B/letter", "allocs");
    std::printf("%-10s %6s | %9s %9s %6s | %9s %9s %6s | %9s | %9s | %7s %7s\n", "", "", "ms", "ms", "", "ms", "ms", "",
                "ms", "us/50", "", "/frame");
    struct Row {
        double layout = 0, frame = 0, flowing = 0, cont = 0;
    };
    std::vector<Row> rows;
    for (const bool vertical : {false, true}) {
        for (const int n : {500, 2000, 8000}) {
            const Page page{vertical ? "vertical" : "latin", vertical ? japanesePage(n) : latinPage(n), vertical};
            const std::wstring fontFile = vertical ? L"gothic.ttf" : L"sans.ttf";
            Services::Entities()->entityLayers.clear();
            Services::Entities()->touch();
            ExecuteTextarea({L"textbox", L"page", L"20", L"20", L"1", vertical ? L"1240" : L"1240",
                             vertical ? L"680" : L"0", fontFile, std::to_wstring(kSize)});
            auto area = std::dynamic_pointer_cast<NTextbox>(Services::Entities()->getEntityWithName(L"page"));
            if (vertical) area->getCurrentText()->setVertical(true);
            area->getCurrentText()->setTextSpeed(0);
            state.curUseTextareaName.set(L"page", false);
            std::shared_ptr<Font> font;
            Services::pFontPool->getNewResource(font, L"Fonts/" + fontFile, false);

            // Layout, taking turns with SFML's.
            std::vector<double> layout, sfml, frame, plainFrame, flowing, cont;
            area->pushNewText(page.text, 0, true);  // glyphs made once, for both
            (void)sf::Text(sf::String(page.text), font->m_font, kSize).getLocalBounds();
            for (int c = 0; c < kChunks; ++c) {
                auto t = Clock::now();
                area->pushNewText(page.text, 0, true);
                layout.push_back(msSince(t));
                t = Clock::now();
                sf::Text text(sf::String(page.text), font->m_font, kSize);
                const sf::FloatRect b = text.getLocalBounds();
                sfml.push_back(msSince(t));
                if (b.width < 0) std::puts("");
            }

            // Bytes a letter: what the page's letters, text and quads hold once drawn (the font's
            // glyphs and the letter shader made beforehand).
            Services::UpdateEngine(true, true);
            area->pushNewText(L"", 0, true);
            Services::UpdateEngine(true, true);
            const long long before = bench::liveBytes();
            area->pushNewText(page.text, 0, true);
            Services::UpdateEngine(true, true);
            const long long perLetter = (bench::liveBytes() - before) / n;

            // Frames of the whole page, taking turns with plain texts of the page's string as laid
            // out (its line breaks where the page wraps).
            PlainText plain(area->getCurrentText()->getString(), font->m_font, vertical);
            const int frames = n <= 500 ? 20 : n <= 2000 ? 8 : 3;
            Services::UpdateEngine(true, true);
            plain.frameMs(2);
            long long allocs = 0;
            for (int c = 0; c < kChunks; ++c) {
                const long long a = bench::allocations();
                frame.push_back(Bench{}.frameMs(frames));
                allocs += bench::allocations() - a;
                plainFrame.push_back(plain.frameMs(frames));
            }

            // Flowing: half the page in, at 1 ms a letter.
            area->getCurrentText()->setTextSpeed(1);
            area->pushNewText(page.text, 0, true);
            Services::UpdateEngine(true, true);  // the flow starts here
            g_now += std::chrono::milliseconds(n / 2);
            for (int c = 0; c < kChunks; ++c) flowing.push_back(Bench{}.frameMs(frames));
            area->getCurrentText()->setTextSpeed(0);

            // A continued line of 50 letters onto the page (the page laid out again each time).
            const std::wstring more = vertical ? japanesePage(50) : latinPage(50);
            for (int c = 0; c < kChunks; ++c) {
                area->pushNewText(page.text, 0, true);
                Services::UpdateEngine(true, true);
                const auto t = Clock::now();
                area->pushNewText(more, 0, false);
                cont.push_back(msSince(t) * 1000.0);
            }

            Row r{median(layout), median(frame), median(flowing), median(cont)};
            rows.push_back(r);
            std::printf("%-10s %6d | %9.3f %9.3f %6.2f | %9.3f %9.3f %6.2f | %9.3f | %9.1f | %7lld %7.1f\n", page.what,
                        n, r.layout, median(sfml), r.layout / median(sfml), r.frame, median(plainFrame),
                        r.frame / median(plainFrame), r.flowing, r.cont, perLetter,
                        static_cast<double>(allocs) / (kChunks * frames));
            std::fflush(stdout);
        }
    }
    // Per-letter cost at 8,000 against 500 (1.0 is linear), and a continuation at 8,000 against 500.
    for (int v = 0; v < 2; ++v) {
        const Row& small = rows[static_cast<size_t>(v * 3)];
        const Row& big = rows[static_cast<size_t>(v * 3 + 2)];
        std::printf("%-10s per letter 8000/500: layout %.2f, frame %.2f, flowing %.2f; continue 8000/500 %.2f\n",
                    v ? "vertical" : "latin", (big.layout / 8000) / (small.layout / 500),
                    (big.frame / 8000) / (small.frame / 500), (big.flowing / 8000) / (small.flowing / 500),
                    big.cont / small.cont);
    }
    Services::Entities()->entityLayers.clear();
    Services::Entities()->touch();
    DestroyRenderWindow();
    setEngineClock(nullptr);
    return 0;
}
