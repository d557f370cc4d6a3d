#pragma once
// enginetool render --autoplay-library DIR: a folder's tracks as the list
// the engine's auto play walks, in place of the browser's (none selected).
// A deck's "Track/NextTrack" and "Track/PreviousTrack" then load the next
// or previous available audio track of it into the deck, as in the program.

#include "folderlibrary.h"

#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QString>

class AutoPlayControl;
class ulvoFileFormats;

namespace enginetool
{

class AutoPlayLibrary
{
public:
    AutoPlayLibrary(ulvo::refptr<AutoPlayControl> autoPlay, const QString& trackFolder, const QString& databaseFolder,
        const ulvoFileFormats* formats);
    // Auto play lets go of the list before its library goes.
    ~AutoPlayLibrary();
    AutoPlayLibrary(const AutoPlayLibrary&) = delete;
    AutoPlayLibrary& operator=(const AutoPlayLibrary&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // tracks, advanceRequests (every advance asked of auto play, refused or not).
    QJsonObject json() const;

private:
    const ulvo::refptr<AutoPlayControl> m_autoPlay;
    FolderLibrary m_library;
    QString m_error;
};

} // namespace enginetool
