// Engine-wide helpers: the debug log, text conversion, tokens and numbers, colours, time,
// XML documents and the settings lookup, and file tests.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "NHelper_Format.h"
#include "Platform.h"

#define ORV_ASSERT(cond) ((cond) ? (void)0 : ::orv::NHelper::assertionFailed(#cond, __FILE__, __LINE__))

namespace orv {

// Prefix of every game path: empty, or "../" when the engine runs from inside its Dlls folder.
extern std::wstring gameFolder;

// Engine-wide constants.
inline const std::wstring CONFIG_FOLDER = L"Config/";
inline const std::wstring SAVEDATA_FOLDER = L"SaveData/";
inline const std::wstring EMPTY_WSTRING;
inline const std::wstring Msg_endGame = L"Msg_endGame";
inline const std::wstring Msg_loadConfirm = L"Msg_loadConfirm";
inline const std::wstring Msg_saveDelete = L"Msg_saveDelete";
inline const std::wstring Msg_saveOverwrite = L"Msg_saveOverwrite";
inline const std::wstring Msg_userDefined = L"Msg_userDefined";
inline const std::wstring BACKLOG_SCROLLBAR_BALL = L"~_*backlog_scrollbarBall";

using TokenList = std::vector<std::wstring>;

namespace NHelper {

// ---- debug log ----------------------------------------------------------------------------
// The one sink of every engine message (filters, error boxes, queueing to the logger thread).
void OutputDebugStringN(const std::wstring& text);

// Formats a wide printf-style message (see NHelper_Format.h) and hands it to the sink.
template <class... Args>
void OutputDebugStringF(const wchar_t* fmt, const Args&... args) {
    OutputDebugStringN(format(fmt, args...));
}

// The exact text that closes the debug log, until the next start-up opens it again.
inline constexpr const wchar_t* CLOSE_DEBUG_LOG = L"__CLOSE_DEBUG_LOG__";

// Shows text (UTF-8) in an error box; see the log's rules for owner and test-play question.
void showErrorBox(const std::string& text);
// Straight to the debugger channel, bypassing the log.
void echoToDebugger(const std::string& utf8);
void echoToDebugger(const std::wstring& text);
// Sets the current novel state's debug-output flag (nothing without a novel state).
void setDebugOutput(bool on);
// Logs "CalcTimePassed: %f ms (label)".
void CalcTimePassed(std::chrono::steady_clock::time_point start, const std::wstring& label);
// Waits until every message queued so far has been written (or the log is closed).
// Returns false when the wait timed out.
bool flushDebugLog(std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool debugLogClosed();
// Opens debug.txt in the game folder a start-up has just decided (gameFolder), emptied: a log
// closed by a shutdown (or by a game that switched it off) opens again, and one still open in
// another folder is finished there first. Nothing when it is open in that folder already.
void openDebugLog();
// The most debug.txt holds: a person can still open it. The message that would pass it is not
// written; one line saying that the log was cut ends the file, and later messages only reach
// the debugger channel.
inline constexpr std::size_t DEBUG_FILE_LIMIT = std::size_t(256) << 20;
// The most the messages waiting for the logger thread may hold: a thread that logs faster than
// the file is written waits for the writer (no message is dropped).
inline constexpr std::size_t DEBUG_QUEUE_LIMIT = std::size_t(4) << 20;
// Other limits, for tests (call before the first message).
void setDebugLogLimits(std::size_t fileBytes, std::size_t queueBytes);
// True for the 1st, 10th, 100th, 1000th... time of something that repeats: a message that
// could come every step is written only at these counts (with the count), never once per step.
constexpr bool isLoggedRepeat(long long n) {
    if (n < 1) return false;
    while (n % 10 == 0) n /= 10;
    return n == 1;
}
// A host's text as the log writes it: unchanged, except that a doubled percent sign (a host's
// printf escape) is written as one. Host text is never used as a format.
std::wstring hostTextForLog(std::wstring text);

// ---- where a message comes from ------------------------------------------------------------
// The script line being dispatched on this thread (the reader sets it for each piece it hands
// on; nested dispatches, an if or a sub-script, stack). Messages an author may see end with
// scriptPlace(): " (script:start.txt, line:12)" while a line is dispatched, "" otherwise.
class LineInDispatch {
public:
    LineInDispatch(const std::wstring& script, int line);
    ~LineInDispatch();
    LineInDispatch(const LineInDispatch&) = delete;
    LineInDispatch& operator=(const LineInDispatch&) = delete;

private:
    const std::wstring& m_script;
    int m_line;
    const LineInDispatch* m_outer;
    friend std::wstring scriptPlace();
};
std::wstring scriptPlace();

// Error boxes of one failure: while a group is open on the host thread, the messages that would
// each open an error box (an ERROR line during play) are collected by the innermost group, which
// shows them in one box when it closes (a script line, and a sub-script's line read inside it,
// each have their own). The lines are written to the log as they come.
class ErrorBoxGroup {
public:
    ErrorBoxGroup();
    ~ErrorBoxGroup();
    ErrorBoxGroup(const ErrorBoxGroup&) = delete;
    ErrorBoxGroup& operator=(const ErrorBoxGroup&) = delete;

private:
    friend void OutputDebugStringN(const std::wstring& text);
    ErrorBoxGroup* m_outer;
    std::wstring m_text;   // the messages, one after another
    std::wstring m_stack;  // the parser stack when the first of them came
};

// A broken internal invariant: logs the condition with its source place and ends the process
// (the crash handler writes the report).
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);

// ---- text conversion (never throws: invalid input becomes U+FFFD) -------------------------
std::string ws2s(std::wstring_view text);
std::wstring s2ws(std::string_view utf8);
// The same into out, reusing its storage (text must not be a view of out).
void ws2sInto(std::wstring_view text, std::string& out);
void s2wsInto(std::string_view utf8, std::wstring& out);
std::u16string ws2u16(std::wstring_view text);
std::wstring u16ToWs(const char16_t* text);  // zero-terminated; null gives ""
std::wstring u16ToWs(std::u16string_view text);

// ---- tokens and numbers -------------------------------------------------------------------
// The white space that separates tokens: blank, tab, line feed, carriage return, vertical tab
// and form feed. Nothing else (no locale rules; an ideographic space is part of a token).
bool isTokenSpace(wchar_t c);
TokenList tokenize(std::wstring_view text);
// tokenize into out, reusing its strings (and their storage) for the new tokens: the script
// reader's way, once per line.
void tokenizeInto(std::wstring_view text, TokenList& out);
// True when every token is a number: optional sign, digits, optional "." and digits.
// A failing token logs "WARNING. TOKEN NOT A NUMBER" with the token (and the script line being
// dispatched) once per main-script line.
bool isNumber(const TokenList& tokens);
bool isNumber(const std::wstring& token);
// Forgets the line of the last number warning (shutdown: the next start reads its lines anew).
void resetNumberWarnings();
// The same test without the warning.
bool isNumberQuiet(std::wstring_view token);
std::wstring joinTokens(const TokenList& tokens);
std::wstring trimSpaces(const std::wstring& text);
std::wstring stripSingleQuotes(const std::wstring& text);

// Non-throwing number conversions with the C library's prefix rules (leading blanks, a sign,
// digits; conversion stops at the first character that does not fit).
// nullopt when no digits were read or the value does not fit.
std::optional<int> toInt(std::wstring_view text);
std::optional<long long> toInt64(std::wstring_view text);
std::optional<double> toDouble(std::wstring_view text);
std::optional<float> toFloat(std::wstring_view text);
// The same with a fallback value.
int toIntOr(std::wstring_view text, int fallback);
float toFloatOr(std::wstring_view text, float fallback);

struct RGB {
    int r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};
RGB parseColour(const TokenList& tokens);

std::wstring formatLocalTime(const std::wstring& strftimeFormat);

// ---- XML documents ------------------------------------------------------------------------
// A pugixml document that remembers whether it parsed cleanly from which file: a document whose
// file did not parse is never written back over that file.
class XmlDocument : public pugi::xml_document {
public:
    bool parseFailed() const { return m_parseFailed; }
    const std::wstring& sourcePath() const { return m_source; }
    // What the parser found wrong and where ("Start-end tags mismatch at line 3, column 3").
    const std::wstring& parseError() const { return m_parseError; }
    void markLoaded(const std::wstring& path, bool parseFailed, std::wstring parseError = {}) {
        m_source = path;
        m_parseFailed = parseFailed;
        m_parseError = std::move(parseError);
        m_damaged = false;
        m_onDisk.reset();
    }
    // Well-formed but beyond what a document of the engine can be (nested too deep): read as
    // far as it makes sense, never written back.
    bool damaged() const { return m_damaged; }
    void markDamaged() { m_damaged = true; }
    // What the file held when this document last read or wrote it, with the file's stamp then:
    // a save that would write the same bytes over the same, unchanged file is left out.
    struct OnDisk {
        std::string bytes;
        platform::FileStamp stamp;
    };
    void rememberOnDisk(std::string bytes, const platform::FileStamp& stamp) const {
        m_onDisk = std::make_shared<const OnDisk>(OnDisk{std::move(bytes), stamp});
    }
    const OnDisk* onDisk() const { return m_onDisk.get(); }

private:
    std::wstring m_source;
    std::wstring m_parseError;
    bool m_parseFailed = false;
    bool m_damaged = false;
    mutable std::shared_ptr<const OnDisk> m_onDisk;
};

// How deep elements of a document may be nested: deeper ones are not read (the document is
// damaged and never written back).
inline constexpr int MAX_XML_DEPTH = 64;
// Loads the file (only a missing or unreadable file is a failure: logs "Xml file (path) not
// found." and, unless silent, shows it in the error box). A syntax error keeps what was parsed,
// logs a warning and marks the document so that it is not saved over the file; so does nesting
// deeper than MAX_XML_DEPTH, whose deeper elements are dropped.
bool loadXml(XmlDocument& doc, const std::wstring& path, bool silent);
// Saves atomically (temporary file, flush, rename); tab indentation. A document that would
// write the very bytes the unchanged file already holds (as this document read or wrote it) is
// not written again: the file is already what it should be.
bool saveXml(const XmlDocument& doc, const std::wstring& path, bool silent);
// settings.xml under Config/ first, then in the game folder; the first success is remembered
// and used for every later load and save. Quiet: a missing document is only logged, never shown
// in the error box.
bool loadSettingsXml(XmlDocument& doc, bool quiet = false);
bool saveSettingsXml(const XmlDocument& doc);
// Forgets the remembered settings path (a fresh start-up in the same process, and tests).
void resetSettingsLookup();
std::wstring rememberedSettingsPath();

pugi::xml_node getOrAppendChild(pugi::xml_node node, const char* name);
pugi::xml_attribute getOrAppendAttribute(pugi::xml_node node, const char* name);
pugi::xml_node getOrAppendChildWithAttribute(pugi::xml_node node, const char* element, const char* attribute,
                                             const char* value);

// ---- files --------------------------------------------------------------------------------
// A regular file whose last path component matches exactly (case included). Game content named
// by scripts or saved games is tested with NStream::looseFileExists instead, which also keeps
// the name inside its content folder.
bool fileExists(const std::wstring& path);
bool fileExists(const std::string& utf8Path);
// Whole file, decoded from UTF-8 (invalid bytes become U+FFFD); line ends and a byte-order
// mark stay as stored.
bool readUtf8TextFile(const std::wstring& path, std::wstring& out);
bool readBinaryFile(const std::string& utf8Path, std::string& out);
// At most the first n bytes of the file (fewer when it is shorter).
bool readFileHead(const std::string& utf8Path, std::size_t n, std::string& out);
std::wstring getModulePath();

// ---- keyboard --------------------------------------------------------------------------------
// Switches the input method of the render window on (Linux: logged, composing is not offered).
void openIme();
}  // namespace NHelper

// Logs the locales and whether a US English keyboard layout is installed; the user's locale
// then governs character classes (numbers keep the "C" rules).
void doesEngKeyboardExist();
// Starts asking the display for its keyboard layouts on a thread of its own, for the next
// doesEngKeyboardExist (the player asks while its window is being made).
void prefetchKeyboardLayouts();

// Replaces every occurrence of search in text; replacements are never searched again.
void replaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement);

}  // namespace orv
