#include "network/nfs/ulvonfs.h"

namespace
{
// Directories are looked up by their URL without a trailing slash, its "."
// and ".." segments resolved (stored paths are outside text).
QString keyOf(const QUrl& url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString();
}

// A peer's root, "net://peer" and "net://peer/" alike.
QString rootKeyOf(const QUrl& url)
{
    QString key = keyOf(url);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

// A "." or ".." left after resolving (or spelt encoded) names no share.
bool hasDotSegment(const QUrl& url)
{
    const QStringList segments
        = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

// The names of a listing that may become path segments, at most
// ulvoNfsDirectory::kMaximumEntries of them.
QStringList validNames(const QStringList& names)
{
    QStringList valid;
    for (const QString& name : names) {
        if (valid.size() >= ulvoNfsDirectory::kMaximumEntries)
            break;
        if (ulvoNfs::isValidEntryName(name))
            valid.append(name);
    }
    return valid;
}
} // namespace

ulvoNfsDirectory::ulvoNfsDirectory(const QUrl& url, std::int64_t fileSizeLimit, bool writable)
    : m_url(url)
    , m_fileSizeLimit(fileSizeLimit)
    , m_writable(writable)
{
}

void ulvoNfsDirectory::setEntries(const QStringList& folders, const QStringList& files)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_folders = validNames(folders);
        m_files = validNames(files);
        m_hasEntries = true;
    }
    m_listed.notify_all();
}

bool ulvoNfsDirectory::waitForData(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_listed.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return m_hasEntries; });
}

QStringList ulvoNfsDirectory::entryList(QDir::Filters filters, bool& ok) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ok = m_hasEntries;
    QStringList names;
    if (filters & QDir::Dirs)
        names += m_folders;
    if (filters & QDir::Files)
        names += m_files;
    return names;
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

bool ulvoNfs::isValidEntryName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.toUtf8().size() > kMaximumNameBytes)
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool ulvoNfs::isCanonicalUuid(const QString& text)
{
    constexpr int kLength = 36;
    if (text.size() != kLength)
        return false;
    for (int i = 0; i < kLength; ++i) {
        const QChar c = text.at(i);
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (dash ? c != QLatin1Char('-') : !hex)
            return false;
    }
    return true;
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

QVector<ulvo::refptr<ulvoNfsHost>> ulvoNfs::getHosts() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_hosts;
}

void ulvoNfs::addHost(const ulvo::refptr<ulvoNfsHost>& host)
{
    if (!host)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (ulvo::refptr<ulvoNfsHost>& known : m_hosts)
        if (rootKeyOf(known->getRootUrl()) == rootKeyOf(host->getRootUrl())) {
            known = host;
            return;
        }
    m_hosts.append(host);
}

void ulvoNfs::removeHost(const QUrl& rootUrl)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const QString key = rootKeyOf(rootUrl);
    for (int i = m_hosts.size() - 1; i >= 0; --i)
        if (rootKeyOf(m_hosts[i]->getRootUrl()) == key)
            m_hosts.remove(i);
}

void ulvoNfs::mountDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit)
{
    if (!url.isLocalFile())
        return;
    const QString key = keyOf(url);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const auto blocked = m_blocked.find(key); blocked != m_blocked.end()) {
        blocked.value() = true;
        return;
    }
    for (ulvoNfsOffer& offer : m_offers)
        if (keyOf(offer.url) == key) {
            offer = { url, name, sizeLimit };
            return;
        }
    m_offers.append({ url, name, sizeLimit });
}

void ulvoNfs::unmountDirectory(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    const QString key = keyOf(url);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (const auto blocked = m_blocked.find(key); blocked != m_blocked.end())
        blocked.value() = false;
    for (int i = m_offers.size() - 1; i >= 0; --i)
        if (keyOf(m_offers[i].url) == key)
            m_offers.remove(i);
}

void ulvoNfs::blockMountingOfDirectory(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    const QString key = keyOf(url);
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A folder offered now is withdrawn and offered again once allowed.
    bool wasOffered = false;
    for (int i = m_offers.size() - 1; i >= 0; --i)
        if (keyOf(m_offers[i].url) == key) {
            m_offers.remove(i);
            wasOffered = true;
        }
    bool& mountAsked = m_blocked[key];
    mountAsked = mountAsked || wasOffered;
}

void ulvoNfs::allowMountingOfDirectory(const QUrl& url, const QString& name, std::int64_t sizeLimit)
{
    if (!url.isLocalFile())
        return;
    bool mountAsked = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        mountAsked = m_blocked.take(keyOf(url));
    }
    if (mountAsked)
        mountDirectory(url, name, sizeLimit);
}

bool ulvoNfs::isMountingBlocked(const QUrl& url) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocked.contains(keyOf(url));
}

QVector<ulvoNfsOffer> ulvoNfs::offeredDirectories() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_offers;
}
