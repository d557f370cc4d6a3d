#pragma once
// The network file service: the folders that peers on the local network
// share, reached through "net://" URLs. Peers announce their directories to
// the service; until one has, getDirectory knows none.

#include "ulvo/refcounted.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <mutex>

// A folder a peer shares, with the limits of the volume it lies on.
class ulvoNfsDirectory : public ulvo::refcounted
{
public:
    // A volume whose files may not reach 4 GiB.
    static constexpr std::int64_t kFat32FileSizeLimit = 0xFFFFFFFFLL;

    ulvoNfsDirectory(const QUrl& url, std::int64_t fileSizeLimit);

    const QUrl& url() const { return m_url; }
    // The largest file the volume takes, in bytes.
    std::int64_t fileSizeLimit() const { return m_fileSizeLimit; }

private:
    const QUrl m_url;
    const std::int64_t m_fileSizeLimit;
};

class ulvoNfs : public ulvo::refcounted
{
public:
    // How the paths of files on peers begin.
    static constexpr char kUrlPrefix[] = "net://";
    // How those paths begin once stored in a library.
    static constexpr char kDirectoryPrefix[] = "/net:/";

    // Whether the path names a file of a peer (either form).
    static bool isNetworkPath(const QString& path);

    // The directory object of a network URL; empty when no peer shares it.
    ulvo::refptr<ulvoNfsDirectory> getDirectory(const QUrl& url) const;
    // A peer's shared folder becomes known (replacing one of the same URL).
    void addDirectory(const ulvo::refptr<ulvoNfsDirectory>& directory);
    void removeDirectory(const QUrl& url);

private:
    mutable std::mutex m_mutex;
    QHash<QString, ulvo::refptr<ulvoNfsDirectory>> m_directories;
};
