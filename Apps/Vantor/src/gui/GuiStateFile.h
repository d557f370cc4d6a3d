#pragma once
// The interface state ("VantorGuiState.json" in the state folder): the
// saved properties of "/GUI/" and its child nodes. attach() makes the file
// the state tree's restore source, so saved properties registered from then
// on take their saved values; a file that is damaged, too large or of a newer
// version restores nothing and says so. save() writes "/GUI/" back.

#include "ulvo/refcounted.h"

#include <QDir>
#include <QString>

class StateDeSerializer;
class StateMap;

class GuiStateFile
{
public:
    static constexpr const char* kFileName = "VantorGuiState.json";

    GuiStateFile(StateMap* map, const QDir& folder, QString version);

    // The file read and prepared for restoring; null when there is none or
    // it cannot be used (said so in a warning).
    ulvo::refptr<StateDeSerializer> open() const;
    // True when the file now restores the properties that register.
    bool attach() const;
    [[nodiscard]] bool save() const;

    QString path() const;

private:
    StateMap* const m_map;
    const QDir m_folder;
    const QString m_version;
};
