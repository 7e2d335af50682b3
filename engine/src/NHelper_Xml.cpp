// XML documents: loading, atomic saving and the settings-document lookup.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>
#include <utility>

#include "NHelper.h"
#include "Platform.h"

namespace orv::NHelper {

namespace {
// Declarations, comments and processing instructions are kept so that a document the engine
// rewrites (settings.xml) keeps what its author wrote.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

struct SettingsLookup {
    std::mutex mutex;
    std::wstring path;
    bool found = false;
};
SettingsLookup& settingsLookup() {
    static SettingsLookup s;
    return s;
}

// Documents are always written as UTF-8. A declaration naming another encoding (a file that was
// Latin-1 or UTF-16 on disk) must say so too, or the next load reads the UTF-8 bytes as that
// encoding and every rewrite garbles the text further.
bool declaresOtherEncoding(const pugi::xml_document& doc) {
    const pugi::xml_node declaration = doc.first_child();
    if (declaration.type() != pugi::node_declaration) return false;
    const pugi::xml_attribute encoding = declaration.attribute("encoding");
    if (!encoding) return false;
    std::string name = encoding.value();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name != "utf-8" && name != "utf8";
}

// Line and column (both from 1; the column counts characters, not bytes) of a byte offset.
std::pair<long long, long long> lineAndColumn(const std::string& bytes, ptrdiff_t offset) {
    const size_t end = std::min(bytes.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
    long long line = 1, column = 1;
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80 && c != '\r') {  // not a continuation byte of a UTF-8 character
            ++column;
        }
    }
    return {line, column};
}

void reportXmlProblem(const std::wstring& message, bool silent) {
    OutputDebugStringF(L"%s", message);
    if (!silent) showErrorBox(ws2s(message));
}
}  // namespace

namespace {
// Drops the children of elements at the deepest allowed level; true when there were any.
bool pruneBelow(pugi::xml_node root, int maxDepth) {
    bool pruned = false;
    std::vector<std::pair<pugi::xml_node, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth >= maxDepth) {
            while (pugi::xml_node child = node.first_child()) {
                if (child.type() == pugi::node_element) pruned = true;
                node.remove_child(child);
            }
            continue;
        }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) pending.emplace_back(child, depth + 1);
    }
    return pruned;
}
}  // namespace

bool loadXml(XmlDocument& doc, const std::wstring& path, bool silent) {
    std::string bytes;
    const std::string utf8Path = ws2s(path);
    const platform::FileStamp stamp = platform::fileStamp(utf8Path);
    const bool exists = platform::regularFileExists(utf8Path);
    if (!exists || !readBinaryFile(utf8Path, bytes)) {
        doc.reset();
        // A file that is there but cannot be read is not ours to replace with an empty document.
        doc.markLoaded(path, exists);
        reportXmlProblem(L"Xml file (" + path + L") not found.\n", silent);
        if (exists)
            OutputDebugStringF(L"WARNING. Xml file (%s) exists but could not be read. It will not be written back.\n",
                               path);
        return false;
    }
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
    const bool failed = !result;
    if (failed) {
        const auto [line, column] = lineAndColumn(bytes, result.offset);
        std::wstring error = format(L"%S at line %i, column %i", result.description(), line, column);
        OutputDebugStringF(L"WARNING. Xml file (%s) could not be parsed: %s. It will not be written back.\n", path,
                           error);
        doc.markLoaded(path, true, std::move(error));
    } else {
        doc.markLoaded(path, false);
        // A damaged file is said so once while it stays damaged (settings.xml is read often).
        static std::mutex reportedMutex;
        static std::set<std::wstring> reported;
        if (pruneBelow(doc, MAX_XML_DEPTH)) {
            doc.markDamaged();
            std::lock_guard<std::mutex> lock(reportedMutex);
            if (reported.insert(path).second)
                OutputDebugStringF(L"WARNING. Xml file (%s) has elements nested deeper than %i levels: it is damaged. "
                                   L"What lies deeper is not read, and it will not be written back.\n",
                                   path, MAX_XML_DEPTH);
        } else {
            {
                std::lock_guard<std::mutex> lock(reportedMutex);
                reported.erase(path);
            }
            doc.rememberOnDisk(std::move(bytes), stamp);
        }
    }
    return true;
}

