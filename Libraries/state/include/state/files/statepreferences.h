#pragma once
// Typed settings stored as text properties under one base path of a state
// map (the engine's constants under "/Constants/"). A lookup answers the
// caller's default when the key is not a text property.

#include "state/statemap.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <string>

class StatePreferences
{
public:
    StatePreferences(StateMap* map, const char* basePath);

    // Base-10 integer; else a float truncated toward zero; else the default.
    int intValue(const char* key, int defaultValue) const;
    float floatValue(const char* key, float defaultValue) const;
    // `defaultValue` is read as Latin-1.
    QString stringValue(const char* key, const char* defaultValue) const;
    // True only for the text "true" in any letter case, once the key is a text property.
    bool boolValue(const char* key, bool defaultValue) const;

private:
    // The text at base path + key; false when that is not a text property.
    bool text(const char* key, QString& out) const;

    ulvo::refptr<StateMap> m_map;
    std::string m_basePath;
};
