#pragma once
// Where the iTunes library file lies: its two names and the default path.

#include <QStandardPaths>
#include <QString>

namespace foreign::itunes
{

inline constexpr const char* kITunesDatabaseFileName = "iTunes Music Library.xml";
// Tried in the folder of the configured file when that file is missing.
inline constexpr const char* kITunesDatabaseAltFileName = "iTunes Library.xml";

// The user's music folder + "/iTunes/" + the first name.
inline QString defaultITunesLibraryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QStringLiteral("/iTunes/")
        + QLatin1String(kITunesDatabaseFileName);
}

} // namespace foreign::itunes
