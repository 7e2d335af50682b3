// settings.xml: root Quillwick with Settings (written by the game's author) and GameSettings
// (the player's choices, written back by the commands and sliders that change them).
#pragma once

#include <string>

#include "NHelper.h"

namespace orv {

class SettingsDocument {
public:
    enum class Section { Settings, GameSettings };

    // Loads through the settings lookup (Config/ first, then the game folder). Quiet: a missing
    // document is logged but not shown in the error box.
    bool load(bool quiet = false);
    // Saves to the remembered path; refused when the document did not parse.
    bool save();
    bool loaded() const { return m_loaded; }

    // Readers. Missing attributes read as empty, 0 and false; integers follow the XML
    // library's conversion (0 when the text does not start with a number), and an integer
    // attribute whose text is not a plain integer is reported with the value it reads as.
    std::wstring getString(Section section, const char* name) const;
    int getInt(Section section, const char* name) const;
    bool getBool(Section section, const char* name) const;
    bool has(Section section, const char* name) const;
    // What stands where an attribute was looked for, for a message: its value in quotes, or why
    // there is none (the document is not XML, its root is not Quillwick, the element or the
    // attribute is missing).
    std::wstring whatWasFound(Section section, const char* name) const;

    // Readers that append a missing attribute, empty, to the document in memory.
    std::wstring getOrAppendString(Section section, const char* name);
    int getOrAppendInt(Section section, const char* name);
    bool getOrAppendBool(Section section, const char* name);

    void setString(Section section, const char* name, const std::wstring& value);
    void setInt(Section section, const char* name, int value);

    // One player setting changed at once: load, set, save.
    static bool writeGameSetting(const char* name, int value);

    NHelper::XmlDocument& document() { return m_doc; }

private:
    pugi::xml_node node(Section section) const;
    pugi::xml_node nodeForWrite(Section section);

    NHelper::XmlDocument m_doc;
    bool m_loaded = false;
};

}  // namespace orv
