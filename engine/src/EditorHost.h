// What an editor host asks of the engine besides start-up and frames: pushing the edited text of
// the main script and moving it to a line, the interactable image it places with the pointer,
// and the report of the pointer, the parser and the placed image.
#pragma once

#include <string>

#include "Engine.h"

namespace orv::DLL {

// Longest name (with its terminating zero) getDLLInformation writes into a host's name buffer.
inline constexpr size_t DLL_INFORMATION_NAME_CAPACITY = 260;

// The number of leading lines oldText and newText share, counted as far as the line after
// parserLine, less one (the line the edit may have touched is read again). Lines are split at
// line feeds; a last line without one is not counted as shared. Never negative.
int sharedLeadingLines(const std::wstring& oldText, const std::wstring& newText, int parserLine);

// Replaces or keeps the main script's text and reads it up to line (-1: to its end). With reset
// false the script only moves (back: the entities of later lines go); with reset true the text
// is replaced, and the lines it shares with the old text are not read again.
void setNovelScriptText(const std::wstring& name, const std::wstring& text, int line, bool reset);

// Makes the interactable image from a file below Images/ (the pointer moves, zooms and places it).
void AddCG(const std::wstring& image);

// The host's report. Null out-pointers are skipped; nameBuffer receives at most
// DLL_INFORMATION_NAME_CAPACITY characters with the zero.
OrvaneDllInformation getDLLInformation(int* parserState, char16_t* nameBuffer, int* entityBlock, bool withEntity);

}  // namespace orv::DLL
