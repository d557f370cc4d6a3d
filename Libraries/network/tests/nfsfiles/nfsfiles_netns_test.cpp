// Two instances on two hosts (network namespaces the test creates), each a
// netpeer with the file service: A reads a 20 MB file B shares and reads it
// again from its cache, and asks B, raw, to open a file that is not there;
// A lists, inspects and reads B's share through Qt's file classes, whose
// changes of B's tree fail; A writes a database on B through its file
// factory while B writes it locally; a write B refuses, or one B's disk
// fails (a full share of its own), fails A's sync and the next write of the
// file lands.
#include "peerprocess.h"

#include "testsupport/tempfolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <iostream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using networktest::NamespacePair;
using Peer = networktest::PeerProcess;

// B shares the folder "Stick" of `folder`; A has no share.
class NfsFilesPeers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "two hosts run in network namespaces, which only root can create";
        ASSERT_TRUE(spaces.problem.isEmpty()) << qPrintable(spaces.problem);
        QDir(folder.path()).mkpath(QStringLiteral("Stick"));
    }
    void TearDown() override
    {
        if (!a || !b)
            return;
        a->command("quit");
        b->command("quit");
        EXPECT_TRUE(a->waitForExit());
        EXPECT_TRUE(b->waitForExit());
    }

    // Starts B (run by `wrapperOfB`), then A, and waits until A knows B's name.
    void start(quint16 port, const QStringList& wrapperOfB = {})
    {
        const QStringList service { "--exchange", "--services", "FileTransfer", "--nfs-name" };
        b = std::make_unique<Peer>(
            spaces.second, port, service + QStringList { "B", "--share", folder.file("Stick") + ":Stick" }, wrapperOfB);
        a = std::make_unique<Peer>(spaces.first, port, service + QStringList { "A" });
        const auto startedA = a->waitFor("started");
        const auto startedB = b->waitFor("started");
        ASSERT_TRUE(startedA && startedB);
        uuidOfB = startedB->uuid;
        ASSERT_TRUE(a->waitFor("nfsname", uuidOfB, std::chrono::seconds(20))) << a->transcript();
    }
    QString peerB() const { return uuidOfB.mid(1, 36); }
    // A command of A's and its outcome: "ok" or "failed" (empty when it never came).
    QString runOnA(const QString& command)
    {
        const std::size_t before = a->events.size();
        a->command(command);
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        const auto done = a->waitFor(
            [&](const Peer::Event& e) {
                return std::size_t(&e - a->events.data()) >= before && e.what == "done" && e.uuid == verb;
            },
            std::chrono::seconds(60));
        return done ? done->rest : QString();
    }

    NamespacePair spaces;
    const testsupport::TempFolder folder;
    std::unique_ptr<Peer> a;
    std::unique_ptr<Peer> b;
    QString uuidOfB; // with braces
};

TEST_F(NfsFilesPeers, AReadsBsFileWholeAndThenFromItsCache)
{
    constexpr quint16 kPort = 45300;
    const QString source = folder.file(QStringLiteral("Stick/track.wav"));
    ASSERT_TRUE(networktest::run(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("head -c 20971520 /dev/urandom > '%1'").arg(source) })
                    .isEmpty());

    start(kPort);
    if (HasFatalFailure())
        return;
    const QString url = QStringLiteral("net://") + peerB() + QStringLiteral("/Stick/track.wav");

    const QString copy = folder.file(QStringLiteral("copy.wav"));
    QElapsedTimer clock;
    clock.start();
    a->command("nfs-cat " + url + " " + copy);
    const auto first = a->waitFor([&](const Peer::Event& e) { return e.what == "cat"; }, std::chrono::seconds(120));
    ASSERT_TRUE(first) << a->transcript();
    std::cout << "20 MB read in " << clock.elapsed()
              << " ms: " << 20000.0 / double(std::max<qint64>(clock.elapsed(), 1)) << " MB/s\n";
    // Every page asked for once, many pages a request.
    const QStringList counts = first->rest.split(QLatin1Char(' '));
    ASSERT_EQ(counts.size(), 3) << qPrintable(first->rest);
    EXPECT_EQ(counts.at(0), QStringLiteral("20971520"));
    EXPECT_EQ(counts.at(1), QStringLiteral("5120")) << "each page asked for once";
    EXPECT_LT(counts.at(2).toInt() * 8, 5120) << "requests of many pages";
    EXPECT_TRUE(networktest::run(QStringLiteral("cmp"), { source, copy }).isEmpty()) << "the copy equals the source";

    // Again: every page is in A's cache.
    const std::size_t before = a->events.size();
    a->command("nfs-cat " + url + " " + copy);
    const auto second = a->waitFor([&](const Peer::Event& e) { return e.what == "cat" && e.ms > first->ms; });
    ASSERT_TRUE(second) << a->transcript();
    EXPECT_EQ(second->rest, QStringLiteral("20971520 0 0"));
    EXPECT_GT(a->events.size(), before);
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
    a->command("nfs-send " + uuidOfB + " " + QString::fromLatin1(request.toHex()));
    const auto refused = a->waitFor([&](const Peer::Event& e) {
        return e.what == "nfsmsg" && e.rest.contains("\"objectId\":66") && e.rest.contains("eFileInfo");
    });
    ASSERT_TRUE(refused) << a->transcript();
    EXPECT_TRUE(refused->rest.contains("\"fileFlags\":0")) << qPrintable(refused->rest);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Stick/new.wav"))));
}

