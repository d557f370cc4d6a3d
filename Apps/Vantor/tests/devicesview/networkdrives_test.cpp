// The players' shared drives in the device list, over a stand-in of the
// network file service whose answers and delays the test sets.

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/networkshares.h"

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfshost.h"
#include "network/nfs/ulvonfsobject.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

class PlayerShares : public NetworkShares
{
public:
    QVector<Host> hosts() const override
    {
        scanning = true;
        std::this_thread::sleep_for(delay.load());
        const std::lock_guard<std::mutex> lock(mutex);
        scanTimes.push_back(clock.elapsed());
        return players;
    }
    Answer shares(const QString& rootUrl, int, QStringList& names) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!folders.contains(rootUrl))
            return Answer::Missing;
        names = folders.value(rootUrl);
        return Answer::Ready;
    }
    Answer share(const QString& shareUrl, int, bool& writable) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (silentOnce.remove(shareUrl))
            return Answer::TimedOut;
        writable = !readOnly.contains(shareUrl);
        return Answer::Ready;
    }
    // The watches are the model's; a player "changes" or a share goes
    // through them as the network service would report it.
    void setWatch(Watch given) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        watch = std::move(given);
    }
    void watchHosts(const QStringList& rootUrls) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        watched = rootUrls;
    }

    mutable std::mutex mutex;
    QVector<Host> players;
    QMap<QString, QStringList> folders;
    QSet<QString> readOnly;
    QSet<QString> silentOnce;
    mutable std::vector<qint64> scanTimes;
    Watch watch;
    QStringList watched;
    std::atomic<std::chrono::milliseconds> delay { std::chrono::milliseconds(0) };
    // A scan has asked for the players (and waits out its delay).
    mutable std::atomic<bool> scanning { false };
    QElapsedTimer clock;
};

