#pragma once
// What the device list asks of the network file service to list the drives
// other players share (embedded configurations), and the scan over it. The
// service's calls block (each waits up to a given time for the peer), so a
// scan runs on a pool thread; NfsNetworkShares is the service's form.

#include "ulvo/refcounted.h"

#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <mutex>

class ulvoNfs;
class ulvoNfsDirectory;

class NetworkShares
{
public:
    struct Host {
        QString rootUrl; // "net://..." without a trailing "/"
        QString name; // the player's display name
    };
    enum class Answer { Missing, TimedOut, Ready };

    virtual ~NetworkShares() = default;
    // The known players; callable from a pool thread.
    virtual QVector<Host> hosts() const = 0;
    // The share folders of the player's root directory.
    virtual Answer shares(const QString& rootUrl, int waitMs, QStringList& names) = 0;
    // Whether the share may be written.
    virtual Answer share(const QString& shareUrl, int waitMs, bool& writable) = 0;

    // What the shares report between scans, from any thread.
    struct Watch {
        // A watched player's root directory changed: its shares may differ.
        std::function<void()> changed;
        // A share a scan reached became unavailable.
        std::function<void(const QString& shareUrl)> unavailable;
    };
    // Set before the first scan; none by default.
    virtual void setWatch(Watch watch) { (void)watch; }
    // After each scan: the players' root directories it reached (answered or
    // silent) are watched for changes, the others no longer.
    virtual void watchHosts(const QStringList& rootUrls) { (void)rootUrls; }
};

// The network file service's directories as NetworkShares.
class NfsNetworkShares : public NetworkShares
{
public:
    explicit NfsNetworkShares(const ulvo::refptr<ulvoNfs>& nfs);
    ~NfsNetworkShares() override;
    NfsNetworkShares(const NfsNetworkShares&) = delete;
    NfsNetworkShares& operator=(const NfsNetworkShares&) = delete;
    QVector<Host> hosts() const override;
    Answer shares(const QString& rootUrl, int waitMs, QStringList& names) override;
    Answer share(const QString& shareUrl, int waitMs, bool& writable) override;
    void setWatch(Watch watch) override;
    void watchHosts(const QStringList& rootUrls) override;

private:
    struct Watched {
        ulvo::refptr<ulvoNfsDirectory> directory;
        QMetaObject::Connection connection;
    };
    void watchShare(const QString& shareUrl, const ulvo::refptr<ulvoNfsDirectory>& directory);

    const ulvo::weakptr<ulvoNfs> m_nfs;
    // Never held while a directory is called.
    std::mutex m_watchMutex;
    Watch m_watch;
    // The root directories of the last scan, before watchHosts takes them.
    QMap<QString, ulvo::refptr<ulvoNfsDirectory>> m_reached;
    QMap<QString, Watched> m_hosts;
    // The watched shares, shared with their handlers (which may run while
    // this object goes).
    struct ShareWatches {
        std::mutex mutex;
        QMap<QString, Watched> shares;
    };
    const std::shared_ptr<ShareWatches> m_shareWatches = std::make_shared<ShareWatches>();
};

namespace NetworkScan
{

inline constexpr int kWaitMs = 1000;

struct Drive {
    QString name;
    bool readOnly = false;
};
struct HostDrives {
    NetworkShares::Host host;
    QVector<Drive> drives;
};
struct Result {
    QVector<HostDrives> hosts;
    // A player or share did not answer in time: scan again in 1000 ms.
    bool retry = false;
};

// Whether a peer's share name may be joined into a path: not empty, no "/",
// no NUL, not "." or "..".
bool isSafeShareName(const QString& name);
// One scan: each player waited for at most kWaitMs, each share too. A player
// without a root directory is left out with a warning; one that times out is
// left out, warned about and scanned again; a share that times out is listed
// writable-unknown (not read-only) and scanned again; an unsafe share name
// is left out with a warning.
Result scan(NetworkShares& shares);

} // namespace NetworkScan