TEST_F(NfsFilesPeers, ADatabaseOnBTakesAsInsertsWhileBWritesItToo)
{
    constexpr quint16 kPort = 45320;
    const QString local = folder.file(QStringLiteral("Stick/m.db"));
    // The database and its kept journal exist: a served file is never created.
    ASSERT_TRUE(networktest::run(QStringLiteral("sqlite3"),
        { local,
            QStringLiteral("PRAGMA journal_mode=PERSIST; CREATE TABLE t (x INTEGER, y TEXT); "
                           "BEGIN; INSERT INTO t VALUES (-1, 'first'); COMMIT;") })
                    .isEmpty());
    ASSERT_TRUE(QFileInfo::exists(local + "-journal"));

    start(kPort);
    if (HasFatalFailure())
        return;
    const QString url = QStringLiteral("net://") + peerB() + QStringLiteral("/Stick/m.db");

    // A's transactions wait for the lock; B's local ones give up at once.
    // B's come 2 ms apart: a writer back to back would leave A's lock
    // requests no moment to be granted in, and A would only wait.
    a->command("sql-insert " + url + " 1000 20000");
    ASSERT_TRUE(a->waitFor([&](const Peer::Event& e) { return e.what == "sqlcommitted"; }, std::chrono::seconds(60)))
        << a->transcript();
    b->command("sql-insert " + local + " 2000 0 2");
    const auto atB = b->waitFor([&](const Peer::Event& e) { return e.what == "sql"; }, std::chrono::seconds(300));
    const auto atA = a->waitFor([&](const Peer::Event& e) { return e.what == "sql"; }, std::chrono::seconds(300));
    ASSERT_TRUE(atA) << a->transcript();
    ASSERT_TRUE(atB) << b->transcript();
    EXPECT_TRUE(QFileInfo::exists(local + "-journal")) << "the kept journal stays";
    EXPECT_EQ(atA->rest, QStringLiteral("1000 0 ok")) << a->transcript() << "\n---- B:\n" << b->transcript();
    const QStringList onB = atB->rest.split(' ');
    ASSERT_EQ(onB.size(), 3) << qPrintable(atB->rest);
    EXPECT_EQ(onB.at(2), QStringLiteral("ok"));
    EXPECT_EQ(onB.at(0).toInt() + onB.at(1).toInt(), 2000);
    EXPECT_GT(onB.at(1).toInt(), 0) << "A's transactions keep B's writer out while they last\n"
                                    << a->transcript() << "\n---- B:\n"
                                    << b->transcript();
    std::cout << "B's local writer: " << qPrintable(atB->rest) << " (committed, busy)\n";

    QProcess check;
    check.start(
        QStringLiteral("sqlite3"), { local, QStringLiteral("PRAGMA integrity_check; SELECT count(*) FROM t;") });
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(
        QString::fromUtf8(check.readAllStandardOutput()), QStringLiteral("ok\n%1\n").arg(1001 + onB.at(0).toInt()));
}

