#include "gui/SchemeCatalog.h"

#include "VantorLogging.h"
#include "gui/GuiSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace
{

const char* const kSchemesFolder = "Schemes";
const char* const kSuffix = ".scheme";
constexpr int kSuffixLength = 7;
const char* const kDefaultScheme = "Default";

} // namespace

SchemeCatalog::SchemeCatalog(const QString& skinFolder, const QString& userSchemesRoot)
    : m_skinFolder(skinFolder)
    , m_userSchemesRoot(userSchemesRoot)
{
}

QString SchemeCatalog::defaultUserSchemesRoot()
{
    QString folder = QCoreApplication::instance() ? QCoreApplication::instance()->property("UserFileFolder").toString()
                                                  : QString();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationName();
    return QStringLiteral("%1/%2/%3/%4")
        .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QCoreApplication::organizationName(), folder, QLatin1String(kSchemesFolder));
}

bool SchemeCatalog::isResourcePath(const QString& path)
{
    return path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("qrc:"));
}

QString SchemeCatalog::writableFolder() const
{
    if (m_skinFolder.isEmpty())
        return QString();
    if (!isReadOnlySkin())
        return QDir(m_skinFolder).filePath(QLatin1String(kSchemesFolder));
    const QString skinName = QDir(m_skinFolder).dirName();
    if (!GuiSettings::isPlainName(skinName) || m_userSchemesRoot.isEmpty())
        return QString();
    return QDir(m_userSchemesRoot).filePath(skinName);
}

QString SchemeCatalog::writablePathOf(const QString& name) const
{
    const QString folder = writableFolder();
    if (folder.isEmpty() || !GuiSettings::isPlainName(name))
        return QString();
    return QDir(folder).filePath(name + QLatin1String(kSuffix));
}

void SchemeCatalog::list(const QString& folder, QStringList& names, QMap<QString, QString>& paths)
{
    const QDir dir(folder);
    const QStringList files
        = dir.entryList({ QStringLiteral("*") + QLatin1String(kSuffix) }, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& file : files) {
        if (file.contains(QChar::ReplacementCharacter)) {
            qCWarning(log_vantor_gui) << "Passing over a scheme file whose name is no UTF-8 text in" << folder << ":"
                                      << QFile::encodeName(file).toPercentEncoding(QByteArray("/"));
            continue;
        }
        if (names.size() >= kMaxSchemes) {
            qCWarning(log_vantor_gui) << "More than" << kMaxSchemes << "scheme files in" << folder
                                      << "; the rest are passed over";
            return;
        }
        const QString name = file.left(file.size() - kSuffixLength);
        if (!paths.contains(name))
            names.append(name);
        paths.insert(name, dir.filePath(file));
    }
}

void SchemeCatalog::rescan()
{
    m_names.clear();
    m_paths.clear();
    if (m_skinFolder.isEmpty())
        return;
    list(QDir(m_skinFolder).filePath(QLatin1String(kSchemesFolder)), m_names, m_paths);
    if (!isReadOnlySkin())
        return;
    const QString folder = writableFolder();
    if (folder.isEmpty())
        return;
    QStringList written;
    QMap<QString, QString> writtenPaths;
    list(folder, written, writtenPaths);
    for (const QString& name : written) {
        if (name == QLatin1String(kDefaultScheme))
            continue;
        if (!m_paths.contains(name))
            m_names.append(name);
        m_paths.insert(name, writtenPaths.value(name));
    }
}
