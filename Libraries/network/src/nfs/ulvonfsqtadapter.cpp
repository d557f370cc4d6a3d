#include "network/nfs/ulvonfsqtadapter.h"

#include "network/nfs/nfslogging.h"

#include <QtCore/private/qabstractfileengine_p.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace
{

const QString kDirectoryPrefix = QLatin1String(ulvoNfs::kDirectoryPrefix);

class EntryIterator : public QAbstractFileEngineIterator
{
public:
    EntryIterator(
        QDir::Filters filters, const QStringList& nameFilters, const ulvo::refptr<ulvoNfsDirectory>& directory)
        : QAbstractFileEngineIterator(filters, nameFilters)
        , m_remoteDirectory(directory)
    {
        if (!(filters & QDir::NoDot))
            m_fixedEntries.append(QStringLiteral("."));
        if (!(filters & QDir::NoDotDot))
            m_fixedEntries.append(QStringLiteral(".."));
    }

    bool hasNext() const override
    {
        const std::lock_guard<std::mutex> lock(m_iteratorMutex);
        if (m_currentIndex < m_entries.size() - 1)
            return true;
        if (!m_remoteDirectory)
            return false;
        if (!m_remoteDirectory->waitForData(1000)) {
            qCWarning(log_ulvo_nfs_qt_fileengine)
                << "virtual bool ulvoNfsQtFileEngineIterator::hasNext() const"
                << "time out when waiting for directory content of directory: " << m_remoteDirectory->url();
            return false;
        }
        bool complete = false;
        m_entries = m_fixedEntries + m_remoteDirectory->entryList(filters(), complete);
        return m_currentIndex < m_entries.size() - 1;
    }

    QString next() override
    {
        if (!hasNext())
            return QString();
        ++m_currentIndex;
        return currentFileName();
    }

    QString currentFileName() const override
    {
        const std::lock_guard<std::mutex> lock(m_iteratorMutex);
        return m_currentIndex >= 0 && m_currentIndex < m_entries.size() ? m_entries.at(m_currentIndex) : QString();
    }

    QFileInfo currentFileInfo() const override
    {
        if (!m_remoteDirectory)
            return QFileInfo();
        const QUrl& url = m_remoteDirectory->url();
        // The URL's path begins with its own "/" (or is empty, for a peer's root).
        QString folder = kDirectoryPrefix + url.host(QUrl::FullyDecoded) + url.path(QUrl::FullyDecoded);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        QFileInfo info(folder + currentFileName());
        // Asked once here, so that a model finds both answers cached.
        (void)info.exists();
        (void)info.size();
        return info;
    }

private:
    const ulvo::refptr<ulvoNfsDirectory> m_remoteDirectory;
    mutable std::mutex m_iteratorMutex;
    QStringList m_fixedEntries;
    mutable QStringList m_entries;
    int m_currentIndex = -1;
};

class Engine : public QAbstractFileEngine
{
public:
    Engine(std::shared_ptr<ulvoNfsFileFactory> factory, ulvo::refptr<ulvoNfs> service, const QString& name)
        : m_fileService(std::move(service))
        , m_fileFactory(std::move(factory))
    {
        Engine::setFileName(name);
    }
    ~Engine() override
    {
        if (m_openFile)
            m_openFile->close();
    }

    void setFileName(const QString& name) override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine) << "File:" << name;
        const ulvoNfsQtAdapter::Name normalized = ulvoNfsQtAdapter::normalize(name);
        m_normalizedName = normalized.normalized;
        m_pathComponents = normalized.components;
        m_remoteUrl = normalized.url;
        qCDebug(log_ulvo_nfs_qt_fileengine) << "QtNfs::setFileName url:" << m_remoteUrl << ", path:" << m_normalizedName
                                            << ", pathcomponents:" << m_pathComponents.size();
        {
            const std::lock_guard<std::mutex> lock(m_directoryMutex);
            m_cachedDirectory.reset();
        }
        if (m_openFile) {
            m_openFile->close();
            m_openFile.reset();
        }
        const std::lock_guard<std::mutex> lock(m_infoMutex);
        m_cachedInfo.reset();
    }

    bool open(QIODevice::OpenMode mode) override
    {
        if (!m_fileFactory)
            return false;
        const ulvo::refptr<ulvoFile> file = m_fileFactory->createFile(m_normalizedName.toStdString(), false);
        if (!file)
            return false;
        ulvoFile::OpenMode fileMode = 0;
        if (mode & QIODevice::ReadOnly)
            fileMode |= ulvoFile::in;
        if (mode & QIODevice::WriteOnly)
            fileMode |= ulvoFile::out;
        if (mode & QIODevice::Append)
            fileMode |= ulvoFile::ate;
        if (mode & QIODevice::Truncate)
            fileMode |= ulvoFile::trunc;
        if (!(mode & QIODevice::Text))
            fileMode |= ulvoFile::binary;
        if (!file->open(fileMode)) {
            qCWarning(log_ulvo_nfs_qt_fileengine) << "Failed opening file" << m_normalizedName;
            return false;
        }
        m_openFile = file;
        return true;
    }

    bool close() override
    {
        if (!m_openFile)
            return false;
        m_openFile->close();
        return true;
    }
    bool flush() override { return m_openFile && m_openFile->sync() == 0; }
    qint64 size() const override
    {
        if (m_openFile)
            return m_openFile->length();
        const ulvo::refptr<ulvoNfsInfo> info = getInfo();
        return info ? info->info().size : -1;
    }
    qint64 pos() const override { return m_openFile ? m_openFile->position() : -1; }
    bool seek(qint64 offset) override { return m_openFile && m_openFile->seek(offset); }
    qint64 read(char* data, qint64 maxlen) override { return m_openFile ? m_openFile->read(data, maxlen) : 0; }
    qint64 write(const char* data, qint64 len) override { return m_openFile ? m_openFile->write(data, len) : 0; }
    qint64 readLine(char*, qint64) override { return 0; }
    bool isSequential() const override { return false; }
    bool caseSensitive() const override { return true; }
    bool isRelativePath() const override { return false; }
    bool copy(const QString&) override { return false; }
    bool extension(Extension, const ExtensionOption*, ExtensionReturn*) override { return false; }
    bool supportsExtension(Extension kind) const override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine)
            << "virtual bool ulvoNfsQtFileEngine::supportsExtension(QAbstractFileEngine::Extension) const" << kind;
        return false;
    }
    int handle() const override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine) << "virtual int ulvoNfsQtFileEngine::handle() const";
        return 0;
    }

    // Nothing that changes the peer's tree goes out.
    bool remove() override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine) << "virtual bool ulvoNfsQtFileEngine::remove()" << m_normalizedName;
        return false;
    }
    bool rename(const QString& newName) override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine) << "virtual bool ulvoNfsQtFileEngine::rename(const QString &)" << newName;
        return false;
    }
    bool link(const QString& newName) override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine) << "virtual bool ulvoNfsQtFileEngine::link(const QString &)" << newName;
        return false;
    }
    bool mkdir(const QString& dirName, bool createParents) const override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine)
            << "virtual bool ulvoNfsQtFileEngine::mkdir(const QString &, bool) const" << dirName << createParents;
        return false;
    }
    bool rmdir(const QString& dirName, bool recurse) const override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine)
            << "virtual bool ulvoNfsQtFileEngine::rmdir(const QString &, bool) const" << dirName << recurse;
        return false;
    }
    bool setPermissions(uint perms) override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine) << "virtual bool ulvoNfsQtFileEngine::setPermissions(uint)" << perms;
        return false;
    }
    bool setSize(qint64 size) override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine) << "virtual bool ulvoNfsQtFileEngine::setSize(qint64)" << size;
        return false;
    }
    QString owner(FileOwner kind) const override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine)
            << "virtual QString ulvoNfsQtFileEngine::owner(QAbstractFileEngine::FileOwner) const" << kind;
        return QString();
    }
    uint ownerId(FileOwner kind) const override
    {
        qCDebug(log_ulvo_nfs_qt_fileengine)
            << "virtual uint ulvoNfsQtFileEngine::ownerId(QAbstractFileEngine::FileOwner) const" << kind;
        return 0;
    }

    QStringList entryList(QDir::Filters, const QStringList&) const override { return {}; }

    FileFlags fileFlags(FileFlags) const override
    {
        if (m_normalizedName.isEmpty() || m_pathComponents.size() == 1)
            return ExistsFlag | DirectoryType;
        const ulvo::refptr<ulvoNfsInfo> info = getInfo();
        if (!info)
            return {};
        const ulvoNfsMessages::Message answer = info->info();
        FileFlags flags;
        if (answer.exists)
            flags |= ExistsFlag;
        flags |= answer.isDir ? DirectoryType : FileType;
        return flags;
    }

    QString fileName(FileName kind) const override
    {
        switch (kind) {
        case DefaultName:
        case AbsoluteName:
        case CanonicalName:
            return m_normalizedName;
        case BaseName:
            return m_pathComponents.isEmpty() ? QString() : m_pathComponents.last();
        case PathName:
        case AbsolutePathName:
        case CanonicalPathName: {
            QString path = kDirectoryPrefix;
            for (int i = 0; i + 1 < m_pathComponents.size(); ++i)
                path += m_pathComponents.at(i) + QLatin1Char('/');
            return path;
        }
        default:
            return QString();
        }
    }

    QDateTime fileTime(FileTime kind) const override
    {
        if (m_normalizedName.isEmpty() || m_pathComponents.size() == 1)
            return QDateTime::currentDateTime();
        const ulvo::refptr<ulvoNfsInfo> info = getInfo();
        if (!info)
            return QDateTime();
        const ulvoNfsMessages::Message answer = info->info();
        switch (kind) {
        case AccessTime:
            return answer.atime;
        case BirthTime:
            return answer.ctime;
        case ModificationTime:
            return answer.mtime;
        default:
            return QDateTime();
        }
    }

    Iterator* beginEntryList(QDir::Filters filters, const QStringList& nameFilters) override
    {
        ulvo::refptr<ulvoNfsDirectory> directory = getDirectory();
        if (directory && directory->isUnavailable()) {
            {
                const std::lock_guard<std::mutex> lock(m_directoryMutex);
                m_cachedDirectory.reset();
            }
            directory = getDirectory();
        }
        const char* const signature
            = "virtual QAbstractFileEngine::Iterator *ulvoNfsQtFileEngine::beginEntryList(QDir::Filters, const "
              "QStringList &)";
        if (!directory)
            qCWarning(log_ulvo_nfs_qt_fileengine) << signature << "Couldn't get directory" << m_remoteUrl;
        else if (!directory->waitForData(10000))
            qCWarning(log_ulvo_nfs_qt_fileengine)
                << signature << "Timeout while waiting for directory data for" << m_remoteUrl;
        return new EntryIterator(filters, nameFilters, directory);
    }