TEST_F(NfsFilesPeers, AWriteBRefusesFailsAsSyncAndTheNextWriteLands)
{
    constexpr quint16 kPort = 45330;
    const QByteArray content = QByteArray("old bytes of the set list\n").repeated(300);
    // At 1 TiB and at 2^63 - 8: taken here, refused by B at the sync (the
    // good write beside it with it); at 2^64 - 1: refused at once.
    const char* const offsets[] = { "1099511627776", "9223372036854775800", "18446744073709551615" };
    for (std::size_t i = 0; i < std::size(offsets); ++i)
        folder.write(QStringLiteral("Stick/set%1.txt").arg(i), content);
    start(kPort);
    if (HasFatalFailure())
        return;
    const auto run = [&](const QString& command) { return runOnA(command); };
    const QString fresh = QString::fromLatin1(QByteArray("NEW").toHex());
    const QString copy = folder.file(QStringLiteral("copy.txt"));
    for (std::size_t i = 0; i < std::size(offsets); ++i) {
        const QByteArray offset(offsets[i]);
        SCOPED_TRACE(offset.toStdString());
        const QString name = QStringLiteral("Stick/set%1.txt").arg(i);
        const QString url = QStringLiteral("net://") + peerB() + "/" + name;
        const auto onB = [&] {
            QFile file(folder.file(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto readBack = [&] {
            QFile file(copy);
            return run("nfs-cat " + url + " " + copy) == "ok" && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                                : QByteArray("?");
        };
        const bool representable = offset != "18446744073709551615";
        EXPECT_EQ(run("nfs-write " + url + " " + offset + " 7265667573656421"), representable ? "ok" : "failed")
            << a->transcript();
        EXPECT_EQ(run("nfs-write " + url + " 0 " + fresh), "ok");
        EXPECT_EQ(run("nfs-sync " + url), representable ? "failed" : "ok") << a->transcript();
        QByteArray expected = content;
        if (!representable)
            expected.replace(0, 3, "NEW");
        EXPECT_EQ(onB(), expected);
        EXPECT_EQ(readBack(), expected) << "A reads the file as B has it";

        // The next write of the same open file lands.
        EXPECT_EQ(run("nfs-write " + url + " 0 " + fresh), "ok");
        EXPECT_EQ(run("nfs-sync " + url), "ok");
        expected.replace(0, 3, "NEW");
        EXPECT_EQ(onB(), expected);
        EXPECT_EQ(readBack(), expected);
    }
}

TEST_F(NfsFilesPeers, AWriteBsDiskFailsFailsAsSyncAndTheNextWriteLands)
{
    constexpr quint16 kPort = 45340;
    // B's share is a tmpfs of 64 pages in a mount namespace of B's own; the
    // test reaches it through B's root. The file's pages 1 to 3 are holes:
    // writing them takes pages of the share, not of the file's size, so B's
    // free-space check lets them by and the disk's own write fails.
    const QString share = folder.file(QStringLiteral("Stick"));
    start(kPort,
        { "unshare", "--mount", "--propagation", "private", "sh", "-c",
            R"(mount -t tmpfs -o size=256k,huge=never tmpfs "$0" && exec "$@")", share });
    if (HasFatalFailure())
        return;
    const QString onShare = QStringLiteral("/proc/%1/root%2").arg(b->pid()).arg(share);
    constexpr int kPage = 4096;
    QByteArray expected = QByteArray("old bytes of the set list\n").repeated(200).left(kPage);
    expected.append(QByteArray(3 * kPage, '\0'));
    {
        QFile file(onShare + "/set.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(expected.left(kPage)) == kPage
            && file.resize(expected.size()))
            << qPrintable(file.errorString());
    }
    // The rest of the share filled.
    const QByteArray fillerPath = (onShare + "/filler").toLocal8Bit();
    const int filler = ::open(fillerPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(filler, 0);
    const std::vector<char> block(kPage, 'f');
    off_t filled = 0;
    while (::write(filler, block.data(), block.size()) == kPage)
        filled += kPage;
    ::close(filler);
    ASSERT_GT(filled, 0);

    const auto run = [&](const QString& command) { return runOnA(command); };
    const QString url = QStringLiteral("net://") + peerB() + "/Stick/set.txt";
    const QString fresh = QString::fromLatin1(QByteArray("NEW").toHex());
    const QString copy = folder.file(QStringLiteral("copy.txt"));
    const auto onB = [&] {
        QFile file(onShare + "/set.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
    };
    const auto readBack = [&] {
        QFile file(copy);
        return run("nfs-cat " + url + " " + copy) == "ok" && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                            : QByteArray("?");
    };
    const auto withNew = [&](std::initializer_list<int> pages) {
        QByteArray bytes = expected;
        for (const int page : pages)
            bytes.replace(page * kPage, 3, "NEW");
        return bytes;
    };

    // Nothing free: the write into the hole fails, the file stays as it was.
    EXPECT_EQ(run("nfs-write " + url + " 4096 " + fresh), "ok");
    EXPECT_EQ(run("nfs-sync " + url), "failed") << a->transcript() << "\n---- B:\n" << b->transcript();
    EXPECT_EQ(onB(), expected);
    EXPECT_EQ(readBack(), expected) << "A reads the file as B has it";

    // One page free: of a sync of two pages one lands, the other fails; A
    // hears both as B's disk has them.
    ASSERT_EQ(::truncate(fillerPath.constData(), filled - kPage), 0);
    EXPECT_EQ(run("nfs-write " + url + " 4096 " + fresh), "ok");
    EXPECT_EQ(run("nfs-write " + url + " 8192 " + fresh), "ok");
    EXPECT_EQ(run("nfs-sync " + url), "failed") << a->transcript() << "\n---- B:\n" << b->transcript();
    const QByteArray partly = onB();
    EXPECT_TRUE(partly == withNew({ 1 }) || partly == withNew({ 2 })) << "one page of the sync landed";
    EXPECT_EQ(readBack(), partly) << "A reads the file as B has it";

    // The share takes writes again: the next writes of the same open file land.
    ASSERT_EQ(::unlink(fillerPath.constData()), 0);
    EXPECT_EQ(run("nfs-write " + url + " 4096 " + fresh), "ok");
    EXPECT_EQ(run("nfs-write " + url + " 12288 " + fresh), "ok");
    EXPECT_EQ(run("nfs-sync " + url), "ok") << a->transcript();
    const QByteArray landed = partly == withNew({ 1 }) ? withNew({ 1, 3 }) : withNew({ 1, 2, 3 });
    EXPECT_EQ(onB(), landed);
    EXPECT_EQ(readBack(), landed);
    // B said why, once a failed sync.
    const std::string logOfB = b->transcript();
    std::size_t reasons = 0;
    for (std::size_t at = logOfB.find("Refused a sync"); at != std::string::npos;
         at = logOfB.find("Refused a sync", at + 1))
        ++reasons;
    EXPECT_EQ(reasons, 2u) << logOfB;
}

TEST_F(NfsFilesPeers, QtsFileClassesOnBsShare)
{
    constexpr quint16 kPort = 45310;
    QDir(folder.path()).mkpath(QStringLiteral("Stick/Sets"));
    QByteArray content(70000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    folder.write(QStringLiteral("Stick/track.wav"), content);
    folder.write(QStringLiteral("Stick/b.txt"), "b");

    start(kPort);
    if (HasFatalFailure())
        return;
    const QString stick = QStringLiteral("/net:/") + peerB() + QStringLiteral("/Stick");
    const auto done = [&](const QString& command) {
        return a->waitFor(
            [&](const Peer::Event& e) { return e.what == "done" && e.uuid == command; }, std::chrono::seconds(60));
    };

    a->command("qt-ls " + stick);
    const auto listed = done("qt-ls");
    ASSERT_TRUE(listed) << a->transcript();
    QStringList names;
    for (const Peer::Event& e : a->events)
        if (e.what == "qtentry" && e.uuid == stick)
            names.append(e.rest);
    EXPECT_EQ(names, QStringList({ ".", "..", "Sets", "track.wav", "b.txt" })) << a->transcript();

    a->command("qt-stat " + stick + "/track.wav");
    const auto info
        = a->waitFor([&](const Peer::Event& e) { return e.what == "qtinfo" && e.uuid.endsWith("track.wav"); });
    ASSERT_TRUE(info) << a->transcript();
    EXPECT_EQ(info->rest, QStringLiteral("{\"exists\":true,\"isDir\":false,\"size\":70000}"));

    const QString copy = folder.file(QStringLiteral("copy.wav"));
    a->command("qt-cat " + stick + "/track.wav " + copy);
    const auto read = done("qt-cat");
    ASSERT_TRUE(read) << a->transcript();
    EXPECT_EQ(read->rest, QStringLiteral("ok"));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), content);

    a->command("qt-change " + stick + "/b.txt");
    const auto changed = a->waitFor([&](const Peer::Event& e) { return e.what == "qtchange"; });
    ASSERT_TRUE(changed) << a->transcript();
    EXPECT_EQ(changed->rest, QStringLiteral("{\"mkdir\":false,\"remove\":false,\"rename\":false}"));
    EXPECT_EQ(QDir(folder.file("Stick")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({ "Sets", "b.txt", "track.wav" }))
        << "B's folder is unchanged";
}

} // namespace