bool saveXml(const XmlDocument& doc, const std::wstring& path, bool silent) {
    if ((doc.parseFailed() || doc.damaged()) && doc.sourcePath() == path) {
        reportXmlProblem(L"Xml file (" + path + L") could not be saved.\n", silent);
        OutputDebugStringF(L"WARNING. (NHelper::saveXml) %s %s; the file on disk is kept as it is.\n", path,
                           doc.parseFailed() ? L"did not parse when it was loaded" : L"is damaged (nested too deep)");
        return false;
    }
    std::ostringstream out;
    if (declaresOtherEncoding(doc)) {
        pugi::xml_document copy;
        copy.reset(doc);
        copy.first_child().attribute("encoding").set_value("utf-8");
        copy.save(out, PUGIXML_TEXT("\t"), pugi::format_default, pugi::encoding_utf8);
    } else {
        doc.save(out, PUGIXML_TEXT("\t"), pugi::format_default, pugi::encoding_utf8);
    }
    std::string bytes = out.str();
    // A declaration that did not parse as one (junk between its attributes) may still name
    // another encoding to the next load's detection; a byte order mark settles it.
    pugi::xml_document probe;
    if (probe.load_buffer(bytes.data(), bytes.size(), pugi::parse_minimal, pugi::encoding_auto).encoding !=
        pugi::encoding_utf8)
        bytes.insert(0, "\xEF\xBB\xBF");
    const std::string utf8Path = ws2s(path);
    const XmlDocument::OnDisk* known = doc.sourcePath() == path ? doc.onDisk() : nullptr;
    if (known && known->bytes == bytes && known->stamp == platform::fileStamp(utf8Path)) return true;
    std::string error;
    if (!platform::writeFileAtomic(utf8Path, bytes, &error)) {
        reportXmlProblem(L"Xml file (" + path + L") could not be saved.\n", silent);
        OutputDebugStringF(L"(NHelper::saveXml) %S\n", error);
        return false;
    }
    if (doc.sourcePath() == path) doc.rememberOnDisk(std::move(bytes), platform::fileStamp(utf8Path));
    return true;
}

bool loadSettingsXml(XmlDocument& doc, bool quiet) {
    auto& s = settingsLookup();
    std::wstring remembered;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.found) remembered = s.path;
    }
    if (!remembered.empty()) return loadXml(doc, remembered, quiet);

    std::wstring path = gameFolder + CONFIG_FOLDER + L"settings.xml";
    bool ok = loadXml(doc, path, true);
    if (!ok) {
        path = gameFolder + L"settings.xml";
        ok = loadXml(doc, path, quiet);
    }
    if (!ok) return false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.path = path;
        s.found = true;
    }
    OutputDebugStringF(L"file:%s exists. fine. \n", path);
    return true;
}

bool saveSettingsXml(const XmlDocument& doc) {
    std::wstring path;
    {
        auto& s = settingsLookup();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.found) return false;
        path = s.path;
    }
    return saveXml(doc, path, false);
}

void resetSettingsLookup() {
    auto& s = settingsLookup();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.path.clear();
    s.found = false;
}

std::wstring rememberedSettingsPath() {
    auto& s = settingsLookup();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.path;
}

pugi::xml_node getOrAppendChild(pugi::xml_node node, const char* name) {
    pugi::xml_node child = node.child(name);
    if (!child) child = node.append_child(name);
    return child;
}

pugi::xml_attribute getOrAppendAttribute(pugi::xml_node node, const char* name) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    return a;
}

pugi::xml_node getOrAppendChildWithAttribute(pugi::xml_node node, const char* element, const char* attribute,
                                             const char* value) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        pugi::xml_attribute a = child.attribute(attribute);
        if (a && std::string_view(a.value()) == value) return child;
    }
    pugi::xml_node child = node.append_child(element);
    child.append_attribute(attribute).set_value(value);
    return child;
}

}  // namespace orv::NHelper
