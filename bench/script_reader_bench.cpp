// The script reader over a generated script (text lines, commands, macro lines, "|" pieces,
// comments), read in one pass through the reader and the line dispatch, against a plain
// getline + tokenise loop over the same text in the same run. The command handlers are
// stand-ins that do nothing, so the figures are the reader's own cost.
//
//   script_reader_bench [lines...]     (default: 50000 100000 200000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchGame.h"
#include "LineDispatch.h"
#include "NHelper.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"

using namespace orv;
using bench::seconds;
using bench::timed;
using Clock = std::chrono::steady_clock;

namespace {

// Ten kinds of line, in turn.
std::wstring generateScript(int lines) {
    std::wstring out;
    out.reserve(static_cast<size_t>(lines) * 40);
    for (int i = 0; i < lines; ++i) {
        const std::wstring n = std::to_wstring(i);
        switch (i % 10) {
            case 0: out += L"bg room" + n + L" 0 1"; break;
            case 1: out += L"\"Line " + n + L" of the story, said with a few more words than most."; break;
            case 2: out += L"and the text goes on from the line before it."; break;
            case 3: out += L"~move cg1 10 20 500 | rotate cg1 90 500"; break;
            case 4: out += L".fadein cg" + n + L" 300"; break;
            case 5: out += L"rest 500"; break;  // a macro makes it a wait
            case 6: out += L"var name = 'a few words' + 'more'"; break;
            case 7: out += L"// a remark about line " + n; break;
            case 8: out += L"cg pic" + n + L" 1 2 3 4 5 | bgm theme" + n; break;
            case 9: out += L"bookmark mark" + n; break;
        }
        out += L'\n';
    }
    return out;
}

// The baseline: every line read and split into tokens, nothing else.
size_t plainLoop(const std::wstring& text) {
    std::wistringstream in(text);
    std::wstring line;
    size_t tokens = 0;
    while (std::getline(in, line)) tokens += NHelper::tokenize(line).size();
    return tokens;
}


}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {50000, 100000, 200000};

    bench::TempGame game;
    Services::installEngineContext();
    Services::pNParser = std::make_unique<NParser>(L"start.txt", L"");
    Services::InitNovelState(true);
    NovelState& state = *Services::SysVars();
    MacroMap macros;
    macros.set(L"^rest (\\d+)$", L"wait $1");
    macros.set(L"\\bstory\\b", L"tale");
    macros.set(L"blankline", L"wait");
    state.m_macros.set(macros, false);

    // Handlers that do nothing (a wait must not stop the pass).
    std::vector<std::unique_ptr<LineDispatch::ScopedStandIn>> standIns;
    long long calls = 0;
    for (std::wstring_view name : kDispatchOrder)
        standIns.push_back(std::make_unique<LineDispatch::ScopedStandIn>(name, [&](LineDispatch::CommandCall&) {
            ++calls;
            return 0;
        }));
    standIns.push_back(std::make_unique<LineDispatch::ScopedStandIn>(LineDispatch::TEXT_LINE,
                                                                     [&](LineDispatch::CommandCall&) {
                                                                         ++calls;
                                                                         return 0;
                                                                     }));

    auto readOnce = [&](const std::wstring& text) {
        Services::pNParser = std::make_unique<NParser>(L"start.txt", text);
        Services::getMainParser()->ReadScript(-1);
    };

    // Each round measures the plain loop and the reader (debug log on, then off) one after the
    // other, so that both see the same machine; the best round of each counts.
    constexpr int ROUNDS = 5;
    std::printf("script reader: one pass over a generated script (stand-in handlers), best of %d rounds\n", ROUNDS);
    std::printf("%8s %15s %15s %8s %15s %8s %9s\n", "lines", "plain lines/s", "log on lines/s", "ratio",
                "log off lines/s", "ratio", "us/line");
    std::vector<double> perLine;
    for (int lines : sizes) {
        const std::wstring text = generateScript(lines);
        size_t sink = 0;
        double plain = 1e300, logOn = 1e300, logOff = 1e300;
        for (int round = 0; round < ROUNDS; ++round) {
            plain = std::min(plain, timed([&] { sink += plainLoop(text); }));
            state.m_debugOutput = true;
            logOn = std::min(logOn, timed([&] { readOnce(text); }));
            NHelper::flushDebugLog(std::chrono::minutes(5));  // the logger thread idles again
            state.m_debugOutput = false;
            calls = 0;
            logOff = std::min(logOff, timed([&] { readOnce(text); }));
        }
        perLine.push_back(logOff / lines * 1e6);
        std::printf("%8d %15.0f %15.0f %7.2fx %15.0f %7.2fx %9.3f\n", lines, lines / plain, lines / logOn,
                    logOn / plain, lines / logOff, logOff / plain, perLine.back());
        if (sink == 0 || calls == 0) std::printf("(nothing was read)\n");
    }
    if (perLine.size() > 1)
        std::printf("growth: the cost per line (log off) of the largest script is %.2fx that of the smallest "
                    "(1.00 = linear)\n",
                    perLine.back() / perLine.front());
    Services::pNParser.reset();
    standIns.clear();
    Services::m_NovelStates.clear();
    Services::pNCommands.reset();
    return 0;
}
