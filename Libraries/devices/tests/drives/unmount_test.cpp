// Every unmount of a known drive ends in one notice, a failure with its
// reason: with no bus, no UDisks2, no device UDisks2 knows, an observer's
// "no", a busy drive, and with two requests whose replies come in the other
// order. UDisks2 is a peer on a bus the test starts.
#include "devices/ulvodevicehotplugger.h"

#include "devices/testing/hotplugrecorder.h"
#include "drives/privatebus.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/pathutils.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

using Hot = ulvoDeviceHotPlugger;
using testsupport::HotPlugRecorder;

class Unmounting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ m_roots.path() });
        QFile table(m_files.file(QStringLiteral("mountinfo")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("40 25 8:33 / " + drive("A").toUtf8() + " rw - vfat /dev/sdz1 rw\n" + "41 25 8:34 / "
            + drive("B").toUtf8() + " rw - exfat /dev/sdz2 rw\n" + "42 25 0:50 / " + drive("Ram").toUtf8()
            + " rw - tmpfs none rw\n");
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QString drive(const char* name) const { return m_roots.path() + "/" + QString::fromLatin1(name); }
    Hot::Options options(const QString& bus) const
    {
        Hot::Options options;
        options.watchSystem = false;
        options.mountInfoPath = m_files.file(QStringLiteral("mountinfo"));
        options.udevDataPath = m_files.path();
        options.byLabelPath = m_files.file(QStringLiteral("by-label"));
        options.busAddress = bus;
        options.busTimeout = std::chrono::milliseconds(2000);
        return options;
    }
    // Unmounts `root` and answers how long until it failed (-1: it did not),
    // and why in `reason`.
    static qint64 failsWithin(Hot& plugger, const QString& root, QString* reason = nullptr)
    {
        HotPlugRecorder observer;
        plugger.addObserver(&observer);
        QElapsedTimer clock;
        clock.start();
        qint64 elapsed = -1;
        if (plugger.unmount(root)
            && testsupport::waitUntil([&]() { return !observer.events().isEmpty(); }, std::chrono::seconds(10))
            && observer.events() == QStringList { "failed " + root })
            elapsed = clock.elapsed();
        plugger.removeObserver(&observer);
        if (reason)
            *reason = observer.reasons().value(0);
        return elapsed;
    }

    testsupport::TempFolder m_roots;
    testsupport::TempFolder m_files;
};

TEST_F(Unmounting, WithoutABusItFailsAtOnce)
{
    Hot plugger(options("unix:path=" + m_files.file(QStringLiteral("no-bus"))));
    plugger.rescan();
    testsupport::LogCapture log;
    QString reason;
    const qint64 elapsed = failsWithin(plugger, drive("A"), &reason);
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 1000);
    EXPECT_EQ(reason, "The system's disk service (UDisks2) cannot be reached: there is no D-Bus system bus.");
    EXPECT_TRUE(log.contains("Failed to unmount device (" + drive("A") + "): " + reason))
        << log.captured().join('\n').toStdString();
    EXPECT_TRUE(plugger.drivePaths().contains(drive("A")));
}

TEST_F(Unmounting, WithoutUDisks2OrItsObjectOrADiskItFails)
{
    drivestest::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "needs dbus-daemon to start a bus of the test's own";
    {
        Hot plugger(options(bus.address()));
        plugger.rescan();
        QString reason;
        const qint64 elapsed = failsWithin(plugger, drive("A"), &reason);
        EXPECT_GE(elapsed, 0) << "no UDisks2 on the bus";
        EXPECT_LT(elapsed, 1000);
        // The bus's own words.
        EXPECT_TRUE(reason.contains("org.freedesktop.UDisks2")) << reason.toStdString();
    }
    drivestest::UDisks2Peer udisks(bus.address(), { QStringLiteral("/dev/sdz2") });
    ASSERT_TRUE(udisks.isRegistered());
    Hot plugger(options(bus.address()));
    plugger.rescan();
    QString reason;
    qint64 elapsed = failsWithin(plugger, drive("A"), &reason);
    EXPECT_GE(elapsed, 0) << "UDisks2 has no object for the device";
    EXPECT_LT(elapsed, 1000);
    EXPECT_EQ(reason, "The system's disk service (UDisks2) does not know /dev/sdz1.");
    elapsed = failsWithin(plugger, drive("Ram"), &reason);
    EXPECT_GE(elapsed, 0) << "no disk under the mount";
    EXPECT_LT(elapsed, 1000);
    EXPECT_EQ(reason, "It is no disk the system can unmount (none).");
    EXPECT_EQ(plugger.drivePaths().size(), 3);
}

