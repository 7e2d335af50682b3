// The open command: a web address or a document of the game, handed to the desktop's opener.
// Targets come from scripts, triggers and saved games, so only what cannot start a program is
// handed on: http and https addresses (and "www." ones), and regular files inside the game
// folder that are neither executable nor desktop entries.
#include <sys/stat.h>

#include <cwctype>
#include <filesystem>
#include <fstream>

#include "CmdHandlers.h"
#include "NovelState.h"
#include "Platform.h"
#include "Services.h"

namespace orv {

namespace {
namespace fs = std::filesystem;

bool isControl(wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

bool isBlank(wchar_t c) {
    return NHelper::isTokenSpace(c) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The scheme of a target written as an address ("http" of "http://x"), or empty.
std::wstring schemeOf(const std::wstring& target) {
    if (target.empty() || !std::iswalpha(target[0]) || target[0] > 127) return {};
    for (size_t i = 1; i < target.size(); ++i) {
        const wchar_t c = target[i];
        if (c == L':') return target.substr(0, i);
        if (c > 127 || !(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.')) return {};
    }
    return {};
}

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s)
        if (c < 128) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// A desktop entry starts (after blank lines and remarks) with its group header, whatever its name.
bool isDesktopEntry(const fs::path& file) {
    if (endsWithNoCase(file.filename().string(), ".desktop")) return true;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (int lines = 0; lines < 64 && std::getline(in, line); ++lines) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        return line.compare(first, 15, "[Desktop Entry]") == 0;
    }
    return false;
}

// What the opener is given for target, or why nothing is.
bool openerArgument(const std::wstring& target, std::string& argument, std::wstring& refusal) {
    if (target.empty()) {
        refusal = L"an empty target";
        return false;
    }
    for (wchar_t c : target)
        if (isControl(c)) {
            refusal = L"it holds a control character";
            return false;
        }
    const std::wstring scheme = lower(schemeOf(target));
    const bool www = lower(target.substr(0, 4)) == L"www.";
    if (www || !scheme.empty()) {
        if (!www && scheme != L"http" && scheme != L"https") {
            refusal = L"only http://, https:// and www. addresses and files of the game are opened";
            return false;
        }
        if (!www && (target.compare(scheme.size(), 3, L"://") != 0 || target.size() <= scheme.size() + 3)) {
            refusal = L"not an address (http:// or https:// and a host)";
            return false;
        }
        for (wchar_t c : target)
            if (isBlank(c)) {
                refusal = L"an address holds no blanks";
                return false;
            }
        // The opener takes "www.x" for a file name: it is given as the web address it stands for.
        argument = NHelper::ws2s(www ? L"http://" + target : target);
        return true;
    }
    std::wstring relative = target;
    for (wchar_t& c : relative)
        if (c == L'\\') c = L'/';
    if (relative[0] == L'/') {
        refusal = L"an absolute path (files are named below the game folder)";
        return false;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(fs::path(platform::currentDirectory()) / NHelper::ws2s(gameFolder), ec);
    if (ec) {
        refusal = L"the game folder cannot be resolved";
        return false;
    }
    const fs::path file = fs::canonical(root / NHelper::ws2s(relative), ec);
    if (ec) {
        refusal = L"no such file in the game folder";
        return false;
    }
    const std::string rootText = root.string() + "/", fileText = file.string();
    if (fileText.compare(0, rootText.size(), rootText) != 0) {
        refusal = L"it lies outside the game folder";
        return false;
    }
    struct stat st {};
    if (stat(fileText.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        refusal = L"not a regular file";
        return false;
    }
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) {
        refusal = L"an executable file";
        return false;
    }
    if (isDesktopEntry(file)) {
        refusal = L"a desktop entry (it would start a program)";
        return false;
    }
    argument = fileText;
    return true;
}

// The target as the log shows it: control characters as \xNN, so that it stays on its line.
std::wstring shown(const std::wstring& target) {
    std::wstring out;
    for (wchar_t c : target) {
        if (isControl(c)) {
            wchar_t buf[8];
            swprintf(buf, 8, L"\\x%02X", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}
}  // namespace

int ExecuteOpen(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode || tokens.size() < 2) return 0;
    std::string argument;
    std::wstring refusal;
    if (!openerArgument(tokens[1], argument, refusal)) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteOpen) '%s' is not opened: %s%s \n", shown(tokens[1]), refusal,
                                    NHelper::scriptPlace());
        return 0;
    }
    std::string error;
    if (!platform::shellOpen(argument, &error)) {
        NHelper::OutputDebugStringF(L"ERROR. (ExecuteOpen) the desktop opener xdg-open cannot be started (%S): '%s' is "
                                    L"not opened%s \n",
                                    error, shown(tokens[1]), NHelper::scriptPlace());
        return 0;
    }
    NHelper::OutputDebugStringF(L"[ExecuteOpen] opening %S \n", argument);
    return 0;
}

}  // namespace orv
