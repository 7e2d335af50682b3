// System commands: message boxes and dialogs, timers, the end of the game, the clear colour, the
// mouse cursor, the voice play type, preloading and the slider command's checks.
#include <climits>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "NHelper_StreamLoader.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "SettingsDocument.h"
#include "entities/NSprite.h"

namespace orv {

namespace {

// The whole map is copied, changed in one entry and handed back to set, so changing one variable
// costs a copy of all of them. A name that is not in the map yet is added.
void setVariable(NovelState& state, const std::wstring& name, const std::wstring& value) {
    VariableMap vars = state.m_variables.get();
    vars[name] = value;
    state.m_variables.set(std::move(vars), false);
}

// The result points into the stored map, so read it before the next setVariable, which replaces
// that map. Null means that the variable was never set, which is different from a variable with an
// empty text.
const std::wstring* findVariable(NovelState& state, const std::wstring& name) {
    const VariableMap& vars = state.m_variables.get();
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : &it->second;
}

// True while the script being read is the box script itself. The parser service is tested before
// getCurParser is called, so without a parser the answer is false.
bool currentParserRunsBoxScript(const NovelState& state) {
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    return cur && cur->getScriptName() == state.m_msgboxScript;
}

// The text a desktop box shows: the box's own text when one was given, else the box's display
// text of the command alias document, else its name.
std::wstring boxQuestion(NovelState& state, const std::wstring& box) {
    // ExecuteDialog stores its question in ov_msg_str before it opens a box. An empty text counts
    // as no text, and the search goes on to the alias document.
    if (const std::wstring* text = findVariable(state, L"ov_msg_str"); text && !text->empty()) return *text;
    if (Services::pNCommands) {
        std::wstring shown = Services::pNCommands->getString(box);
        if (!shown.empty()) return shown;
    }
    return box;
}

// A whole number from 0 to INT_MAX written with digits only (a sign of + allowed).
bool wholeNumber(const std::wstring& token, int& out) {
    // A leading plus is skipped. An empty token and a lone "+" have no digit left and are refused
    // by the next line.
    size_t i = !token.empty() && token[0] == L'+' ? 1 : 0;
    if (i >= token.size()) return false;
    long long value = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < L'0' || token[i] > L'9') return false;
        value = value * 10 + (token[i] - L'0');
        // The limit is tested after each digit, so value never exceeds INT_MAX before the next
        // multiplication and the long long cannot overflow, however long the token is. With a
        // 32-bit int, "2147483647" passes and "2147483648" fails at its last digit.
        if (value > INT_MAX) return false;
    }
    out = static_cast<int>(value);
    return true;
}

// A whole number that fits an int, with an optional sign.
bool signedWholeNumber(const std::wstring& token, int& out) {
    if (!token.empty() && token[0] == L'-') {
        int magnitude = 0;
        // wholeNumber accepts a plus of its own, so "-+5" has to be refused here. As the magnitude
        // stops at INT_MAX, the lowest result is -INT_MAX and INT_MIN itself is refused.
        if (!wholeNumber(token.substr(1), magnitude) || (token.size() > 1 && token[1] == L'+')) return false;
        out = -magnitude;
        return true;
    }
    return wholeNumber(token, out);
}

// Null outside game mode as well as without a state, so a command that starts with this call does
// nothing in either case.
NovelState* gameModeState() {
    NovelState* state = Services::SysVars();
    return state && state->m_gameMode ? state : nullptr;
}

}  // namespace

// ---- message boxes -------------------------------------------------------------------------------

bool messageBoxWaits() {
    // The box named by m_msgboxInUse is open until the variable of the same name holds 0 or 1. A
    // missing variable, a text that is not a number and the -1 set by ExecuteMessageBox all count
    // as waiting. The name stays in m_msgboxInUse after the answer, so a filled name alone does
    // not mean that a box is open.
    NovelState* state = Services::SysVars();
    if (!state || state->m_msgboxInUse.empty()) return false;
    const std::wstring* value = findVariable(*state, state->m_msgboxInUse);
    if (!value || !NHelper::isNumberQuiet(*value)) return true;
    const int answer = NHelper::toIntOr(*value, -1);
    return answer != 0 && answer != 1;
}

