#include "SettingsDocument.h"

namespace orv {

namespace {
const char* sectionName(SettingsDocument::Section s) {
    return s == SettingsDocument::Section::Settings ? "Settings" : "GameSettings";
}
}  // namespace

bool SettingsDocument::load(bool quiet) {
    m_loaded = NHelper::loadSettingsXml(m_doc, quiet);
    return m_loaded;
}

bool SettingsDocument::save() { return m_loaded && NHelper::saveSettingsXml(m_doc); }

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

int SettingsDocument::getInt(Section section, const char* name) const {
    return node(section).attribute(name).as_int(0);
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
    return NHelper::getOrAppendAttribute(nodeForWrite(section), name).as_int(0);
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

bool SettingsDocument::writeGameSetting(const char* name, int value) {
    SettingsDocument doc;
    if (!doc.load()) return false;
    doc.setInt(Section::GameSettings, name, value);
    return doc.save();
}

}  // namespace orv
