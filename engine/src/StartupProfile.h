// Where start-up spends its time, for the start-up benchmark. With ORVANE_STARTUP_PROFILE set in
// the environment, the end of each phase up to the first frame on screen is noted on the steady
// clock, and once that frame is shown the list goes to the debugger channel, one line a phase:
// "startup-profile <steady clock in ns> <phase>". Otherwise nothing is noted or written.
#pragma once

namespace orv::startup {

// Notes that phase has just ended (its name is a literal). Host thread only.
void mark(const char* phase);
// The first frame is on screen: notes it and writes the list, once.
void firstFrameShown();

}  // namespace orv::startup