void ExecuteMessageBox(const TokenList& tokens) {
    // The first token names both the box and the variable that receives its answer: 1 for yes, 0
    // for no. With a box script the answer comes later, while the desktop box has stored it by the
    // time this function returns.
    if (tokens.empty()) return;
    NovelState* state = Services::SysVars();
    if (!state) return;
    const std::wstring& name = tokens[0];
    const bool scripted = Services::MsgboxScriptExists();
    // Without this test the box script could open a box from within itself and start itself again.
    if (scripted && currentParserRunsBoxScript(*state)) {
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteMessageBox] MSGBOX SCRIPT ALREADY RUNNING. return. \n");
        return;
    }
    // One box at a time: a second one would take the first one's answer (and, scripted, run the
    // box script twice).
    if (messageBoxWaits()) {
        NHelper::OutputDebugStringF(L"WARNING. [CmdHandlers::ExecuteMessageBox] %s is not opened: the message box %s "
                                    L"waits for its answer%s \n",
                                    name, state->m_msgboxInUse, NHelper::scriptPlace());
        return;
    }
    if (!scripted) {
        // Without a box script of the game's own the player is asked with the desktop's box
        // (headless: its default, Yes).
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteMessageBox] MSGBOX DOES NOT EXIST. CONTINUE. \n");
        // The name is noted before the box opens, because messageBoxWaits and ExecuteDialogResult
        // find the box in use through it.
        state->m_msgboxInUse = name;
        platform::MessageBoxRequest box;
        box.owner = Services::renderWindowHandle();
        box.text = NHelper::ws2s(boxQuestion(*state, name));
        box.title = NHelper::ws2s(state->m_title);
        box.buttons = platform::MessageButtons::YesNo;
        const bool yes = platform::messageBox(box) == platform::MessageResult::Yes;
        // The state is looked up again after the desktop box has closed instead of trusting the
        // pointer from before, and without a state the answer is dropped.
        state = Services::SysVars();
        if (!state) return;
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteMessageBox] %s answered %s in the desktop box \n", name,
                                    yes ? L"yes" : L"no");
        setVariable(*state, name, yes ? L"1" : L"0");
        return;
    }
    state->m_msgboxInUse = name;
    // The -1 overwrites an answer left from an earlier use of the same box. With an old 1 in the
    // variable, messageBoxWaits would take the new box for answered at once.
    setVariable(*state, name, L"-1");
    const std::wstring script = state->m_msgboxScript;
    // The script name is captured by value because the function runs later, when the locals here
    // are gone. Deferring it also lets the present command finish before the box script starts.
    Services::pushDeferredFunction([script] { ExecuteScript({L"script", script}, scripttype::MSGBOX); });
}

int ExecuteDialog(const TokenList& tokens) {
    // Token 1 is the question and everything from token 2 on is the command kept for the answer,
    // so three tokens are the least that make a dialog.
    if (!gameModeState() || tokens.size() < 3) return 0;
    const std::wstring command = NHelper::joinTokens(TokenList(tokens.begin() + 2, tokens.end()));
    std::wstring text = tokens[1];
    // One single quotation mark is taken off each end, each independently of the other: 'Leave
    // now?' becomes Leave now?. A text that is just one mark is empty after the first step, which
    // is why the second tests for empty again.
    if (!text.empty() && text.front() == L'\'') text.erase(0, 1);
    if (!text.empty() && text.back() == L'\'') text.pop_back();
    // The script place is taken now, since the parser may have moved on by the time the deferred
    // function writes its warning.
    const std::wstring place = NHelper::scriptPlace();
    Services::pushDeferredFunction([command, text, place] {
        NovelState* state = Services::SysVars();
        if (!state) return;
        if (Services::MsgboxScriptExists() && currentParserRunsBoxScript(*state)) {
            ExecuteMessageBox({Msg_userDefined});  // says that the box script runs already
            return;
        }
        // A box that is open (or a dialog whose answer is not acted on yet) keeps its command
        // and its text.
        if (!state->m_msgboxInUse.empty() && (messageBoxWaits() || state->m_msgboxInUse == Msg_userDefined)) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteDialog) the message box %s is open: the dialog '%s' is not "
                                        L"opened%s \n",
                                        state->m_msgboxInUse, text, place);
            return;
        }
        // Text and command must be in place before ExecuteMessageBox is called. Without a box
        // script that call shows the question and stores the answer before it returns.
        setVariable(*state, L"ov_msg_str", text);
        Services::m_userDialogFunction = command;
        ExecuteMessageBox({Msg_userDefined});
    });
    return 0;
}

