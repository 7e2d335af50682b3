// The Lua bridge: a Lua file that calls orvSetVar and orvGetVar N times, against a plain C++
// loop that calls ExecuteVar and getVariableValue with the same tokens in the same run; the
// memory the state reports after each run (nothing may be left behind on the Lua stack or in
// the registry); and the cost of a script line that runs one Lua statement, with 1 MiB and
// 10 MiB of live Lua data (each run ends with a full collection).
//
//   lua_bench [N...]     (default: 10000 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchGame.h"
#include "CmdHandlers.h"
#include "NHelper.h"
#include "NParser.h"
#include "NScriptExtern.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Platform.h"
#include "Services.h"
#include "Variables.h"

using namespace orv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::timed;

namespace {

// Variables the novel holds besides the one the calls use: none, then as many as a novel has
// (var copies the whole set per call, which the bridge's own cost is measured against).
constexpr int OTHER_VARIABLES[] = {0, 30};
constexpr int ROUNDS = 5;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every "Lua memory used:" figure logged so far, in order.
std::vector<long long> loggedMemory() {
    NHelper::flushDebugLog(std::chrono::minutes(1));
    std::ifstream in("debug.txt");
    std::vector<long long> out;
    std::string line;
    const std::string key = "Lua memory used:";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) out.push_back(std::atoll(line.c_str() + key.size()));
    return out;
}

// Reads a main script of lines through the reader and the dispatch; seconds.
double readScript(const std::wstring& text) {
    Services::pNParser = std::make_unique<NParser>(L"start.txt", text);
    return timed([] { Services::getMainParser()->ReadScript(-1); });
}

// Times n calls of the bridge (a Lua file) and n plain calls; prints a row, gives ns per call.
double compareCalls(int others, int n, const TokenList& tokens) {
    NScriptExtern::Load(L"N = " + std::to_wstring(n), L"");
    double plain = 1e300, bridge = 1e300;
    size_t sink = 0;
    // Round 0 warms up and does not count; small counts get more rounds (a busy machine).
    const int rounds = std::max(ROUNDS, 500000 / n);
    for (int round = 0; round <= rounds; ++round) {
        const double cpp = timed([&] {
            for (int i = 0; i < n; ++i) {
                ExecuteVar(tokens);
                sink += getVariableValue(L"benchVar").size();
            }
        });
        const double lua = timed([] { NScriptExtern::LoadFile(L"calls.lua"); });
        if (round == 0) continue;
        plain = std::min(plain, cpp);
        bridge = std::min(bridge, lua);
    }
    std::printf("%10d %8d %14.1f %14.1f %7.2fx %12.0f\n", others, n, plain / n * 1e9, bridge / n * 1e9, bridge / plain,
                bridge * 1e6);
    if (sink == 0) std::printf("(nothing was read)\n");
    return bridge / n * 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};

    bench::TempGame game;
    fs::create_directories("Scripts");
    // The engine's log lines go to debug.txt only (the figures read them there).
    platform::setDebugOutputSink([](std::string_view) {});
    Services::installEngineContext();
    Services::pNParser = std::make_unique<NParser>(L"start.txt", L"");
    Services::InitNovelState(true);
    Services::SysVars()->m_debugOutput = true;
    write("Scripts/init.lua", "-- opens the libraries and the engine's functions\n");
    NScriptExtern::LoadFile(L"init.lua");
    write("Scripts/calls.lua",
          "local set, get = orvSetVar, orvGetVar\n"
          "for i = 1, N do set('benchVar', '5') local v = get('benchVar') end\n");

    std::printf("Lua bridge: orvSetVar + orvGetVar per iteration against ExecuteVar + getVariableValue, best of %d "
                "rounds (more for small N)\n",
                ROUNDS);
    std::printf("%10s %8s %14s %14s %8s %12s\n", "other vars", "N", "C++ ns/iter", "Lua ns/iter", "ratio",
                "Lua us total");
    const TokenList tokens{L"var", L"benchVar", L"=", L"5"};
    std::vector<double> perCall;
    const size_t memoryBefore = loggedMemory().size();
    int others = 0;
    for (int wanted : OTHER_VARIABLES) {
        for (; others < wanted; ++others)
            ExecuteVar({L"var", L"other" + std::to_wstring(others), L"=", L"'value " + std::to_wstring(others) + L"'"});
        const size_t first = perCall.size();
        for (int n : sizes) perCall.push_back(compareCalls(others, n, tokens));
        if (sizes.size() > 1)
            std::printf("growth: the cost per call at N=%d is %.2fx that at N=%d (1.00 = linear)\n", sizes.back(),
                        perCall.back() / perCall[first], sizes.front());
    }
    const std::vector<long long> memory = loggedMemory();
    if (memory.size() > memoryBefore + 1) {
        long long first = memory[memoryBefore], worst = first;
        for (size_t i = memoryBefore; i < memory.size(); ++i)
            if (std::llabs(memory[i] - first) > std::llabs(worst - first)) worst = memory[i];
        std::printf("memory: Lua memory used after the first run %lld bytes, furthest after any later run %lld bytes "
                    "(%+lld bytes; the limit is 65536)\n",
                    first, worst, worst - first);
    }

    // Script lines of one Lua statement each, with live data of each size in the state.
    constexpr int LINES = 1000;
    std::wstring script;
    for (int i = 0; i < LINES; ++i) script += L"lua counter = counter + 1\n";
    std::printf("\n%d script lines of one Lua statement each (a full collection after each run)\n", LINES);
    std::printf("%14s %14s %12s\n", "live data", "heap bytes", "us/line");
    for (int mib : {0, 1, 10}) {
        // Strings of about 100 bytes each, in one table, until the live heap holds mib MiB more.
        NScriptExtern::Load(L"counter = 0 live = nil collectgarbage() live = {} local target = collectgarbage('count') "
                            L"+ " + std::to_wstring(mib * 1024) +
                                L" local i = 0 while collectgarbage('count') < target do for _ = 1, 500 do i = i + 1 "
                                L"live[i] = string.rep('x', 90) .. i end collectgarbage() end",
                            L"");
        double best = 1e300;
        for (int round = 0; round < 3; ++round) best = std::min(best, readScript(script));
        const std::vector<long long> now = loggedMemory();
        std::printf("%11d MiB %14lld %12.1f\n", mib, now.empty() ? 0 : now.back(), best / LINES * 1e6);
    }
    NScriptExtern::Load(L"live = nil", L"");

    Services::pNParser.reset();
    Services::m_NovelStates.clear();
    Services::pNCommands.reset();
    return 0;
}
