// Two instances on two hosts (network namespaces the test creates), each a
// netpeer with the file service: B's drive model holds two migrated drives
// and one that is not; A lists B's shares, finds exactly the two migrated
// drives under their names, and reads a file of one of them back whole.
#include "peerprocess.h"

#include "testsupport/tempfolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;

TEST(FileTransferPeers, AListsBsMigratedDrivesOnlyAndReadsAFileOfOne)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two hosts run in network namespaces, which only root can create";
    NamespacePair spaces;
    ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);
    constexpr quint16 kPort = 45400;

    // Drives below "drives": USB and SD hold a library, Old does not.
    const testsupport::TempFolder folder;
    QDir base(folder.path());
    for (const char* library : { "drives/USB/Korvel Library", "drives/SD/Korvel Library", "drives/Old/Music" })
        ASSERT_TRUE(base.mkpath(QString::fromUtf8(library)));
    QByteArray content(300000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + i / 1024);
    const QString track = folder.write(QStringLiteral("drives/USB/Music/track.wav"), content);

    const QStringList service { "--exchange", "--services", "FileTransfer", "--nfs-name" };
    Peer b(spaces.second, kPort, service + QStringList { "B", "--drive-model", folder.file("drives") });
    Peer a(spaces.first, kPort, service + QStringList { "A" });
    const auto startedA = a.waitFor("started");
    const auto startedB = b.waitFor("started", QString(), std::chrono::seconds(30));
    ASSERT_TRUE(startedA && startedB) << "netpeer did not start";
    ASSERT_TRUE(a.waitFor("nfsname", startedB->uuid, std::chrono::seconds(20))) << a.transcript();
    EXPECT_TRUE(b.waitFor([&](const Peer::Event& e) {
        return e.what == "log" && e.uuid == "ulvo.vantor.controller.filetransfer"
            && e.rest.contains("Attempt to register unmigrated device:") && e.rest.contains("/drives/Old");
    })) << b.transcript();

    const QString root = QStringLiteral("net://") + startedB->uuid.mid(1, 36);
    a.command("nfs-ls " + root);
    const auto listed = a.waitFor([&](const Peer::Event& e) { return e.what == "listed" && e.uuid == root; });
    ASSERT_TRUE(listed) << a.transcript();
    QStringList names;
    for (const Peer::Event& e : a.events)
        if (e.what == "entry" && e.uuid == root && e.ms <= listed->ms)
            names.append(e.rest);
    names.sort();
    EXPECT_EQ(names, QStringList({ "SD/", "USB/" })) << a.transcript();

    const QString copy = folder.file(QStringLiteral("copy.wav"));
    a.command("nfs-cat " + root + "/USB/Music/track.wav " + copy);
    const auto read = a.waitFor([&](const Peer::Event& e) { return e.what == "cat"; }, std::chrono::seconds(60));
    ASSERT_TRUE(read) << a.transcript();
    EXPECT_TRUE(read->rest.startsWith(QStringLiteral("300000 "))) << qPrintable(read->rest);
    EXPECT_TRUE(networktest::run(QStringLiteral("cmp"), { track, copy }).isEmpty()) << "the copy equals the file";

    // The unmigrated drive is not reachable by name either.
    a.command("nfs-stat " + root + "/Old/Music");
    const auto old = a.waitFor([&](const Peer::Event& e) {
        return (e.what == "info" || e.what == "unavailable") && e.uuid.endsWith(QLatin1String("/Old/Music"));
    });
    ASSERT_TRUE(old) << a.transcript();
    EXPECT_TRUE(old->what == "unavailable" || old->rest.contains("\"exists\":false")) << qPrintable(old->rest);

    a.command("quit");
    b.command("quit");
    EXPECT_TRUE(a.waitForExit());
    EXPECT_TRUE(b.waitForExit());
}

} // namespace
