// Small value types shared across the engine: parser states, entity kinds, window and render
// modes, script types.
#pragma once

#include <cstdint>

namespace orv {

// What a parser is doing (see Parser).
enum ParserState : std::uint8_t {
    PARSE_STOP = 0,
    PARSE_CONT = 1,
    PARSE_FIN = 2,
    PARSE_POP = 3,
    SYNC_EXEC = 4,
    WAIT_CMDFIN = 5,
    WAIT_BTNSEL = 6,
    WAIT_MSGBOXSEL = 7,
    WAIT_MOVIEFIN = 8,
    WAIT_MOVIEFIN_USERCANEND = 9,
    WAIT_TEXTINPUT = 10,
    WAIT_NODIRECTPASS = 11,
};

// The entity kind byte.
using NType = std::uint8_t;
namespace ntype {
inline constexpr NType NONE = 0;
inline constexpr NType ALL = 1;  // a selector only
inline constexpr NType CG = 2;
inline constexpr NType BG = 3;
inline constexpr NType TEXTBOX = 4;
inline constexpr NType BUTTON = 5;
inline constexpr NType SFX = 6;
inline constexpr NType VOICE = 7;
inline constexpr NType BGVOICE = 8;
inline constexpr NType MOVIE = 9;
inline constexpr NType PARTICLE = 10;
inline constexpr NType SYSBUTTON = 11;
inline constexpr NType SLIDER = 12;
inline constexpr NType CAMERA = 13;
inline constexpr NType BACKLOG = 14;  // a selector only; the backlog object keeps kind 0
inline constexpr NType BACKLOG_TEXTBOX = 15;
inline constexpr NType BGM = 16;
inline constexpr NType MOUSE_CURSOR = 17;
}  // namespace ntype

// 0 full screen, 1 window, 2 full window, 3 and 4 full screen / full window at a changed resolution.
using WindowMode = std::uint8_t;

// How the frame loop treats a step: 0 normal, 1 unpaced full draw while saving, 2 the
// saved-game screenshot draw, 3 loading a saved game, 4 leaving test play after the error box.
using RenderMode = std::uint8_t;

// Who started a parser: 1 the main script, 2 the script command (or a Lua command), 5 the
// message-box script.
namespace scripttype {
inline constexpr std::uint8_t MAIN = 1;
inline constexpr std::uint8_t PUSHED = 2;
inline constexpr std::uint8_t MSGBOX = 5;
}  // namespace scripttype

}  // namespace orv
