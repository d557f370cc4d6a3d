// The client's networked player features with file transfer on, over a real
// exchange in a network namespace of the test's own: the connect node, the
// file-transfer node sharing the local migrated drives of the devices view,
// and on embedded units the observer of the peers' versions.

#include "client/clienttestsupport.h"

#include "exchange/exchangetestsupport.h"

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "network/player/filetransfercontroller.h"
#include "network/player/networkapplicationversionobserver.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using clienttest::ClientRun;
using clienttest::DataHome;

const QList<ulvoNetworkExchange::ServiceInfo> kServices { { "StateMap", false }, { "Broadcast", true },
    { "FileTransfer", true } };

class ClientFileTransfer : public networktest::PrivateNetworkTest
{
protected:
    VantorClientSwitches fileTransferOn() const
    {
        VantorClientSwitches switches;
        switches.fileTransfer = true;
        return switches;
    }

    DataHome home;
};

TEST_F(ClientFileTransfer, TheLocalMigratedDrivesAreSharedAndOnlyThose)
{
    exchangetest::ExchangePeer own(kServices);
    ClientRun run(home, {}, 2, fileTransferOn(), own.network.get());
    EXPECT_TRUE(run.map->findProperty("/Client/KorvelConnect/StartConnectTo"));
    EXPECT_TRUE(run.map->findProperty("/Client/FileTransfer/Transmitting"));
    EXPECT_EQ(run.client->networkApplicationVersionObserver(), nullptr) << "a desktop watches no versions";
    FileTransferController* const transfer = run.client->fileTransferController();
    ASSERT_NE(transfer, nullptr);
    DevicesController* const devices = run.client->librarianController()->devicesControllerPtr();
    ASSERT_NE(devices, nullptr);

    const testsupport::TempFolder drives;
    QDir(drives.path()).mkpath(QStringLiteral("USB"));
    QDir(drives.path()).mkpath(QStringLiteral("Old"));
    DeviceModel::DriveFacts usb;
    usb.path = drives.file(QStringLiteral("USB"));
    usb.name = QStringLiteral("USB");
    DeviceModel::DriveFacts old = usb;
    old.path = drives.file(QStringLiteral("Old"));
    old.name = QStringLiteral("Old");
    ASSERT_TRUE(devices->deviceModel()->updateLocalDrives({ usb, old }));
    EXPECT_FALSE(transfer->mountedDrives().contains(QUrl::fromLocalFile(usb.path))) << "not migrated yet";

    // A drive whose library is migrated joins the shares; one that goes leaves them.
    devices->deviceModel()->setIsMigrated(usb.path, true);
    EXPECT_TRUE(transfer->mountedDrives().contains(QUrl::fromLocalFile(usb.path)));
    EXPECT_FALSE(transfer->mountedDrives().contains(QUrl::fromLocalFile(old.path)));
    ASSERT_TRUE(devices->deviceModel()->updateLocalDrives({ old }));
    EXPECT_FALSE(transfer->mountedDrives().contains(QUrl::fromLocalFile(usb.path)));
    run.end();
}

TEST_F(ClientFileTransfer, AnEmbeddedUnitReportsPlayersOfAnotherVersion)
{
    exchangetest::ExchangePeer own(kServices);
    ClientRun run(home, { { "Player", "True" }, { "NumberOfDecks", "2" } }, 2, fileTransferOn(), own.network.get());
    NetworkApplicationVersionObserver* const observer = run.client->networkApplicationVersionObserver();
    ASSERT_NE(observer, nullptr);
    QSignalSpy reports(observer, &NetworkApplicationVersionObserver::hostWithNewerApplicationVersionFound);

    // A player of another version appears on the network.
    const ulvo::refptr<ulvoDiscoverer::AbstractDiscoverer> discoverer = ulvoDiscoverer::create(
        true, QStringLiteral("Trelmark"), QStringLiteral("Booth"), QStringLiteral("9.1"), QStringLiteral("KP21"));
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> player = ulvoNetworkExchange::create(discoverer, kServices);
    player->init();
    EXPECT_TRUE(networktest::waitWithEvents([&] { return reports.count() > 0; }, std::chrono::seconds(30)));
    ulvoNetworkExchange::waitForClose(player, 10);
    discoverer->stop();
    run.end();
}

} // namespace