int ExecuteDialogResult(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    if (state->m_msgboxInUse.empty()) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteDialogResult) no message box is open: '%s' answers nothing%s \n",
                                    tokens[1], NHelper::scriptPlace());
        return 0;
    }
    // Just the exact word "yes" gives 1; every other word gives 0. Either value ends the wait that
    // messageBoxWaits reports.
    setVariable(*state, state->m_msgboxInUse, tokens[1] == L"yes" ? L"1" : L"0");
    return 0;
}

// ---- timers --------------------------------------------------------------------------------------

int ExecuteTimer(const TokenList& tokens) {
    NovelState* state = gameModeState();
    // The tokens are name, period, an optional repeat word and the command, so the shortest form
    // has four.
    if (!state || tokens.size() < 4) return 0;
    int period = 0;
    // A sign of minus, a fraction or a value above INT_MAX is refused here before it can become a
    // period; 0 is accepted.
    if (!wholeNumber(tokens[2], period)) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteTimer) period '%s' is not a whole number of milliseconds from 0 "
                                    L"to %i: timer '%s' is not set%s \n",
                                    tokens[2], INT_MAX, tokens[1], NHelper::scriptPlace());
        return 0;
    }
    const bool repeat = tweencmd::isWord(tokens[3], WordKeys::CmdOptions_repeat);
    // The repeat word moves the start of the command from token 3 to token 4. A line of four
    // tokens that ends with the repeat word gives from = 4, which equals the token count, so no
    // command is left.
    const size_t from = repeat ? 4 : 3;
    if (from >= tokens.size()) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteTimer) timer '%s' has no command after the repeat word: it is not "
                                    L"set%s \n",
                                    tokens[1], NHelper::scriptPlace());
        return 0;
    }
    Timer timer;
    timer.name = tokens[1];
    // The period is counted from the moment of this command.
    timer.last = engineNow();
    timer.period = std::chrono::milliseconds(period);
    timer.command = NHelper::joinTokens(TokenList(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end()));
    timer.repeat = repeat;
    // Removing timers of the same name keeps names unique, so setting a timer again restarts it
    // with the new values. This has to come before the push, which would otherwise add a timer
    // that is removed at once, and before the move, which takes the name away from the local.
    std::erase_if(state->m_timers, [&](const Timer& t) { return t.name == timer.name; });
    state->m_timers.push_back(std::move(timer));
    return 0;
}

int ExecuteTimerEnd(const TokenList& tokens) {
    NovelState* state = gameModeState();
    if (!state || tokens.size() < 2) return 0;
    // A name that no timer has removes nothing and is not reported.
    std::erase_if(state->m_timers, [&](const Timer& t) { return t.name == tokens[1]; });
    return 0;
}

// ---- the end of the game ------------------------------------------------------------------------

int ExecuteEndGame(const TokenList&) {
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    // Outside the application the command is just logged, so a script that reaches its end does
    // not set m_gameOver there.
    if (!state->m_application) {
        NHelper::OutputDebugStringF(L"[ExecuteEndGame] EDITOR MODE) IGNORING CMD: endGame. \n");
        return 0;
    }
    NHelper::OutputDebugStringF(L"[ExecuteEndGame] APPLICATION MODE) endGame. \n");
    state->m_gameOver = true;
    // The stop goes to the main parser, whichever script issued the command. The game-over flag is
    // already set by then, so it holds even when there is no parser.
    if (auto main = Services::pNParser ? Services::getMainParser() : nullptr) main->setParserState(PARSE_STOP);
    return 0;
}

