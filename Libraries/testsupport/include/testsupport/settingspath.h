#pragma once
// Points the user-scope settings store (native and INI format) at a folder
// while the object lives, and back at the folder in effect before after.
// Qt keeps these paths for the whole process, so a test that leaves them on
// its own (removed) folder makes later settings land in a folder it recreates.
// Make it before changing XDG_CONFIG_HOME: Qt takes its default path from
// there when settings are first used.

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>

namespace testsupport
{

class SettingsPathScope
{
public:
    explicit SettingsPathScope(const QString& folder)
        : m_savedNative(folderInEffect(QSettings::NativeFormat))
        , m_savedIni(folderInEffect(QSettings::IniFormat))
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
    ~SettingsPathScope()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_savedNative);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_savedIni);
    }
    SettingsPathScope(const SettingsPathScope&) = delete;
    SettingsPathScope& operator=(const SettingsPathScope&) = delete;

    // The user-scope folder `format` uses now: Qt offers no getter, but a
    // store's file is "<folder>/<organisation>/<application>.<suffix>".
    // Nothing is written by asking.
    static QString folderInEffect(QSettings::Format format)
    {
        const QSettings probe(format, QSettings::UserScope, QStringLiteral("probe"), QStringLiteral("probe"));
        return QFileInfo(probe.fileName()).dir().absolutePath().section(QLatin1Char('/'), 0, -2);
    }

private:
    const QString m_savedNative;
    const QString m_savedIni;
};

} // namespace testsupport
