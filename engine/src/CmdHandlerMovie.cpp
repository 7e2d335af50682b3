// The movie command: a movie entity made, loaded and registered by one script line.
#include <algorithm>
#include <memory>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "EntityRegistry.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Services.h"
#include "entities/NMovie.h"

namespace orv {

using tweencmd::clampedInt;
using tweencmd::isWord;

namespace {
// The largest width or height a movie line may ask for (larger ones are held there).
constexpr int kMaxMovieSide = 16384;
constexpr int kCoordinateLimit = 1000000000;
}  // namespace

// movie name file x y layer width height [repeat]
int ExecuteMovie(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 8) return 0;
    if (!NHelper::isNumber(TokenList(tokens.begin() + 3, tokens.begin() + 8))) return 0;
    if (!state->m_gameMode) return 0;
    bool repeat = false;
    if (tokens.size() == 9) {
        if (!isWord(tokens[8], WordKeys::CmdOptions_repeat)) {
            NHelper::OutputDebugStringF(L"\nERROR. (ExecuteMovie) INVALID PARAMETER:'%s'%s \n", tokens[8],
                                        NHelper::scriptPlace());
            return 0;
        }
        repeat = true;
    }
    const std::wstring& name = tokens[1];
    if (state->m_textReadMethod == 2 && !repeat) {
        NHelper::OutputDebugStringF(L"[ExecuteMovie] skip mode: movie '%s' is not started%s \n", name,
                                    NHelper::scriptPlace());
        return 0;
    }
    const int x = std::clamp(clampedInt(tokens[3]), -kCoordinateLimit, kCoordinateLimit);
    const int y = std::clamp(clampedInt(tokens[4]), -kCoordinateLimit, kCoordinateLimit);
    const int layer = clampedInt(tokens[5]);
    const int width = std::min(clampedInt(tokens[6]), kMaxMovieSide);
    const int height = std::min(clampedInt(tokens[7]), kMaxMovieSide);

    auto movie = std::make_shared<NMovie>(name, layer);
    EntityRegistry& reg = state->m_registry;
    if (!name.empty() && reg.getEntityWithName(name)) {
        // The registry refuses the name and says so; nothing is loaded, nothing plays.
        reg.InsNovelEntity(movie, layer, name);
        return 0;
    }
    if (!movie->loadMovieFromFile(tokens[2], x, y, width, height, repeat)) return 0;
    reg.InsNovelEntity(movie, layer, name);
    return 0;
}

}  // namespace orv
