// Two instances on two hosts (network namespaces the test creates), each a
// netpeer with the file service: A reads a 20 MB file B shares and reads it
// again from its cache, and asks B, raw, to open a file that is not there.
#include "peerprocess.h"

#include "testsupport/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;

TEST(NfsFilesPeers, AReadsBsFileWholeAndThenFromItsCache)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two hosts run in network namespaces, which only root can create";
    NamespacePair spaces;
    ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);
    constexpr quint16 kPort = 45300;

    const testsupport::TempFolder folder;
    QDir(folder.path()).mkpath(QStringLiteral("Stick"));
    const QString source = folder.file(QStringLiteral("Stick/track.wav"));
    ASSERT_TRUE(networktest::run(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("head -c 20971520 /dev/urandom > '%1'").arg(source) })
                    .isEmpty());

    const QStringList service { "--exchange", "--services", "FileTransfer", "--nfs-name" };
    Peer b(spaces.second, kPort, service + QStringList { "B", "--share", folder.file("Stick") + ":Stick" });
    Peer a(spaces.first, kPort, service + QStringList { "A" });
    const auto startedA = a.waitFor("started");
    const auto startedB = b.waitFor("started");
    ASSERT_TRUE(startedA && startedB);
    ASSERT_TRUE(a.waitFor("nfsname", startedB->uuid, std::chrono::seconds(20))) << a.transcript();
    const QString url = QStringLiteral("net://") + startedB->uuid.mid(1, 36) + QStringLiteral("/Stick/track.wav");

    const QString copy = folder.file(QStringLiteral("copy.wav"));
    a.command("nfs-cat " + url + " " + copy);
    const auto first = a.waitFor([&](const Peer::Event& e) { return e.what == "cat"; }, std::chrono::seconds(120));
    ASSERT_TRUE(first) << a.transcript();
    EXPECT_EQ(first->rest, QStringLiteral("20971520 5120")) << "one request a page";
    EXPECT_TRUE(networktest::run(QStringLiteral("cmp"), { source, copy }).isEmpty()) << "the copy equals the source";

    // Again: every page is in A's cache.
    const std::size_t before = a.events.size();
    a.command("nfs-cat " + url + " " + copy);
    const auto second = a.waitFor([&](const Peer::Event& e) { return e.what == "cat" && e.ms > first->ms; });
    ASSERT_TRUE(second) << a.transcript();
    EXPECT_EQ(second->rest, QStringLiteral("20971520 0"));
    EXPECT_GT(a.events.size(), before);
    EXPECT_TRUE(networktest::run(QStringLiteral("cmp"), { source, copy }).isEmpty());

    // A raw request for a file that is not there: refused, and nothing is made.
    // eFileRequest, id 66, "/Stick/new.wav", flags 0.
    const QString path = QStringLiteral("/Stick/new.wav");
    QByteArray request = QByteArray::fromHex("666C7478 00000042 000007D4");
    char length[4];
    qToBigEndian<quint32>(quint32(path.size() * 2), length);
    request.append(length, 4);
    for (const QChar c : path)
        request.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    request.append(QByteArray(4, '\0'));
    a.command("nfs-send " + startedB->uuid + " " + QString::fromLatin1(request.toHex()));
    const auto refused = a.waitFor([&](const Peer::Event& e) {
        return e.what == "nfsmsg" && e.rest.contains("\"objectId\":66") && e.rest.contains("eFileInfo");
    });
    ASSERT_TRUE(refused) << a.transcript();
    EXPECT_TRUE(refused->rest.contains("\"fileFlags\":0")) << qPrintable(refused->rest);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Stick/new.wav"))));

    a.command("quit");
    b.command("quit");
    EXPECT_TRUE(a.waitForExit());
    EXPECT_TRUE(b.waitForExit());
}

} // namespace
