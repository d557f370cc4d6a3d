#include "preferences/ProfileManager.h"

#include "state/property.h"
#include "state/translators/stringtranslator.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

ProfileManager::ProfileManager(ulvo::refptr<StateMap> map)
    : m_map(std::move(map))
{
}

QString ProfileManager::userProfilesLocation() const
{
    if (!m_userProfilesFolder.isEmpty() || !m_map)
        return m_userProfilesFolder;
    const ulvo::refptr<Property> location = m_map->getProperty(kLocationPath);
    const ulvo::refptr<Translator> translator = location ? location->translator() : ulvo::refptr<Translator>();
    auto* text = qobject_cast<StringTranslator*>(translator.get());
    const QString folder = text ? QDir::toNativeSeparators(text->string()) : QString();
    if (folder.isEmpty())
        return folder;
    m_userProfilesFolder = QDir(folder).exists() || QDir().mkpath(folder) ? folder : QString();
    return m_userProfilesFolder;
}

QStringList ProfileManager::availableProfiles() const
{
    const QString folder = userProfilesLocation();
    if (folder.isEmpty())
        return {};
    // Only what a name leads back to: files ending in exactly ".profile"
    // (the suffix matched with its case), named without that last suffix.
    QStringList names;
    const QStringList entries = QDir(folder).entryList({ QStringLiteral("*.profile") },
        QDir::Files | QDir::NoDotAndDotDot | QDir::CaseSensitive, QDir::Name | QDir::IgnoreCase);
    const QLatin1String suffix(kSuffix);
    for (const QString& entry : entries)
        if (entry.endsWith(suffix) && entry.size() > suffix.size())
            names << entry.left(entry.size() - suffix.size());
    return names;
}

bool ProfileManager::isUsableName(const QString& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "." && name != "..";
}

QString ProfileManager::getLocalProfilePathByName(QString name) const
{
    const QString folder = userProfilesLocation();
    if (!isUsableName(name) || folder.isEmpty())
        return {};
    return folder + '/' + name + kSuffix;
}

bool ProfileManager::exists(const QString& name) const
{
    const QString path = getLocalProfilePathByName(name);
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString ProfileManager::getUniqueNameForNewProfile(const QString& name) const
{
    static const QRegularExpression numbered(QStringLiteral("(.+)( \\d+)"));
    const QRegularExpressionMatch match = numbered.match(name);
    const QString base = match.hasMatch() ? match.captured(1) : name;
    QString candidate = name;
    for (int counter = 1; exists(candidate); ++counter)
        candidate = QStringLiteral("%1 %2").arg(base).arg(counter);
    return candidate;
}

bool ProfileManager::removeProfile(const QString& name) const
{
    const QString path = getLocalProfilePathByName(name);
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (file.remove())
        return true;
    qWarning().noquote() << "The profile" << name << "could not be deleted:" << file.errorString();
    return false;
}

bool ProfileManager::renameProfile(const QString& oldName, const QString& newName) const
{
    if (oldName == newName)
        return true;
    const QString from = getLocalProfilePathByName(oldName);
    const QString to = getLocalProfilePathByName(newName);
    if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(from))
        return false;
    // A case-only change names the same file on a case-insensitive system.
    if (QFileInfo::exists(to) && QFileInfo(to).canonicalFilePath() != QFileInfo(from).canonicalFilePath()) {
        QFile replaced(to);
        if (!replaced.remove()) {
            qWarning().noquote() << "The profile" << newName << "could not be replaced:" << replaced.errorString();
            return false;
        }
    }
    QFile file(from);
    if (file.rename(to))
        return true;
    qWarning().noquote() << "The profile" << oldName << "could not be renamed to" << newName << ":"
                         << file.errorString();
    return false;
}