// ---- clear colour, cursor, voice play type, preloading ---------------------------------------------

int ExecuteClearRGB(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    int rgb[3] = {0, 0, 0};
    bool valid = true;
    // Exactly three values are read as red, green and blue; with any other count only token 1 is
    // looked at and it must have the form #rrggbb. So "255 0" is refused, because "255" does not
    // start with a hash sign.
    if (tokens.size() == 4) {
        // The loop ends at the first bad value. wholeNumber has already refused negatives, which
        // leaves just the upper limit to test.
        for (int i = 0; i < 3 && valid; ++i)
            valid = wholeNumber(tokens[static_cast<size_t>(i) + 1], rgb[i]) && rgb[i] <= 255;
    } else {
        const std::wstring& t = tokens[1];
        valid = t.size() == 7 && t[0] == L'#';
        // iswxdigit depends on the locale, so the test against 128 keeps the digits to plain
        // ASCII. The length test before the loop has already ruled out an empty token.
        for (size_t i = 1; i < t.size() && valid; ++i) valid = std::iswxdigit(t[i]) && t[i] < 128;
        if (valid) {
            // The token is parsed once its form is proven: "#ff8000" gives 255, 128 and 0.
            const NHelper::RGB c = NHelper::parseColour({t});
            rgb[0] = c.r, rgb[1] = c.g, rgb[2] = c.b;
        }
    }
    if (!valid) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteClearRGB) not a colour: '%s' (red green blue from 0 to 255, or "
                                    L"#rrggbb): the clear colour is kept%s \n",
                                    NHelper::joinTokens(TokenList(tokens.begin() + 1, tokens.end())),
                                    NHelper::scriptPlace());
        return 0;
    }
    // Both forms have left each value between 0 and 255, so the casts to a byte lose nothing. The
    // alpha is fixed at 255, fully opaque.
    state->m_clearColour.set(sf::Color(static_cast<sf::Uint8>(rgb[0]), static_cast<sf::Uint8>(rgb[1]),
                                       static_cast<sf::Uint8>(rgb[2]), 255),
                             false);
    return 0;
}

int ExecuteMouseCursor(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    // The word "none" stores an empty image name and leaves the cursor's sprite as it is.
    if (tokens[1] == L"none") {
        state->m_mouseCursorImage.set(std::wstring(), false);
        return 0;
    }
    NSprite* cursor = state->m_registry.mouseCursor.get();
    if (!cursor || !cursor->newestState()) return 0;
    // A failed image leaves the cursor as it was (an animation may have been half built).
    const sSprite before = *cursor->newestState();
    // setAnimation may have changed the newest state before it fails, so the saved copy is written
    // back. m_mouseCursorImage is not reached in that case and keeps naming the earlier image.
    if (!cursor->setAnimation(tokens[1])) {
        *cursor->newestState() = before;
        return 0;
    }
    state->m_mouseCursorImage.set(tokens[1], false);
    return 0;
}

int ExecuteVoicePlayType(const TokenList& tokens) {
    NovelState* state = gameModeState();
    if (!state || tokens.size() < 2) return 0;
    int type = 0;
    if (!signedWholeNumber(tokens[1], type)) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteVoicePlayType) '%s' is not a whole number: the voice play type "
                                    L"stays %i%s \n",
                                    tokens[1], state->sysVoicePlayType, NHelper::scriptPlace());
        return 0;
    }
    // An unchanged value ends here, which spares a write to the settings document.
    if (type == state->sysVoicePlayType) return 0;
    // The running game takes the new type before the write is tried, so a failed write costs just
    // the lasting copy.
    state->sysVoicePlayType = type;
    if (!SettingsDocument::writeGameSetting("sysVoicePlayType", type))
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteVoicePlayType) the voice play type %i could not be written to the "
                                    L"settings document: it holds for this session only%s \n",
                                    type, NHelper::scriptPlace());
    return 0;
}