class NetworkDrivesTest : public ::testing::Test
{
protected:
    NetworkDrivesTest()
    {
        shares->clock.start();
        shares->players = { { "net://peer1", "Player 1" } };
        shares->folders["net://peer1"] = QStringList { "USB", "SD", "..", "", "a/b" };
        model.setNetworkShares(shares);
        DeviceModel::DriveFacts local;
        local.path = "/media/u/LOCAL";
        local.name = "LOCAL";
        (void)model.updateLocalDrives({ local });
    }
    QStringList paths() const { return model.devicePaths(); }
    // Until the scans started so far are applied.
    void settle()
    {
        QThreadPool::globalInstance()->waitForDone(10000);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<PlayerShares> shares = std::make_shared<PlayerShares>();
    DeviceModel model;
};

TEST_F(NetworkDrivesTest, APlayersSharesFollowTheLocalRowsByNameAndUnsafeNamesAreIgnored)
{
    testsupport::LogCapture log;
    QSignalSpy changed(&model, &DeviceModel::networkDrivesChanged);
    QSignalSpy counted(&model, &DeviceModel::numberOfDevicesChanged);
    model.updateNetworkDrives();
    settle();
    EXPECT_EQ(paths(), (QStringList { "/media/u/LOCAL", "net://peer1/SD", "net://peer1/USB" }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(counted.count(), 1);
    const QModelIndex usb = model.index(2);
    EXPECT_EQ(model.data(usb, DeviceModel::TypeRole).toInt(), DeviceModel::kNetworkType);
    EXPECT_EQ(model.data(usb, DeviceModel::IdentifierRole).toString(), "Player 1");
    EXPECT_TRUE(model.data(usb, DeviceModel::IsMigratedRole).toBool());
    EXPECT_FALSE(model.data(usb, DeviceModel::ReadOnlyRole).toBool());
    EXPECT_TRUE(log.contains("a/b"));
    EXPECT_TRUE(log.contains("\"..\""));

    // The same answer again changes nothing; a share gone is removed.
    model.updateNetworkDrives();
    settle();
    EXPECT_EQ(changed.count(), 1);
    {
        const std::lock_guard<std::mutex> lock(shares->mutex);
        shares->folders["net://peer1"] = QStringList { "USB" };
    }
    model.updateNetworkDrives();
    settle();
    EXPECT_EQ(paths(), (QStringList { "/media/u/LOCAL", "net://peer1/USB" }));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(NetworkDrivesTest, ASilentShareIsListedAndScannedOnceMoreASecondLater)
{
    shares->silentOnce.insert("net://peer1/SD");
    shares->readOnly.insert("net://peer1/SD");
    model.updateNetworkDrives();
    settle();
    EXPECT_EQ(paths(), (QStringList { "/media/u/LOCAL", "net://peer1/SD", "net://peer1/USB" }));
    EXPECT_FALSE(model.data(model.index(1), DeviceModel::ReadOnlyRole).toBool()) << "unknown while silent";
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        {
            const std::lock_guard<std::mutex> lock(shares->mutex);
            if (shares->scanTimes.size() >= 2)
                break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    // A second pause shows no third scan.
    QThread::msleep(1300);
    settle();
    const std::lock_guard<std::mutex> lock(shares->mutex);
    ASSERT_EQ(shares->scanTimes.size(), 2u);
    EXPECT_GE(shares->scanTimes[1] - shares->scanTimes[0], 900);
    // Rows already listed are not refreshed.
    EXPECT_FALSE(model.data(model.index(1), DeviceModel::ReadOnlyRole).toBool());
}

TEST_F(NetworkDrivesTest, APlayerWithoutARootDirectoryIsLeftOutWithAWarning)
{
    testsupport::LogCapture log;
    {
        const std::lock_guard<std::mutex> lock(shares->mutex);
        shares->players.append(NetworkShares::Host { "net://peer2", "Player 2" });
    }
    model.updateNetworkDrives();
    settle();
    EXPECT_TRUE(log.contains("unable to get hostDirectory for"));
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(NetworkDrivesTest, AChangedPlayerIsScannedAgainAndAnUnavailableShareIsReported)
{
    {
        const std::lock_guard<std::mutex> lock(shares->mutex);
        shares->players.append(NetworkShares::Host { "net://peer2", "Player 2" });
    }
    model.updateNetworkDrives();
    settle();
    NetworkShares::Watch watch;
    {
        const std::lock_guard<std::mutex> lock(shares->mutex);
        EXPECT_EQ(shares->watched, QStringList { "net://peer1" }) << "a player without a root directory is not watched";
        ASSERT_EQ(shares->scanTimes.size(), 1u);
        shares->folders["net://peer1"] = QStringList { "USB", "SD", "NEW" };
        watch = shares->watch;
    }
    ASSERT_TRUE(watch.changed && watch.unavailable);
    // Reported from the service's thread.
    std::thread([&] { watch.changed(); }).join();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return model.rowOf("net://peer1/NEW") >= 0; }));
    settle();
    {
        const std::lock_guard<std::mutex> lock(shares->mutex);
        EXPECT_EQ(shares->scanTimes.size(), 2u) << "one scan per change";
    }
    QSignalSpy unavailable(&model, &DeviceModel::networkDeviceUnavailable);
    std::thread([&] { watch.unavailable("net://peer1/SD"); }).join();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return unavailable.count() == 1; }));
    EXPECT_EQ(unavailable.at(0).at(0).toString(), QStringLiteral("net://peer1/SD"));
    EXPECT_GE(model.rowOf("net://peer1/SD"), 0) << "the row stays until a scan no longer lists it";
}