// Replies are matched to their own request, not to the oldest one.
TEST_F(Unmounting, EachReplyEndsItsOwnRequest)
{
    drivestest::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "needs dbus-daemon to start a bus of the test's own";
    drivestest::UDisks2Peer udisks(bus.address(), { QStringLiteral("/dev/sdz1"), QStringLiteral("/dev/sdz2") });
    ASSERT_TRUE(udisks.isRegistered());
    Hot plugger(options(bus.address()));
    plugger.rescan();
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    ASSERT_TRUE(plugger.unmount(drive("A")));
    ASSERT_TRUE(plugger.unmount(drive("B")));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return udisks.heldUnmounts().size() == 2; }));
    // Each request asks for its device first, so the two may reach UDisks2 in either order.
    QStringList held = udisks.heldUnmounts();
    held.sort();
    EXPECT_EQ(held,
        (QStringList { udisks.objectOf(QStringLiteral("/dev/sdz1")), udisks.objectOf(QStringLiteral("/dev/sdz2")) }));
    ASSERT_TRUE(udisks.answer(udisks.objectOf(QStringLiteral("/dev/sdz2")), true));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("7 " + drive("B")); }));
    ASSERT_TRUE(udisks.answer(udisks.objectOf(QStringLiteral("/dev/sdz1")), false));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("failed " + drive("A")); }));
    EXPECT_EQ(observer.events(), (QStringList { "7 " + drive("B"), "failed " + drive("A") }));
    // UDisks2's own words for a busy drive.
    EXPECT_EQ(observer.reasons(), QStringList { "Target is busy" });
    EXPECT_EQ(plugger.drivePaths(), (QStringList { drive("A"), drive("Ram") }));
    plugger.removeObserver(&observer);
}

// A plugger that goes while its requests are still out lets them go
// before its bus connection, round after round (Qt's bus thread frees what
// is left of a connection let go; a request released after that was a
// read of freed memory, and now and then a broken heap at the program's
// end).
TEST_F(Unmounting, APluggerGoingWithRequestsStillOutLeavesTheHeapWhole)
{
    drivestest::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "needs dbus-daemon to start a bus of the test's own";
    drivestest::UDisks2Peer udisks(bus.address(), { QStringLiteral("/dev/sdz1"), QStringLiteral("/dev/sdz2") });
    ASSERT_TRUE(udisks.isRegistered());
    for (int round = 1; round <= 100; ++round) {
        SCOPED_TRACE(round);
        {
            Hot plugger(options(bus.address()));
            plugger.rescan();
            HotPlugRecorder observer;
            plugger.addObserver(&observer);
            ASSERT_TRUE(plugger.unmount(drive("A")));
            ASSERT_TRUE(plugger.unmount(drive("B")));
            ASSERT_TRUE(testsupport::waitUntil([&]() { return udisks.heldUnmounts().size() == 2; }));
            // B unmounted: the plugger asks after its drive at once and goes
            // as the answer comes; A's request is still out.
            ASSERT_TRUE(udisks.answer(udisks.objectOf(QStringLiteral("/dev/sdz2")), true));
            ASSERT_TRUE(testsupport::waitUntil([&]() { return observer.has("7 " + drive("B")); }));
            plugger.removeObserver(&observer);
        }
        ASSERT_TRUE(udisks.answer(udisks.objectOf(QStringLiteral("/dev/sdz1")), false));
    }
}

// The vote runs before the program's own unmount: a "no" fails the request
// and keeps the drive, and the others are still asked.
TEST_F(Unmounting, AnObserversNoKeepsTheDrive)
{
    struct Busy : HotPlugRecorder {
        int asked = 0;
        bool notifyDeviceEjectionRequested(const QString&) override
        {
            ++asked;
            return false;
        }
    };
    struct Willing : HotPlugRecorder {
        int asked = 0;
        bool notifyDeviceEjectionRequested(const QString&) override
        {
            ++asked;
            return true;
        }
    };
    Hot plugger(options(QString()));
    ASSERT_TRUE(plugger.addFolderDrive(drive("Folder")));
    Busy busy;
    Willing willing;
    plugger.addObserver(&busy);
    plugger.addObserver(&willing);
    ASSERT_TRUE(plugger.unmount(drive("Folder")));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return willing.has("failed " + drive("Folder")); }));
    EXPECT_EQ(busy.asked, 1);
    EXPECT_EQ(willing.asked, 1);
    EXPECT_EQ(willing.reasons(), QStringList { "It is still in use in this program." });
    EXPECT_EQ(plugger.drivePaths(), QStringList { drive("Folder") });
    plugger.removeObserver(&busy);
    ASSERT_TRUE(plugger.unmount(drive("Folder")));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return willing.has("7 " + drive("Folder")); }));
    EXPECT_TRUE(plugger.drivePaths().isEmpty());
    plugger.removeObserver(&willing);
}

} // namespace