int ExecutePreLoad(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_application || tokens.size() < 2) return 0;
    // The token is a path below the game folder. Outside the application nothing is preloaded.
    NHelper::concurrentStreamLoader::instance().preload(NStream::normalisePath(gameFolder + tokens[1]));
    return 0;
}

// ---- sliders ---------------------------------------------------------------------------------------

int ExecuteTrackbar(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    // The fixed tokens are name, x, y, layer, track width and variable. After them comes either
    // the image alone or a minimum, a maximum and the image.
    if (!state || tokens.size() < 8) return 0;
    const TokenList numbers(tokens.begin() + 2, tokens.begin() + 6);
    for (const std::wstring& t : numbers) {
        if (!NHelper::isNumberQuiet(t)) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteTrackbar) '%s' is not a number (x, y, layer and track width "
                                        L"are): slider '%s' is not made%s \n",
                                        t, tokens[1], NHelper::scriptPlace());
            return 0;
        }
    }
    TrackbarRequest r;
    r.name = tokens[1];
    auto main = Services::pNParser ? Services::getMainParser() : nullptr;
    r.line = main ? main->m_readLineNo : 0;
    r.layer = tweencmd::clampedInt(tokens[4]);
    r.x = static_cast<float>(tweencmd::clampedReal(tokens[2], 1e9));
    r.y = static_cast<float>(tweencmd::clampedReal(tokens[3], 1e9));
    const int width = tweencmd::clampedInt(tokens[5]);
    // The track must have a positive width so that the ball has a distance to travel; this is
    // decided before the end of the track is worked out.
    if (width < 1) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteTrackbar) the track of slider '%s' is %s pixels wide (at least 1 "
                                    L"is needed): it is not made%s \n",
                                    r.name, tokens[5], NHelper::scriptPlace());
        return 0;
    }
    r.ballStart = tweencmd::clampedInt(tokens[2]);
    // The sum is made in long long because x and width may each be near INT_MAX. A start of
    // 2147483000 and a width of 1000 give 2147484000, which is cut to 2147483647 for a 32-bit int.
    r.ballEnd = static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(r.ballStart) + width));
    r.varName = tokens[6];
    r.image = tokens[7];
    // Tokens 7 and 8 are a range when both are numbers and differ as text, or when the first is
    // -1. So "-1 -1" is a range, while with "5 5" token 7 stays the image name.
    if (tokens.size() >= 10 && NHelper::isNumberQuiet(tokens[7]) && NHelper::isNumberQuiet(tokens[8]) &&
        (tokens[7] == L"-1" || tokens[7] != tokens[8])) {
        r.hasRange = true;
        r.rangeMin = tweencmd::clampedInt(tokens[7]);
        r.rangeMax = tweencmd::clampedInt(tokens[8]);
        r.image = tokens[9];
        // -1 stands for 0 as the minimum and 100 as the maximum; the slider divides by the width.
        const long long lo = r.rangeMin == -1 ? 0 : r.rangeMin, hi = r.rangeMax == -1 ? 100 : r.rangeMax;
        if (hi == lo) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteTrackbar) the value range %s to %s of slider '%s' is empty: "
                                        L"it is not made%s \n",
                                        tokens[7], tokens[8], r.name, NHelper::scriptPlace());
            return 0;
        }
    }
    // A slider of this name may be used again, but an entity of another type keeps its name and
    // the request is dropped.
    if (auto existing = state->m_registry.getEntityWithName(r.name); existing && existing->getNType() != ntype::SLIDER) {
        NHelper::OutputDebugStringF(L"ERROR. (ExecuteTrackbar) name:'%s' is being used by a non-trackbar%s \n", r.name,
                                    NHelper::scriptPlace());
        return 0;
    }
    // All checks are done by now, so nothing has been placed or changed on the paths that returned
    // earlier.
    return placeTrackbar(r);
}

}  // namespace orv