// The network service's own directories, handed to it as a player's would be.
TEST(NfsNetworkSharesWatch, AScannedPlayersChangesAndItsSharesLeavingAreReportedOnce)
{
    const ulvo::refptr<ulvoNfs> nfs(new ulvoNfs);
    nfs->addHost(ulvo::refptr<ulvoNfsHost>(new ulvoNfsHost(QUrl(QStringLiteral("net://aa-1")))));
    const ulvo::refptr<ulvoNfsDirectory> root(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://aa-1")), std::numeric_limits<std::int64_t>::max()));
    root->setEntries({ QStringLiteral("USB") }, {});
    nfs->addDirectory(root);
    const ulvo::refptr<ulvoNfsDirectory> usb(
        new ulvoNfsDirectory(QUrl(QStringLiteral("net://aa-1/USB")), std::numeric_limits<std::int64_t>::max()));
    usb->setEntries({}, {});
    nfs->addDirectory(usb);

    NfsNetworkShares shares(nfs);
    std::atomic<int> changes { 0 };
    QStringList gone;
    std::mutex goneMutex;
    NetworkShares::Watch watch;
    watch.changed = [&] { ++changes; };
    watch.unavailable = [&](const QString& url) {
        const std::lock_guard<std::mutex> lock(goneMutex);
        gone.append(url);
    };
    shares.setWatch(watch);
    const NetworkScan::Result result = NetworkScan::scan(shares);
    ASSERT_EQ(result.hosts.size(), 1);
    ASSERT_EQ(result.hosts[0].drives.size(), 1);
    // A second scan keeps one watch per directory.
    (void)NetworkScan::scan(shares);

    emit root->changed();
    EXPECT_EQ(changes.load(), 1);
    usb->setIsUnavailable();
    usb->setIsUnavailable();
    const std::lock_guard<std::mutex> lock(goneMutex);
    EXPECT_EQ(gone, QStringList { QStringLiteral("net://aa-1/USB") });
}

TEST(NetworkDrivesLifetime, AWatchReportAfterTheModelIsGoneTouchesNothing)
{
    const auto shares = std::make_shared<PlayerShares>();
    {
        DeviceModel model;
        model.setNetworkShares(shares);
    }
    const std::lock_guard<std::mutex> lock(shares->mutex);
    ASSERT_TRUE(shares->watch.changed);
    shares->watch.changed();
    shares->watch.unavailable("net://peer1/USB");
    QCoreApplication::processEvents();
    EXPECT_TRUE(shares->scanTimes.empty());
}

TEST_F(NetworkDrivesTest, ARenamedPlayerRenamesItsOwnRowsOnly)
{
    {
        const std::lock_guard<std::mutex> lock(shares->mutex);
        shares->players.append(NetworkShares::Host { "net://peer10", "Player 10" });
        shares->folders["net://peer10"] = QStringList { "X" };
    }
    model.updateNetworkDrives();
    settle();
    ASSERT_EQ(model.rowCount(), 4);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.onHostNameChanged("net://peer1", "Booth");
    EXPECT_EQ(changes.count(), 2) << "the two shares of peer1, not peer10's";
    EXPECT_EQ(model.data(model.index(model.rowOf("net://peer1/USB")), DeviceModel::IdentifierRole).toString(), "Booth");
    EXPECT_EQ(
        model.data(model.index(model.rowOf("net://peer10/X")), DeviceModel::IdentifierRole).toString(), "Player 10");
    model.onHostNameChanged("net://peer1", "Booth");
    EXPECT_EQ(changes.count(), 2) << "an unchanged name reports nothing";
}

TEST(NetworkDrivesLifetime, AModelGoneDuringAScanIsNotTouched)
{
    const auto shares = std::make_shared<PlayerShares>();
    shares->clock.start();
    shares->players = { { "net://peer1", "Player 1" } };
    shares->folders["net://peer1"] = QStringList { "USB" };
    shares->delay = std::chrono::milliseconds(300);
    {
        DeviceModel model;
        model.setNetworkShares(shares);
        model.updateNetworkDrives();
        QElapsedTimer waited;
        waited.start();
        while (!shares->scanning && waited.elapsed() < 10000)
            QThread::msleep(1);
        ASSERT_TRUE(shares->scanning) << "the scan never started";
    }
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
    const std::lock_guard<std::mutex> lock(shares->mutex);
    EXPECT_EQ(shares->scanTimes.size(), 1u);
}

} // namespace