private:
    ulvo::refptr<ulvoNfsInfo> getInfo() const
    {
        const std::lock_guard<std::mutex> lock(m_infoMutex);
        if (m_normalizedName.isEmpty() || m_pathComponents.isEmpty()) {
            m_cachedInfo.reset();
            return nullptr;
        }
        const char* const signature = "const ulvo::refptr<ulvoNfsInfo> &ulvoNfsQtFileEngine::getInfo() const";
        if (m_cachedInfo) {
            qCDebug(log_ulvo_nfs_qt_fileengine) << "Requesting info for:" << m_normalizedName;
            if (!m_cachedInfo->waitForInfo(1000)) {
                qCDebug(log_ulvo_nfs_qt_fileengine)
                    << signature << "time out after " << 1000 << "s for file info of" << m_normalizedName;
                m_cachedInfo.reset();
            }
            return m_cachedInfo;
        }
        m_cachedInfo = m_fileService ? m_fileService->getInfo(m_remoteUrl) : nullptr;
        if (!m_cachedInfo) {
            qCDebug(log_ulvo_nfs_qt_fileengine) << signature << "failed to get info for url: " << m_remoteUrl;
        } else if (!m_cachedInfo->waitForInfo(1000)) {
            qCDebug(log_ulvo_nfs_qt_fileengine) << signature << "time out after " << 1000 << "s for file info";
            m_cachedInfo.reset();
        }
        return m_cachedInfo;
    }

    ulvo::refptr<ulvoNfsDirectory> getDirectory()
    {
        const std::lock_guard<std::mutex> lock(m_directoryMutex);
        if (!m_cachedDirectory && m_fileService)
            m_cachedDirectory = m_fileService->getDirectory(m_remoteUrl);
        return m_cachedDirectory;
    }

    const ulvo::refptr<ulvoNfs> m_fileService;
    const std::shared_ptr<ulvoNfsFileFactory> m_fileFactory;
    ulvo::refptr<ulvoFile> m_openFile;
    QString m_normalizedName;
    QUrl m_remoteUrl;
    QStringList m_pathComponents;
    mutable std::mutex m_infoMutex; // over m_cachedInfo
    mutable ulvo::refptr<ulvoNfsInfo> m_cachedInfo;
    std::mutex m_directoryMutex; // over m_cachedDirectory
    ulvo::refptr<ulvoNfsDirectory> m_cachedDirectory;
};

} // namespace

