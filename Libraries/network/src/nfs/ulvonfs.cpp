#include "network/nfs/ulvonfs.h"

namespace
{
// Directories are looked up by their URL without a trailing slash, its "."
// and ".." segments resolved (stored paths are outside text).
QString keyOf(const QUrl& url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString();
}

// A "." or ".." left after resolving (or spelt encoded) names no share.
bool hasDotSegment(const QUrl& url)
{
    const QStringList segments
        = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}
} // namespace

ulvoNfsDirectory::ulvoNfsDirectory(const QUrl& url, std::int64_t fileSizeLimit, bool writable)
    : m_url(url)
    , m_fileSizeLimit(fileSizeLimit)
    , m_writable(writable)
{
}

ulvoNfsInfo::ulvoNfsInfo(const QUrl& url)
    : m_url(url)
{
}

void ulvoNfsInfo::answer(bool exists, bool writable)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hasAnswer)
            return;
        m_hasAnswer = true;
        m_exists = exists;
        m_writable = writable;
    }
    m_answered.notify_all();
}

bool ulvoNfsInfo::waitForInfo(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_answered.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return m_hasAnswer; });
}

bool ulvoNfsInfo::exists() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_exists;
}

bool ulvoNfsInfo::isWritable() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_writable;
}

bool ulvoNfs::isNetworkPath(const QString& path)
{
    return path.startsWith(QLatin1String(kUrlPrefix)) || path.startsWith(QLatin1String(kDirectoryPrefix));
}

QString ulvoNfs::normalizePath(const QString& path)
{
    if (!path.startsWith(QLatin1String(kDirectoryPrefix)))
        return path;
    return QLatin1String(kUrlPrefix) + path.mid(static_cast<int>(sizeof(kDirectoryPrefix) - 1));
}

ulvo::refptr<ulvoNfsInfo> ulvoNfs::getInfo(const QUrl& url)
{
    if (url.scheme() != QLatin1String("net") || url.host().isEmpty())
        return {};
    const QString key = keyOf(url);
    const ulvo::refptr<ulvoNfsInfo> info(new ulvoNfsInfo(url));
    if (hasDotSegment(url)) {
        info->answer(true, false);
        return info;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_directories.cbegin(); it != m_directories.cend(); ++it)
        if (key == it.key() || key.startsWith(it.key() + QLatin1Char('/'))) {
            info->answer(true, it.value()->isWritable());
            return info;
        }
    if (const ulvo::refptr<ulvoNfsInfo> waiting = m_pendingInfos.value(key))
        return waiting;
    if (m_pendingInfos.size() >= kMaximumPendingInfos)
        m_pendingInfos.erase(m_pendingInfos.begin());
    m_pendingInfos.insert(key, info);
    return info;
}

void ulvoNfs::answerInfo(const QUrl& url, bool exists, bool writable)
{
    ulvo::refptr<ulvoNfsInfo> info;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        info = m_pendingInfos.take(keyOf(url));
    }
    if (info)
        info->answer(exists, writable);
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
