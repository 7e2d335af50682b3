// Reading one entry of an encrypted ZIP content archive (.ovdat) whole into memory.
//
// Entries use the traditional PKWARE encryption and are stored or compressed with deflate,
// bzip2 or LZMA. Opened archives are kept (central directory parsed once) and reused by later
// reads of the same file as long as the file on disk is unchanged; readers on different
// threads never share an archive handle.
#pragma once

#include <string>

namespace orv::archive {

enum class ReadStatus {
    Ok,
    NoArchive,      // the archive file does not exist (nothing is created)
    NotAnArchive,   // not a readable ZIP archive (garbage, truncated, unreadable)
    NoEntry,        // no entry of exactly that name (case included), or a folder entry
    WrongPassword,  // the password does not fit the entry
    Unsupported,    // compression or encryption method the engine cannot read
    Corrupt,        // the entry's data does not decode or fails its checksum
    TooLarge,       // the entry claims more bytes than the engine will hold in memory
};

// Short English description for log lines.
const char* describe(ReadStatus status);

// Largest entry the engine reads (uncompressed).
inline constexpr unsigned long long MAX_ENTRY_SIZE = 1ull << 30;

// Reads entry (UTF-8 name, "/" separators, compared exactly) of the archive at archivePath
// (UTF-8) into out. out is left empty on failure. Never creates or changes any file. An entry
// that claims more than maxSize bytes is refused (TooLarge) before anything is decompressed.
ReadStatus readEntry(const std::string& archivePath, const std::string& entry, const std::string& password,
                     std::string& out, unsigned long long maxSize = MAX_ENTRY_SIZE);
// Only the first n bytes of the entry (all of a shorter one), decompressed as far as needed;
// the entry's checksum is not checked.
ReadStatus readEntryHead(const std::string& archivePath, const std::string& entry, const std::string& password,
                         unsigned long long n, std::string& out);

}  // namespace orv::archive