class ulvoNfsQtAdapter::Handler : public QAbstractFileEngineHandler
{
public:
    Handler(const ulvo::refptr<ulvoNfs>& service, std::shared_ptr<ulvoNfsFileFactory> factory)
        : m_fileService(service)
        , m_fileFactory(std::move(factory))
    {
    }
    QAbstractFileEngine* create(const QString& fileName) const override
    {
        return ulvoNfs::isNetworkPath(fileName) ? new Engine(m_fileFactory, m_fileService, fileName) : nullptr;
    }

private:
    const ulvo::refptr<ulvoNfs> m_fileService;
    const std::shared_ptr<ulvoNfsFileFactory> m_fileFactory;
};

ulvoNfsQtAdapter::ulvoNfsQtAdapter(
    const ulvo::refptr<ulvoNfs>& fileService, std::shared_ptr<ulvoNfsFileFactory> fileFactory)
    : m_handler(std::make_unique<Handler>(fileService, std::move(fileFactory)))
{
}

ulvoNfsQtAdapter::~ulvoNfsQtAdapter() = default;

ulvoNfsQtAdapter::Name ulvoNfsQtAdapter::normalize(const QString& fileName)
{
    Name name;
    name.normalized = fileName;
    const QString urlPrefix = QLatin1String(ulvoNfs::kUrlPrefix);
    if (name.normalized.startsWith(urlPrefix))
        name.normalized.replace(urlPrefix, kDirectoryPrefix);
    name.normalized = QDir::cleanPath(name.normalized);
    if (!name.normalized.startsWith(kDirectoryPrefix))
        name.normalized.append(QLatin1Char('/'));
    name.components = QString(name.normalized).remove(kDirectoryPrefix).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList encoded;
    for (const QString& component : qAsConst(name.components))
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(component)));
    name.url = QUrl(urlPrefix + encoded.join(QLatin1Char('/')), QUrl::TolerantMode);
    return name;
}
