// Saved games: the slot document's value forms, and one record writer and reader per entity
// kind. Services::saveSaveData and Services::loadSaveData walk the registry and the document and
// hand each entity to the record of its NType; a kind that gets a record adds one row to the
// table in SaveRecords.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <SFML/System/Vector2.hpp>
#include <pugixml.hpp>

#include "NHelper.h"
#include "NovelTypes.h"

namespace orv {

class NEntity;

namespace save {

// ---- value forms ------------------------------------------------------------------------------
// "%g" of a float (six significant digits, exponent form below 0.0001 and from 1e6 up), always
// in the C locale's form.
std::string real(float value);
// "%f" (six decimals) of each value, joined by single blanks.
std::string floatList(const std::vector<float>& values);
std::string utf8(std::wstring_view text);

void setAttr(pugi::xml_node node, const char* name, std::wstring_view value);
void setAttr(pugi::xml_node node, const char* name, const std::string& value);
void setAttr(pugi::xml_node node, const char* name, const char* value);
void setInt(pugi::xml_node node, const char* name, long long value);
void setUint(pugi::xml_node node, const char* name, unsigned long long value);
void setReal(pugi::xml_node node, const char* name, float value);
void setBool(pugi::xml_node node, const char* name, bool value);

// ---- reading values back ----------------------------------------------------------------------
// What a document value turned out to be, for the lines that say a value was held.
struct ReadContext {
    std::wstring slot;         // the slot path, for log lines
    std::wstring entity;       // the entity being read ("" outside an entity)
};

std::wstring text(pugi::xml_node node, const char* name);
bool hasAttr(pugi::xml_node node, const char* name);
bool flag(pugi::xml_node node, const char* name);
// A number read in the C locale and held to [lo, hi]; a missing attribute is 0 (clamped), one
// that is not a number or lies outside logs a line naming the slot and the entity and gives the
// held value.
double number(pugi::xml_node node, const char* name, double lo, double hi, const ReadContext& ctx);
int integer(pugi::xml_node node, const char* name, int lo, int hi, const ReadContext& ctx);
// A colour byte: 0..255.
std::uint8_t byte(pugi::xml_node node, const char* name, const ReadContext& ctx);
// A number handed on to a command in plain decimal (never in exponent form).
std::wstring plain(double value);
// The coordinate limit of positions read back.
inline constexpr double kCoordinateLimit = 1.0e7;

// ---- common entity parts -------------------------------------------------------------------------
// What the running finite tweens of an entity end at: a save keeps the scene they build, not a
// moment of their way there (a scene saved mid-fade came back half-faded). A colour channel
// below 0 keeps the entity's own.
struct EndValues {
    bool position = false, rotation = false, scale = false, colour = false;
    sf::Vector2f pos, scl;
    float rot = 0;
    float rgba[4] = {-1, -1, -1, -1};
};
EndValues finiteTweenEnds(NEntity& entity);
// Writes the tweens-looping child of node for entity (nothing without looping tweens).
void saveLoopingTweens(pugi::xml_node node, NEntity& entity);
// Starts the looping tweens of node's tweens-looping child again on entity: their first
// initial values, then the loop line (only a tween command, and only for entity itself).
void loadLoopingTweens(pugi::xml_node node, NEntity& entity, const ReadContext& ctx);

// ---- per-kind records ----------------------------------------------------------------------------
struct LoadPass;

struct EntityRecord {
    NType type;
    // Writes the kind's attributes and children after the common ones.
    void (*write)(pugi::xml_node node, NEntity& entity);
    // Re-creates the entity through the command that makes it (layer: the layer element's
    // number text, inCamera: the in-camera token).
    void (*make)(pugi::xml_node node, const std::wstring& layer, const std::wstring& inCameraToken,
                 const ReadContext& ctx);
    // After the common restore (transform, colour, shader, loops): what no command covers.
    void (*finish)(pugi::xml_node node, NEntity& entity, const ReadContext& ctx);
};

// The record of a kind, or null when the kind has none (voices, particles, ...).
const EntityRecord* recordFor(NType type);

// The backlog, camera and cursor records of SysEntities.
void writeSysEntities(pugi::xml_node sys);
void readSysEntities(pugi::xml_node sys, const ReadContext& ctx);

}  // namespace save
}  // namespace orv
