/*
 * Marks gather in one record made on first use, and the first shown frame joins them into a single
 * text, after which both entry points return at once.
 */
#include "StartupProfile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Platform.h"

namespace orv::startup {

namespace {
struct Profile {
    bool enabled = std::getenv("ORVANE_STARTUP_PROFILE") != nullptr;
    bool reported = false;
    std::vector<std::pair<const char*, long long>> marks;
};
Profile& profile() {
    static Profile p;
    return p;
}
}  // namespace

void mark(const char* phase) {
    Profile& p = profile();
    if (!p.enabled || p.reported) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    p.marks.emplace_back(phase, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void firstFrameShown() {
    Profile& p = profile();
    if (!p.enabled || p.reported) return;
    // This must come before reported is set, because mark ignores calls once it is true, and
    // before the loop so that the list ends with this entry.
    mark("first frame shown");
    p.reported = true;
    std::string out;
    for (const auto& [phase, ns] : p.marks) out += "startup-profile " + std::to_string(ns) + " " + phase + "\n";
    platform::debugOutput(out);
    p.marks.clear();
}

}  // namespace orv::startup
