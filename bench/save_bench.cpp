// Saved-game cost: a scene of N entities (N = 10, 100, 1,000; half pictures, half text areas of
// 40 letters) saved to a slot (the document, the picture apart) and loaded back, against a
// baseline measured in the same run: pugixml writing the same document from prepared strings
// through the same atomic write, and parsing it while reading every attribute. Prints
// milliseconds, the cost per entity and the ratios.
//
// Run under a display: xvfb-run -a ./bench/save_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <pugixml.hpp>

#include "BenchEngine.h"
#include "BenchGame.h"
#include "Engine.h"
#include "EntityRegistry.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Platform.h"
#include "Services.h"

using namespace orv;
using namespace orv::bench;

namespace {

void line(const std::wstring& text) {
    TokenList tokens = NHelper::tokenize(text);
    Services::getCurParser()->ParseTokens(text, tokens, false);
}

// The baseline document: the slot document's bytes re-made from prepared strings (every element
// and attribute copied out first), written through the atomic write.
struct Prepared {
    struct Attr {
        std::string name, value;
    };
    struct Node {
        std::string name;
        std::vector<Attr> attrs;
        std::vector<Node> children;
    };
    std::vector<Node> top;
};

Prepared::Node prepare(pugi::xml_node n) {
    Prepared::Node out{n.name(), {}, {}};
    for (pugi::xml_attribute a : n.attributes()) out.attrs.push_back({a.name(), a.value()});
    for (pugi::xml_node c : n.children()) out.children.push_back(prepare(c));
    return out;
}

void build(pugi::xml_node parent, const Prepared::Node& n) {
    pugi::xml_node x = parent.append_child(n.name.c_str());
    for (const auto& a : n.attrs) x.append_attribute(a.name.c_str()).set_value(a.value.c_str());
    for (const auto& c : n.children) build(x, c);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    TempGame game;
    namespace fs = std::filesystem;
    fs::create_directories("Images");
    fs::create_directories("Fonts");
    fs::create_directories("Scripts");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Fonts/sans.ttf");
    sf::Image img;
    img.create(16, 16, sf::Color::Red);
    img.saveToFile("Images/red.png");
    std::ofstream("Scripts/start.txt") << "wait\n";
    if (!startDrawingEngine()) return 1;
    NovelState& state = *Services::SysVars();
    state.m_renderMode = 0;

    std::printf("%8s %12s %12s %12s %12s %10s %10s %12s %12s\n", "entities", "save ms", "base ms", "load ms",
                "parse ms", "save x", "load x", "save us/ent", "load us/ent");
    double perEntity100[2] = {0, 0};
    for (int n : {10, 100, 1000}) {
        RemoveEntities();
        for (int i = 0; i < n; ++i) {
            const std::wstring id = std::to_wstring(i);
            if (i % 2 == 0)
                line(L"cg pic" + id + L" red.png " + std::to_wstring(i % 600) + L" 10 3");
            else
                line(L"textbox msg" + id + L" 10 " + std::to_wstring(i % 400) + L" 4 600 60 sans.ttf 12"),
                    line(L"useTextbox msg" + id), line(L"\"Forty letters of text in one short line."),
                    line(L"~// back to commands");
        }
        const size_t made = Services::Entities()->size();
        const int rounds = n >= 1000 ? 5 : 15;
        std::vector<double> save, base, load, parse;
        for (int r = 0; r < rounds; ++r) {
            save.push_back(timed([&] { Services::saveSaveData("SaveData/saveslot1", false); }));
            // The same document from prepared strings, through the same atomic write.
            pugi::xml_document read;
            read.load_file("SaveData/saveslot1.xml");
            Prepared prepared;
            for (pugi::xml_node c : read.children()) prepared.top.push_back(prepare(c));
            base.push_back(timed([&] {
                pugi::xml_document doc;
                for (const auto& t : prepared.top) build(doc, t);
                std::ostringstream out;
                doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
                platform::writeFileAtomic("SaveData/baseline.xml", out.str());
            }));
            parse.push_back(timed([&] {
                pugi::xml_document doc;
                doc.load_file("SaveData/baseline.xml");
                std::size_t sum = 0;
                std::vector<pugi::xml_node> stack{doc};
                while (!stack.empty()) {
                    pugi::xml_node x = stack.back();
                    stack.pop_back();
                    for (pugi::xml_attribute a : x.attributes()) sum += std::string_view(a.value()).size();
                    for (pugi::xml_node c : x.children()) stack.push_back(c);
                }
                if (sum == 0) std::printf("(empty)\n");
            }));
            load.push_back(timed([&] { Services::loadSaveData("SaveData/saveslot1"); }));
        }
        if (Services::Entities()->size() != made)
            std::printf("(the load gave %zu entities of %zu)\n", Services::Entities()->size(), made);
        const double s = median(save) * 1e3, b = median(base) * 1e3, l = median(load) * 1e3, p = median(parse) * 1e3;
        const double sPer = s * 1e3 / n, lPer = l * 1e3 / n;
        std::printf("%8d %12.3f %12.3f %12.3f %12.3f %10.2f %10.2f %12.2f %12.2f\n", n, s, b, l, p, s / b, l / p, sPer,
                    lPer);
        if (n == 100) perEntity100[0] = sPer, perEntity100[1] = lPer;
        if (n == 1000)
            std::printf("cost per entity at 1000 / at 100: save %.2f, load %.2f\n", sPer / perEntity100[0],
                        lPer / perEntity100[1]);
    }
    DestroyRenderWindow();
    return 0;
}
