// Two instances on two hosts (network namespaces the test creates), each a
// netpeer with the file service: B shares a folder, A lists it, asks about
// paths that lead out of it and sends B raw requests. B runs under strace,
// which shows that nothing outside the share is opened or examined.
#include "peerprocess.h"

#include "testsupport/tempfolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;

QStringList fileService(const char* name)
{
    return { "--exchange", "--services", "FileTransfer", "--nfs-name", QString::fromUtf8(name) };
}

// The events of `peer` from index `from` on that are `what` for `url`.
std::vector<Peer::Event> eventsOf(Peer& peer, std::size_t from, const QString& what, const QString& url)
{
    peer.transcript();
    std::vector<Peer::Event> found;
    for (std::size_t i = from; i < peer.events.size(); ++i)
        if (peer.events[i].what == what && peer.events[i].uuid == url)
            found.push_back(peer.events[i]);
    return found;
}

TEST(NfsBrowsePeers, AListsBsShareAndNoPathLeadsOutOfIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two hosts run in network namespaces, which only root can create";
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    NamespacePair spaces;
    ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);
    constexpr quint16 kPort = 45200;

    const testsupport::TempFolder folder;
    QDir base(folder.path());
    base.mkpath(QStringLiteral("Stick"));
    base.mkpath(QStringLiteral("elsewhere"));
    for (int i = 0; i < 150; ++i)
        base.mkpath(QStringLiteral("Stick/d%1").arg(i, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < 30; ++i)
        folder.write(QStringLiteral("Stick/f%1.mp3").arg(i, 2, 10, QLatin1Char('0')), "x");
    folder.write(QStringLiteral("elsewhere/secret.txt"), "secret");
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("elsewhere")), folder.file(QStringLiteral("Stick/link"))));
    const QString trace = folder.file(QStringLiteral("b.strace"));

    const QStringList wrapper = strace.isEmpty()
        ? QStringList()
        : QStringList { strace, "-f", "-e", "trace=openat,stat,newfstatat,statx", "-o", trace };
    Peer b(
        spaces.second, kPort, fileService("B") + QStringList { "--share", folder.file("Stick") + ":Stick" }, wrapper);
    Peer a(spaces.first, kPort, fileService("A"));
    const auto startedA = a.waitFor("started");
    const auto startedB = b.waitFor("started", QString(), std::chrono::seconds(30));
    ASSERT_TRUE(startedA && startedB) << "netpeer did not start";
    ASSERT_TRUE(a.waitFor("nfsname", startedB->uuid, std::chrono::seconds(20))) << a.transcript();
    const QString root = QStringLiteral("net://") + startedB->uuid.mid(1, 36);
    const QString stick = root + QStringLiteral("/Stick");

    // The listing: 150 folders, then the 30 files and the link's folder.
    a.command("nfs-ls " + stick);
    ASSERT_TRUE(a.waitFor([&](const Peer::Event& e) { return e.what == "listed" && e.uuid == stick; }))
        << a.transcript();
    const std::vector<Peer::Event> entries = eventsOf(a, 0, "entry", stick);
    ASSERT_EQ(entries.size(), 181u) << a.transcript();
    int folders = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].rest.endsWith('/')) {
            EXPECT_EQ(int(i), folders) << "folders come first";
            ++folders;
        }
    EXPECT_EQ(folders, 151);
    EXPECT_EQ(eventsOf(a, 0, "listed", stick).front().rest, QStringLiteral("181"));

    // A file added on B is listed at A within 2 s.
    const std::size_t before = a.events.size();
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now); // netpeer's clock
    const qint64 added = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    folder.write(QStringLiteral("Stick/new.mp3"), "x");
    const auto relisted = a.waitFor([&](const Peer::Event& e) { return e.what == "listed" && e.rest == "182"; });
    ASSERT_TRUE(relisted) << a.transcript();
    EXPECT_LT(relisted->ms - added, 2000);
    EXPECT_GE(eventsOf(a, before, "entry", stick).size(), 182u);

    // Paths out of the share answer as missing ones.
    struct Row {
        QString url;
        bool exists;
    };
    const Row rows[] = {
        { stick + "/f00.mp3", true },
        { stick + "/../elsewhere/secret.txt", false },
        { stick + "/../../../etc/passwd", false },
        { stick + "/link/secret.txt", false },
        { stick + "/missing.mp3", false },
    };
    for (const Row& row : rows) {
        a.command("nfs-stat " + row.url);
        const auto info = a.waitFor(
            [&](const Peer::Event& e) { return (e.what == "info" || e.what == "unavailable") && e.uuid == row.url; });
        ASSERT_TRUE(info) << qPrintable(row.url) << a.transcript();
        ASSERT_EQ(info->what, QStringLiteral("info")) << qPrintable(row.url);
        const QJsonObject json = QJsonDocument::fromJson(info->rest.toUtf8()).object();
        EXPECT_EQ(json.value("exists").toBool(), row.exists) << qPrintable(row.url);
        if (!row.exists) {
            EXPECT_EQ(json, (QJsonObject { { "exists", false }, { "isDir", false }, { "size", 0 }, { "flags", 0 } }))
                << qPrintable(row.url);
        }
    }

    // A raw request for a folder outside the share: B says it is not served.
    const QByteArray request = [] {
        QByteArray bytes = QByteArray::fromHex("666C7478 0000004D 000007D2");
        const QString path = QStringLiteral("/Stick/../elsewhere");
        const QByteArray text = QByteArray(reinterpret_cast<const char*>(path.utf16()), path.size() * 2);
        QByteArray big;
        for (int i = 0; i < text.size(); i += 2)
            big.append(text.at(i + 1)).append(text.at(i));
        char length[4];
        qToBigEndian<quint32>(quint32(big.size()), length);
        return bytes + QByteArray(length, 4) + big;
    }();
    a.command("nfs-send " + startedB->uuid + " " + QString::fromLatin1(request.toHex()));
    const auto refused = a.waitFor([&](const Peer::Event& e) {
        return e.what == "nfsmsg" && e.rest.contains("\"objectId\":77") && e.rest.contains("eDirectoryInfo");
    });
    ASSERT_TRUE(refused) << a.transcript();
    EXPECT_TRUE(refused->rest.contains("\"directoryExists\":false")) << qPrintable(refused->rest);

    // B goes (without a farewell; a kill would only end strace, not B):
    // A's folder becomes unavailable and A's peers change.
    b.command("quit");
    ASSERT_TRUE(b.waitForExit());
    EXPECT_TRUE(a.waitFor(
        [&](const Peer::Event& e) { return e.what == "unavailable" && e.uuid == stick; }, std::chrono::seconds(20)))
        << a.transcript();
    EXPECT_TRUE(a.waitFor([&](const Peer::Event& e) { return e.what == "nfshosts" && e.rest == "0"; }))
        << a.transcript();
    a.command("nfs-ls " + stick);
    EXPECT_TRUE(a.waitFor(
        [&](const Peer::Event& e) { return e.what == "unavailable" && e.uuid == stick && e.ms > refused->ms; }));

    a.command("quit");
    EXPECT_TRUE(a.waitForExit());

    if (strace.isEmpty()) {
        std::cout << "strace is not installed: what B opened is not checked\n";
        return;
    }
    QFile log(trace);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray calls = log.readAll();
    EXPECT_TRUE(calls.contains("/Stick/f00.mp3")) << "B's own reads inside the share are traced";
    for (const QByteArray& line : calls.split('\n'))
        EXPECT_FALSE(line.contains("elsewhere") || line.contains("/etc/passwd")) << line.toStdString();
}

} // namespace
