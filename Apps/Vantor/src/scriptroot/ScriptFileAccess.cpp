#include "scriptroot/ScriptFileAccess.h"

#include "scriptroot/ScriptUrls.h"

#include "VantorLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace scriptroot
{

namespace
{

QString outsideText(const QString& name)
{
    return QStringLiteral("%1 lies outside the folders the interface may change").arg(name);
}

// The canonical folder that holds `path` followed by its name; empty when the
// folder does not exist or the name is not a plain file name.
QString canonicalInFolder(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

ScriptFileAccess::ScriptFileAccess(FileFolders folders)
    : m_folders(std::move(folders))
{
}

bool ScriptFileAccess::inside(const QString& canonical, const QStringList& folders)
{
    if (canonical.isEmpty())
        return false;
    for (const QString& folder : folders) {
        // Folders are made canonical on every check: they may appear (or be
        // replaced) while the program runs.
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        if (root == QLatin1String("/") || canonical.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString ScriptFileAccess::writableName(const QString& path) const
{
    if (path.isEmpty() || isResourceName(path) || isPackedName(path))
        return QString();
    const QFileInfo info(path);
    QString canonical;
    if (info.exists())
        canonical = info.canonicalFilePath();
    else if (!info.isSymLink()) // a dangling link would create its target
        canonical = canonicalInFolder(path);
    return inside(canonical, m_folders.writable) ? canonical : QString();
}

QString ScriptFileAccess::removableName(const QString& path) const
{
    if (path.isEmpty() || isResourceName(path) || isPackedName(path))
        return QString();
    const QString canonical = canonicalInFolder(path);
    return inside(canonical, m_folders.writable) ? canonical : QString();
}

QString ScriptFileAccess::readableName(const QString& name) const
{
    if (isResourceName(name))
        return name;
    if (isPackedName(name)) {
        // Packed names are served by the packed file system; one that steps
        // up could reach local files through a relative "vfs:" folder.
        const QStringList elements = name.mid(4).split(QLatin1Char('/'));
        return elements.contains(QLatin1String("..")) ? QString() : name;
    }
    const QString canonical = QFileInfo(name).canonicalFilePath();
    if (inside(canonical, m_folders.writable) || inside(canonical, m_folders.readable))
        return canonical;
    return QString();
}

QString ScriptFileAccess::readText(const QUrl& url) const
{
    const QString name = localFileFromUrl(url);
    if (name.isEmpty())
        return QStringLiteral("Couldn't find ") + url.toString();
    const QString readable = readableName(name);
    QFile file(readable);
    if (readable.isEmpty() || !QFileInfo(readable).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't find ") + name;
    const qint64 size = file.size();
    if (size > kMaxTextFileSize) {
        qCWarning(log_vantor) << "Text file too large for the interface:" << name << size << "bytes";
        return QStringLiteral("Couldn't find ") + name;
    }
    QByteArray bytes = file.read(kMaxTextFileSize);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

ScriptFileAccess::WriteResult ScriptFileAccess::writeFile(
    const QString& fileName, const QByteArray& bytes, bool append) const
{
    WriteResult result;
    const QString target = writableName(fileName);
    if (target.isEmpty()) {
        result.error = outsideText(fileName);
        return result;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate))) {
        result.error = file.errorString();
        return result;
    }
    result.opened = true;
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || !file.flush()) {
        result.error = file.errorString();
        return result;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        result.error = file.errorString();
    return result;
}

QString ScriptFileAccess::writeText(const QUrl& url, const QString& text, bool append) const
{
    if (url.scheme() != QLatin1String("file"))
        return QStringLiteral("Unable to write to file: %1 does not match file scheme").arg(url.toString());
    const WriteResult result = writeFile(url.toLocalFile(), text.toUtf8(), append);
    if (!result.error.isEmpty())
        return QStringLiteral("Unable to write text to file: %1").arg(result.error);
    return QString();
}

QString ScriptFileAccess::remove(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("file"))
        return QStringLiteral("Unable to remove file: %1 does not match file scheme").arg(url.toString());
    const QString path = url.toLocalFile();
    if (!QFileInfo::exists(path))
        return QStringLiteral("Unable to remove file: %1 does not exist").arg(path);
    const QString target = removableName(path);
    if (target.isEmpty())
        return QStringLiteral("Unable to remove file: %1").arg(outsideText(path));
    QFile file(target);
    if (!file.remove())
        return QStringLiteral("Unable to remove file: %1").arg(file.errorString());
    return QString();
}

} // namespace scriptroot
