#include "network/nfs/ulvonfs.h"

namespace
{
// Directories are looked up by their URL without a trailing slash.
QString keyOf(const QUrl& url)
{
    return url.adjusted(QUrl::StripTrailingSlash).toString();
}
} // namespace

ulvoNfsDirectory::ulvoNfsDirectory(const QUrl& url, std::int64_t fileSizeLimit)
    : m_url(url)
    , m_fileSizeLimit(fileSizeLimit)
{
}

bool ulvoNfs::isNetworkPath(const QString& path)
{
    return path.startsWith(QLatin1String(kUrlPrefix)) || path.startsWith(QLatin1String(kDirectoryPrefix));
}

ulvo::refptr<ulvoNfsDirectory> ulvoNfs::getDirectory(const QUrl& url) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_directories.value(keyOf(url));
}

void ulvoNfs::addDirectory(const ulvo::refptr<ulvoNfsDirectory>& directory)
{
    if (!directory)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_directories.insert(keyOf(directory->url()), directory);
}

void ulvoNfs::removeDirectory(const QUrl& url)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_directories.remove(keyOf(url));
}
