#include "scriptroot/ScriptFolders.h"

#include "app/VantorApp.h"
#include "engine/preferences/locationcontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace scriptroot
{

QString contentFolder()
{
    QString userFileFolder = QCoreApplication::instance()
        ? QCoreApplication::instance()->property("UserFileFolder").toString()
        : QString();
    if (userFileFolder.isEmpty())
        userFileFolder = QStringLiteral("Solvane");
    const QString fallBack = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/')
        + userFileFolder + QStringLiteral("/User Content");
    const QString value = QSettings().value(QStringLiteral("Content Location"), fallBack).toString();
    if (value.isEmpty())
        return fallBack;
    return QDir::isRelativePath(value) ? VantorApp::applicationDirPath() + value : value;
}

FileFolders applicationFileFolders(const QString& skinFolder)
{
    const QString userData = LocationControl::userDataFolder();
    FileFolders folders;
    folders.writable = QStringList { userData, contentFolder(), LocationControl::stateFolder() };
    if (!skinFolder.isEmpty())
        folders.readable.append(skinFolder);
    return folders;
}

} // namespace scriptroot
