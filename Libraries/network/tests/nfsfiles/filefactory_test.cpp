// The file factory as the program sets it up, between whole instances in a
// private network of the test's own: A opens what B shares through its
// factory as adapters of one remote file each, whose lock levels meet in one
// lock; B's own writes through its factory reach A as invalidated pages.
#include "nfspeersupport.h"

#include "network/nfs/ulvonfsfileadapter.h"
#include "network/nfs/ulvonfslock.h"
#include "network/nfs/ulvonfsnotifyingfile.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <thread>

namespace
{

using networktest::waitWithEvents;
using Level = ulvoFileLock::Level;
using LockResult = ulvoFileLock::LockResult;
using nfstest::noise;

// Runs `call` on a thread of its own, as the file's users do.
template <class F> void onThread(F&& call)
{
    std::thread worker(std::forward<F>(call));
    worker.join();
}

class FileFactoryTest : public nfstest::SharingInstancesTest
{
protected:
    std::string path(const QString& name) const { return (b->root() + "/Stick/" + name).toStdString(); }
    ulvo::refptr<ulvoFile> create(const QString& name) { return a->factory->createFile(path(name), false); }
    QByteArray onDisk(const QString& name) const
    {
        QFile file(shared.file("Stick/" + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(FileFactoryTest, BothPrefixesGiveAdaptersOfOneRemoteFile)
{
    shared.write(QStringLiteral("Stick/a b#1?.wav"), noise(100, 1));
    const ulvo::refptr<ulvoFile> plain = create(QStringLiteral("a b#1?.wav"));
    std::string stored = path(QStringLiteral("a b#1?.wav"));
    stored.replace(0, 6, "/net:/");
    const ulvo::refptr<ulvoFile> prefixed = a->factory->createFile(stored, false);
    const auto* first = dynamic_cast<ulvoNfsFileAdapter*>(plain.get());
    const auto* second = dynamic_cast<ulvoNfsFileAdapter*>(prefixed.get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->remoteFile(), second->remoteFile());
    EXPECT_EQ(first->remoteFile()->url().path(), QStringLiteral("/Stick/a b#1?.wav")) << "# and ? stay in the path";
    EXPECT_EQ(first->remoteFile()->url().path(QUrl::FullyEncoded), QStringLiteral("/Stick/a%20b%231%3F.wav"));
    EXPECT_EQ(first->fileName(), first->remoteFile()->url().toString().toStdString());
    EXPECT_EQ(first->sectorSize(), 4096);
    onThread([&] {
        ASSERT_TRUE(plain->open(ulvoFile::in));
        char bytes[100];
        EXPECT_EQ(plain->read(bytes, 100), 100);
        EXPECT_EQ(QByteArray(bytes, 100), noise(100, 1));
    });

    // A local path comes back reporting its writes; an unknown peer gives nothing.
    EXPECT_NE(dynamic_cast<ulvoStdFileWitNfsNotification*>(
                  a->factory->createFile(shared.file("Stick/x").toStdString(), false).get()),
        nullptr);
    EXPECT_FALSE(a->factory->createFile("net://00000000-0000-4000-8000-000000000000/Stick/x", false));
    EXPECT_TRUE(a->factory->checkAccess(path(QStringLiteral("a b#1?.wav")), ulvoFile::EXISTS));
    EXPECT_FALSE(a->factory->checkAccess(path(QStringLiteral("none.wav")), ulvoFile::EXISTS));
    onThread([&] { EXPECT_TRUE(a->factory->checkAccess(path(QStringLiteral("a b#1?.wav")), ulvoFile::READ_WRITE)); });
}

TEST_F(FileFactoryTest, BeforeTheServiceIsSetItIsThePlainFactory)
{
    ulvoNfsFileFactory factory(false);
    const ulvo::refptr<ulvoFile> local = factory.createFile(shared.file("Stick/x").toStdString(), false);
    EXPECT_EQ(dynamic_cast<ulvoStdFileWitNfsNotification*>(local.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ulvoNfsFileAdapter*>(factory.createFile(path("x"), false).get()), nullptr);
    EXPECT_FALSE(factory.opensNetworkPaths());
    EXPECT_TRUE(a->factory->opensNetworkPaths());
}

TEST_F(FileFactoryTest, OpenModes)
{
    const struct {
        ulvoFile::OpenMode mode;
        std::int64_t length; // after the open
        std::int64_t position;
    } cases[] = {
        { ulvoFile::out, 0, 0 }, // write only truncates
        { ulvoFile::in | ulvoFile::out, 10000, 0 },
        { ulvoFile::ate | ulvoFile::out, 10000, 10000 }, // at the end, whole
        { ulvoFile::out | ulvoFile::trunc, 0, 0 },
        { ulvoFile::in | ulvoFile::binary, 10000, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        shared.write(QStringLiteral("Stick/modes.wav"), noise(10000, 2));
        const ulvo::refptr<ulvoFile> file = create(QStringLiteral("modes.wav"));
        ASSERT_TRUE(file);
        onThread([&] {
            ASSERT_TRUE(file->open(c.mode));
            EXPECT_EQ(file->length(), c.length);
            EXPECT_EQ(file->position(), c.position);
            EXPECT_EQ(file->canWrite(), (c.mode & ulvoFile::out) != 0);
            file->close();
        });
        EXPECT_TRUE(waitWithEvents([&] { return onDisk(QStringLiteral("modes.wav")).size() == c.length; }));
    }
}

TEST_F(FileFactoryTest, AClosedAdapterAndItsEdges)
{
    shared.write(QStringLiteral("Stick/edge.wav"), noise(5000, 4));
    const ulvo::refptr<ulvoFile> file = create(QStringLiteral("edge.wav"));
    ASSERT_TRUE(file);
    char byte = 0;
    EXPECT_EQ(file->read(&byte, 1), -1);
    EXPECT_EQ(file->write(&byte, 1), -1);
    EXPECT_EQ(file->sync(), -1);
    EXPECT_EQ(file->position(), 0);
    EXPECT_FALSE(file->seek(0));
    EXPECT_EQ(file->lock(Level::SHARED), LockResult::FAILED);
    EXPECT_EQ(file->getLockLevel(), Level::NONE);
    onThread([&] {
        ASSERT_TRUE(file->open(ulvoFile::in | ulvoFile::out));
        EXPECT_TRUE(file->seek(5000)) << "to exactly the size";
        EXPECT_TRUE(file->eof());
        EXPECT_FALSE(file->seek(5001));
        EXPECT_FALSE(file->seek(-1));
        EXPECT_EQ(file->remove(), -1) << "an open adapter never deletes";
        file->close();
    });
    EXPECT_TRUE(QFileInfo::exists(shared.file(QStringLiteral("Stick/edge.wav"))));
    onThread([&] { EXPECT_EQ(file->remove(), 0); });
    EXPECT_FALSE(QFileInfo::exists(shared.file(QStringLiteral("Stick/edge.wav"))));
}

// Several adapters stand over one remote file: while any has it open, no
// other deletes it (a database's own delete of its journal or a second user
// of the file alike), and nothing is asked of the peer.
TEST_F(FileFactoryTest, ARemoteFileAnotherAdapterHoldsOpenIsNotDeleted)
{
    shared.write(QStringLiteral("Stick/held.db"), noise(5000, 5));
    const ulvo::refptr<ulvoFile> holder = create(QStringLiteral("held.db"));
    const ulvo::refptr<ulvoFile> other = create(QStringLiteral("held.db"));
    ASSERT_TRUE(holder && other);
    const ulvo::refptr<ulvoNfsFile> remote = dynamic_cast<ulvoNfsFileAdapter&>(*holder).remoteFile();
    ASSERT_EQ(remote, dynamic_cast<ulvoNfsFileAdapter&>(*other).remoteFile());
    onThread([&] { ASSERT_TRUE(holder->open(ulvoFile::in | ulvoFile::out)); });
    EXPECT_TRUE(remote->hasOpenedFileAdapter());
    const testsupport::LogCapture log;
    onThread([&] { EXPECT_EQ(other->remove(), -1); });
    EXPECT_TRUE(log.contains(QStringLiteral("the file is open")));
    EXPECT_EQ(onDisk(QStringLiteral("held.db")), noise(5000, 5)) << "the file is left as it was";
    onThread([&] {
        char bytes[10];
        EXPECT_EQ(holder->readAt(bytes, 10, 0), 10) << "and its user reads on";
    });

    // Opened twice, closed once: still held. Closed by every adapter: deleted.
    onThread([&] { ASSERT_TRUE(holder->open(ulvoFile::in)); });
    onThread([&] { ASSERT_TRUE(other->open(ulvoFile::in)); });
    other->close();
    onThread([&] { EXPECT_EQ(other->remove(), -1); });
    holder->close();
    EXPECT_FALSE(remote->hasOpenedFileAdapter());
    onThread([&] { EXPECT_EQ(other->remove(), 0); });
    EXPECT_FALSE(QFileInfo::exists(shared.file(QStringLiteral("Stick/held.db"))));
}

TEST_F(FileFactoryTest, LockLevelsOfSeveralAdaptersAskThePeerOnlyWhenTheHighestChanges)
{
    shared.write(QStringLiteral("Stick/set.db"), noise(4096, 6));
    const ulvo::refptr<ulvoFile> first = create(QStringLiteral("set.db"));
    const ulvo::refptr<ulvoFile> second = create(QStringLiteral("set.db"));
    ASSERT_TRUE(first && second);
    const ulvo::refptr<ulvoNfsFile> remote = dynamic_cast<ulvoNfsFileAdapter&>(*first).remoteFile();
    const struct {
        ulvoFile* who;
        Level level;
        LockResult result;
        int requests; // asked of the peer by this step
    } steps[] = {
        { first.get(), Level::SHARED, LockResult::SUCCESS, 1 },
        { second.get(), Level::SHARED, LockResult::SUCCESS, 0 }, // beside SHARED: granted here
        { second.get(), Level::EXCLUSIVE, LockResult::BUSY, 0 }, // another holds SHARED
        { second.get(), Level::RESERVED, LockResult::SUCCESS, 1 }, // the highest rises
        { first.get(), Level::RESERVED, LockResult::BUSY, 0 }, // one RESERVED at a time
        { second.get(), Level::SHARED, LockResult::SUCCESS, 1 }, // the highest falls to SHARED
        { first.get(), Level::NONE, LockResult::SUCCESS, 0 }, // the other still holds SHARED
        { second.get(), Level::EXCLUSIVE, LockResult::SUCCESS, 1 }, // the only holder
        { second.get(), Level::EXCLUSIVE, LockResult::SUCCESS, 0 }, // held already
        { first.get(), Level::SHARED, LockResult::BUSY, 0 },
        { second.get(), Level::NONE, LockResult::SUCCESS, 1 },
    };
    onThread([&] {
        ASSERT_TRUE(first->open(ulvoFile::in | ulvoFile::out));
        ASSERT_TRUE(second->open(ulvoFile::in | ulvoFile::out));
        int step = 0;
        for (const auto& s : steps) {
            SCOPED_TRACE(step++);
            const std::uint64_t before = remote->lockRequestsSent();
            EXPECT_EQ(s.who->lock(s.level), s.result);
            EXPECT_EQ(remote->lockRequestsSent() - before, std::uint64_t(s.requests));
        }
        EXPECT_EQ(second->getLockLevel(), Level::NONE);
    });

    // An adapter that goes while it holds a level: a warning, nothing asked.
    const testsupport::LogCapture log;
    std::uint64_t before = 0;
    onThread([&] {
        EXPECT_EQ(first->lock(Level::SHARED), LockResult::SUCCESS);
        before = remote->lockRequestsSent();
    });
    const_cast<ulvo::refptr<ulvoFile>&>(first).reset();
    EXPECT_EQ(log.count(QStringLiteral("Deleting locked lock!")), 1);
    EXPECT_EQ(remote->lockRequestsSent(), before);
    EXPECT_EQ(remote->lockFamily().adapterCount(), 1u);
}

TEST_F(FileFactoryTest, ClosingSyncsUnsyncedWritesEvenWhenExclusiveIsRefused)
{
    shared.write(QStringLiteral("Stick/w.db"), noise(8192, 8));
    const ulvo::refptr<ulvoFile> writer = create(QStringLiteral("w.db"));
    const ulvo::refptr<ulvoFile> reader = create(QStringLiteral("w.db"));
    const testsupport::LogCapture log;
    onThread([&] {
        ASSERT_TRUE(writer->open(ulvoFile::in | ulvoFile::out));
        ASSERT_TRUE(reader->open(ulvoFile::in));
        EXPECT_EQ(writer->write("abc", 3), 3);
        EXPECT_EQ(writer->position(), 3);
        writer->close();
        EXPECT_EQ(writer->getLockLevel(), Level::NONE) << "EXCLUSIVE taken and given back";
    });
    EXPECT_TRUE(waitWithEvents([&] { return onDisk(QStringLiteral("w.db")).startsWith("abc"); }));
    EXPECT_EQ(log.count(QStringLiteral("Failed syncing file on close")), 0);

    onThread([&] {
        ASSERT_TRUE(writer->open(ulvoFile::in | ulvoFile::out));
        EXPECT_EQ(reader->lock(Level::SHARED), LockResult::SUCCESS);
        EXPECT_TRUE(writer->seek(4096));
        EXPECT_EQ(writer->write("xyz", 3), 3);
        writer->close();
        (void)reader->lock(Level::NONE);
    });
    EXPECT_EQ(log.count(QStringLiteral("Failed syncing file on close")), 1);
    EXPECT_TRUE(waitWithEvents([&] { return onDisk(QStringLiteral("w.db")).mid(4096, 3) == "xyz"; }))
        << "nothing written is lost";
}

TEST(NotifyingFile, WrittenPages)
{
    const testsupport::TempFolder folder;
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoNfs> service(new ulvoNfs());
    const struct {
        std::int64_t offset;
        QByteArray data;
        std::vector<ulvoSparseBitArray::Range> pages;
    } cases[] = {
        { 4095, "x", { { 0, 0 } } },
        { 4095, "xy", { { 0, 1 } } },
        { 8192, "", {} },
        { 3 * 4096, QByteArray(2 * 4096 + 1, 'z'), { { 3, 5 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        ulvoStdFileWitNfsNotification file(
            factory->createFile(folder.file(QStringLiteral("n.db")).toStdString(), false), service, false);
        ASSERT_TRUE(file.open(ulvoFile::in | ulvoFile::out | ulvoFile::binary));
        ASSERT_TRUE(file.seek(c.offset) || c.offset > file.length());
        if (c.offset > file.length()) {
            ASSERT_TRUE(file.truncate(c.offset) && file.sync() == 0 && file.seek(c.offset));
        }
        EXPECT_EQ(file.write(c.data.constData(), c.data.size()), c.data.size());
        EXPECT_EQ(file.writtenPages().ranges(), c.pages);
        EXPECT_EQ(file.sync(), 0);
        EXPECT_TRUE(file.writtenPages().isEmpty()) << "handed over";
        file.close();
    }
    // The positioned write the database layer uses records too.
    ulvoStdFileWitNfsNotification file(
        factory->createFile(folder.file(QStringLiteral("n.db")).toStdString(), false), service, false);
    ASSERT_TRUE(file.open(ulvoFile::in | ulvoFile::out | ulvoFile::binary));
    EXPECT_EQ(file.writeAt("ab", 2, 4096 * 7 - 1), 2);
    EXPECT_EQ(file.writtenPages().ranges(), (std::vector<ulvoSparseBitArray::Range> { { 6, 7 } }));
}

TEST_F(FileFactoryTest, BsOwnChangesThroughItsFactoryReachAAsInvalidPages)
{
    const QByteArray content = noise(10000, 9);
    shared.write(QStringLiteral("Stick/local.db"), content);
    const ulvo::refptr<ulvoFile> atA = create(QStringLiteral("local.db"));
    ASSERT_TRUE(atA);
    const ulvo::refptr<ulvoNfsFile> remote = dynamic_cast<ulvoNfsFileAdapter&>(*atA).remoteFile();
    const auto readWhole = [&] {
        QByteArray all(10000, '\0');
        onThread([&] { EXPECT_EQ(atA->readAt(all.data(), all.size(), 0), 10000); });
        return all;
    };
    onThread([&] { ASSERT_TRUE(atA->open(ulvoFile::in)); });
    EXPECT_EQ(readWhole(), content);
    EXPECT_EQ(remote->dataRequestsSent(), 3u) << "4096, 4096 and 1808 bytes";

    // B writes page 1 locally through its factory and syncs: A drops page 1 only.
    const ulvo::refptr<ulvoFile> atB
        = b->factory->createFile(shared.file(QStringLiteral("Stick/local.db")).toStdString(), false);
    ASSERT_TRUE(atB->open(ulvoFile::in | ulvoFile::out | ulvoFile::binary));
    EXPECT_EQ(atB->writeAt("new", 3, 5000), 3);
    EXPECT_EQ(atB->sync(), 0);
    QByteArray expected = content;
    expected.replace(5000, 3, "new");
    EXPECT_TRUE(waitWithEvents([&] { return readWhole() == expected; }));
    EXPECT_EQ(remote->dataRequestsSent(), 4u);

    // Truncating 10000 to 5000 hands over pages 1 and 2: A asks for page 1
    // again (and for page 2 should it read that far), page 0 stays.
    EXPECT_TRUE(atB->truncate(5000));
    QByteArray head(5000, '\0');
    EXPECT_TRUE(waitWithEvents([&] {
        onThread([&] { (void)atA->readAt(head.data(), head.size(), 0); });
        return remote->dataRequestsSent() >= 5u;
    }));
    EXPECT_EQ(head, expected.left(5000));
    onThread([&] { (void)atA->readAt(head.data(), 10, 0); });
    EXPECT_EQ(remote->dataRequestsSent(), 5u);
    atB->close();
}

} // namespace
