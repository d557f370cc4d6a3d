#include "network/nfs/ulvonfsfilefactory.h"

#include "network/nfs/ulvonfsfileadapter.h"
#include "network/nfs/ulvonfsnotifyingfile.h"
#include "network/nfs/ulvonfsobject.h"

ulvoNfsFileFactory::ulvoNfsFileFactory(bool withCache)
    : ulvoFileFactory(withCache)
{
}

ulvoNfsFileFactory::~ulvoNfsFileFactory()
{
    const std::lock_guard<std::mutex> lock(m_serviceMutex);
    m_fileService.reset();
}

void ulvoNfsFileFactory::setNfs(const ulvo::refptr<ulvoNfs>& fileService)
{
    const std::lock_guard<std::mutex> lock(m_serviceMutex);
    m_fileService = fileService;
}

ulvo::refptr<ulvoNfs> ulvoNfsFileFactory::nfs() const
{
    const std::lock_guard<std::mutex> lock(m_serviceMutex);
    return m_fileService;
}

QUrl ulvoNfsFileFactory::networkUrl(const std::string& path)
{
    QString text = QString::fromStdString(path);
    const QString directoryPrefix = QLatin1String(ulvoNfs::kDirectoryPrefix);
    if (text.startsWith(directoryPrefix))
        text.replace(directoryPrefix, QLatin1String(ulvoNfs::kUrlPrefix));
    if (!text.startsWith(QLatin1String(ulvoNfs::kUrlPrefix)))
        return {};
    return QUrl(QString::fromLatin1(QUrl::toPercentEncoding(text, "/:")), QUrl::TolerantMode);
}

ulvo::refptr<ulvoFile> ulvoNfsFileFactory::createFile(const std::string& path, bool cache)
{
    const ulvo::refptr<ulvoNfs> service = nfs();
    if (!service)
        return ulvoFileFactory::createFile(path, cache);
    const QUrl url = networkUrl(path);
    if (url.isEmpty()) {
        const ulvo::refptr<ulvoFile> local = ulvoFileFactory::createFile(path, cache);
        return ulvo::refptr<ulvoFile>(new ulvoStdFileWitNfsNotification(local, service, false));
    }
    const ulvo::refptr<ulvoNfsFile> remote = service->getFile(url, cache);
    if (!remote)
        return nullptr;
    const ulvo::refptr<ulvoFile> adapter(new ulvoNfsFileAdapter(remote));
    // With caching, a background reader fills the page cache once.
    return cache ? cacheFile(adapter, true) : adapter;
}

bool ulvoNfsFileFactory::checkAccess(const std::string& path, ulvoFile::Access access)
{
    const ulvo::refptr<ulvoNfs> service = nfs();
    if (!service || !ulvoNfs::isNetworkPath(path.c_str()))
        return ulvoFileFactory::checkAccess(path, access);
    switch (access) {
    case ulvoFile::READ:
    case ulvoFile::READ_WRITE: {
        const ulvo::refptr<ulvoFile> file = createFile(path, false);
        if (!file || !file->open(access == ulvoFile::READ ? ulvoFile::in : ulvoFile::in | ulvoFile::out))
            return false;
        file->close();
        return true;
    }
    case ulvoFile::EXISTS: {
        const ulvo::refptr<ulvoNfsInfo> info = service->getInfo(networkUrl(path));
        return info && info->waitForInfo(kInfoWaitMs) && info->info().exists;
    }
    }
    return false;
}
