/*
 * Reads and edits the settings XML through an in-memory document, with each access finding its
 * section element under the root. Plain readers leave the document untouched, while the appending
 * readers and setters create whatever elements and attributes they need. Edits reach the disk only
 * through save, which works only after a successful load.
 */
#include "SettingsDocument.h"

namespace orv {

namespace {
const char* sectionName(SettingsDocument::Section s) {
    return s == SettingsDocument::Section::Settings ? "Settings" : "GameSettings";
}
}  // namespace

// A failed reload clears the flag as well, so a document that loaded earlier can no longer be
// saved.
bool SettingsDocument::load(bool quiet) {
    m_loaded = NHelper::loadSettingsXml(m_doc, quiet);
    return m_loaded;
}

// The flag is tested first, so a document that never loaded cannot overwrite the file with its
// near-empty content.
bool SettingsDocument::save() { return m_loaded && NHelper::saveSettingsXml(m_doc); }

// A missing root or section gives a null node, not an error. Attributes of a null node are null
// too and read as defaults, which is why the readers need no checks.
pugi::xml_node SettingsDocument::node(Section section) const {
    return m_doc.child("Quillwick").child(sectionName(section));
}

pugi::xml_node SettingsDocument::nodeForWrite(Section section) {
    pugi::xml_node root = NHelper::getOrAppendChild(m_doc, "Quillwick");
    return NHelper::getOrAppendChild(root, sectionName(section));
}

std::wstring SettingsDocument::getString(Section section, const char* name) const {
    return NHelper::s2ws(node(section).attribute(name).as_string());
}

namespace {
// An integer attribute is read the XML library's way; one whose text is not just an integer
// (Width="abc" reads as 0, Width="12px" as 12) is reported, naming it and its value.
int readInt(pugi::xml_attribute attribute, const char* section) {
    const int value = attribute.as_int(0);
    const std::string_view text = attribute.value();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Plain means optional blanks, a sign, at least one digit, then only blanks. For "12px" the
    // digits end at index 2 and the p is found, so it is reported as reading 12; a lone "-" fails
    // for having no digit.
    const bool plain = i > digits && text.find_first_not_of(" \t", i) == std::string_view::npos;
    if (!text.empty() && !plain)
        NHelper::OutputDebugStringF(L"WARNING. settings.xml: %S %S=\"%S\" is not a whole number; it reads as %i \n",
                                    section, attribute.name(), text, value);
    return value;
}
}  // namespace

int SettingsDocument::getInt(Section section, const char* name) const {
    return readInt(node(section).attribute(name), sectionName(section));
}

// Checks run from the outermost level inwards, so the message names the first level that is
// missing and not a consequence of it.
std::wstring SettingsDocument::whatWasFound(Section section, const char* name) const {
    if (m_doc.parseFailed()) return L"the document is not well-formed XML (" + m_doc.parseError() + L")";
    const pugi::xml_node root = m_doc.document_element();
    if (!root) return L"the document holds no element";
    if (std::string_view(root.name()) != "Quillwick")
        return L"the root element is " + NHelper::s2ws(root.name()) + L", not Quillwick";
    const pugi::xml_node element = node(section);
    if (!element) return L"Quillwick has no " + NHelper::s2ws(sectionName(section)) + L" element";
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) return NHelper::s2ws(sectionName(section)) + L" has no " + NHelper::s2ws(name) + L" attribute";
    return NHelper::s2ws(name) + L"=\"" + NHelper::s2ws(attribute.value()) + L"\"";
}

bool SettingsDocument::getBool(Section section, const char* name) const {
    return node(section).attribute(name).as_bool(false);
}

bool SettingsDocument::has(Section section, const char* name) const {
    return static_cast<bool>(node(section).attribute(name));
}

std::wstring SettingsDocument::getOrAppendString(Section section, const char* name) {
    return NHelper::s2ws(NHelper::getOrAppendAttribute(nodeForWrite(section), name).as_string());
}

int SettingsDocument::getOrAppendInt(Section section, const char* name) {
    // A newly appended attribute is empty, so it reads as 0 without the warning.
    return readInt(NHelper::getOrAppendAttribute(nodeForWrite(section), name), sectionName(section));
}

bool SettingsDocument::getOrAppendBool(Section section, const char* name) {
    return NHelper::getOrAppendAttribute(nodeForWrite(section), name).as_bool(false);
}

void SettingsDocument::setString(Section section, const char* name, const std::wstring& value) {
    NHelper::getOrAppendAttribute(nodeForWrite(section), name).set_value(NHelper::ws2s(value).c_str());
}

void SettingsDocument::setInt(Section section, const char* name, int value) {
    NHelper::getOrAppendAttribute(nodeForWrite(section), name).set_value(value);
}

// Works on its own copy loaded from disk, so other SettingsDocument objects do not see the new
// value until they load again. False means that the load or the save failed.
bool SettingsDocument::writeGameSetting(const char* name, int value) {
    SettingsDocument doc;
    if (!doc.load()) return false;
    doc.setInt(Section::GameSettings, name, value);
    return doc.save();
}

}  // namespace orv
