// The SQLite file layer over the file abstraction: concurrent writers, locks
// seen by the sqlite3 tool, a writer killed mid-transaction, open flags,
// temporary files, short reads and lock levels.
#include "testsupport/besideprogram.h"
#include "librarytestsupport.h"

#include "librarian/statementinterface.h"

#include "testsupport/waituntil.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace librarian;

namespace
{

class FileLayer : public librariantest::LibraryTest
{
protected:
    // A file handle of the file layer opened directly, closed on destruction.
    struct Handle {
        explicit Handle(std::size_t size)
            : memory(size)
        {
        }
        ~Handle() { close(); }
        sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(memory.data()); }
        void close()
        {
            if (file()->pMethods)
                file()->pMethods->xClose(file());
        }
        std::vector<std::max_align_t> memory;
    };

    std::unique_ptr<Handle> handle()
    {
        return std::make_unique<Handle>(DatabaseConnectionSqliteVFSFile::handleSize() / sizeof(std::max_align_t) + 1);
    }

    int open(Handle& h, const char* name, int flags, int* outFlags = nullptr)
    {
        return fileSystem->open(name, h.file(), flags, outFlags);
    }

    QString cliError(const QString& file, const QString& sql)
    {
        QProcess process;
        process.start("/usr/bin/sqlite3", { "-batch", file, sql });
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardError());
    }
};

TEST_F(FileLayer, EightThreadsWriteAndTheFileStaysSound)
{
    auto database = library("Library");
    ASSERT_EQ(database->getDatabaseConnectionMetaData()->executeQueryWithBindingsNoResult(
                  "CREATE TABLE Sample (id INTEGER PRIMARY KEY, thread INT, value INT)", {}),
        Ok);
    constexpr int kThreads = 8;
    constexpr int kRows = 5000;
    constexpr int kRowsPerTransaction = 1000;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int done = 0; done < kRows; done += kRowsPerTransaction) {
                auto connection = database->getDatabaseConnectionMetaData();
                std::shared_ptr<StatementInterface> insert;
                if (!connection || connection->beginTransaction() != Ok
                    || connection->prepareStatement("INSERT INTO Sample (thread, value) VALUES (?, ?)", insert) != Ok) {
                    ++failures;
                    return;
                }
                for (int i = done; i < done + kRowsPerTransaction; ++i)
                    if (insert->executeForNoResultWithValues({ t, i }) != Ok)
                        ++failures;
                insert.reset();
                if (connection->endTransaction() != Ok)
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const QString file = dir.path() + "/Library/m.db";
    EXPECT_EQ(librariantest::sqliteCli(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(librariantest::sqliteCli(file, "SELECT COUNT(*) FROM Sample"), QString::number(kThreads * kRows));
}

TEST_F(FileLayer, AWriteLockIsSeenByTheSqliteTool)
{
    auto database = library("Library");
    auto connection = database->getDatabaseConnectionMetaData();
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE TABLE Sample (id INTEGER PRIMARY KEY)", {}), Ok);
    const QString file = dir.path() + "/Library/m.db";

    ASSERT_EQ(connection->beginTransaction(), Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO Sample (id) VALUES (1)", {}), Ok);
    EXPECT_TRUE(cliError(file, "INSERT INTO Sample (id) VALUES (2)").contains("database is locked"));
    EXPECT_EQ(librariantest::sqliteCli(file, "SELECT COUNT(*) FROM Sample"), "0")
        << "readers go on while a writer prepares";
    ASSERT_EQ(connection->endTransaction(), Ok);

    EXPECT_EQ(librariantest::sqliteCli(file, "SELECT COUNT(*) FROM Sample"), "1");
    EXPECT_TRUE(cliError(file, "INSERT INTO Sample (id) VALUES (2)").isEmpty());
    EXPECT_EQ(scalar<long long>(*connection, "SELECT COUNT(*) FROM Sample"), 2);
}

TEST_F(FileLayer, AKilledWriterLeavesTheLastCommit)
{
    const QString folder = dir.path() + "/Library";
    QProcess writer;
    writer.start(testsupport::besideProgram(ULVO_LIBCRASH_PATH), { folder });
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        writer.waitForReadyRead(20);
        output += writer.readAllStandardOutput();
        return output.contains("in transaction") || writer.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(output.contains("committed 300\nin transaction"))
        << output.toStdString() << writer.readAllStandardError().toStdString();
    writer.kill(); // SIGKILL
    ASSERT_TRUE(writer.waitForFinished(60000));
    EXPECT_GT(QFileInfo(folder + "/m.db-journal").size(), 0) << "the journal of the open transaction is left behind";

    auto database = library("Library");
    auto connection = database->getDatabaseConnectionMetaData();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->checkIntegrity(), Ok);
    EXPECT_EQ(scalar<long long>(*connection, "SELECT COUNT(*) FROM Sample"), 300);
    EXPECT_EQ(scalar<long long>(*connection, "SELECT COUNT(*) FROM Sample WHERE payload IS NULL"), 0);
    EXPECT_EQ(librariantest::sqliteCli(folder + "/m.db", "PRAGMA integrity_check"), "ok");
}

TEST_F(FileLayer, OpenFlagsByKindOfPath)
{
    const std::string local = path("plain.db");
    const std::string missing = path("missing.db");
    const struct {
        const char* name;
        int flags;
        int expected;
        const char* logged;
    } cases[] = {
        { "net://host/lib/m.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, SQLITE_IOERR,
            "Unsupported flag encountered!: 16" },
        { "net://host/lib/m.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_TEMP_DB, SQLITE_IOERR,
            "Unsupported flag encountered!: 512" },
        { "net://host/lib/m.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, SQLITE_CANTOPEN, "network file system" },
        { local.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_TEMP_DB,
            SQLITE_OK, nullptr },
        { local.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, SQLITE_IOERR, nullptr },
        { missing.c_str(), SQLITE_OPEN_READWRITE, SQLITE_CANTOPEN, nullptr },
        { nullptr, SQLITE_OPEN_READWRITE, SQLITE_ERROR, nullptr },
    };
    for (const auto& c : cases) {
        auto h = handle();
        EXPECT_EQ(open(*h, c.name, c.flags), c.expected) << (c.name ? c.name : "(no name)") << " " << c.flags;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        }
    }
}

TEST_F(FileLayer, NamelessFilesAreTemporaryAndPrivate)
{
    auto h = handle();
    int outFlags = 0;
    ASSERT_EQ(open(*h, nullptr,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_TEMP_JOURNAL,
                  &outFlags),
        SQLITE_OK);
    EXPECT_EQ(outFlags, SQLITE_OPEN_READWRITE);
    ASSERT_EQ(h->file()->pMethods->xWrite(h->file(), "abc", 3, 0), SQLITE_OK);
    const std::string folder = DatabaseConnectionSqlite::temporaryDatabaseFolder();
    const QStringList files = QDir(QString::fromStdString(folder)).entryList({ "sqlite-*.tmp" }, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(QFileInfo(QString::fromStdString(folder)).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    h->close();
    EXPECT_LT(QDir(QString::fromStdString(folder)).entryList({ "sqlite-*.tmp" }, QDir::Files).size(), files.size());
}

TEST_F(FileLayer, ShortReadsAreZeroFilled)
{
    auto h = handle();
    ASSERT_EQ(
        open(*h, path("data.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB), SQLITE_OK);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(h->file()->pMethods->xRead(h->file(), buffer, 8, 0), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));
    ASSERT_EQ(h->file()->pMethods->xWrite(h->file(), "abcd", 4, 2), SQLITE_OK);
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(h->file()->pMethods->xRead(h->file(), buffer, 8, 0), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(std::string(buffer, 8), std::string("\0\0abcd\0\0", 8));
    EXPECT_EQ(h->file()->pMethods->xRead(h->file(), buffer, 4, 2), SQLITE_OK);
    sqlite3_int64 size = 0;
    EXPECT_EQ(h->file()->pMethods->xFileSize(h->file(), &size), SQLITE_OK);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(h->file()->pMethods->xDeviceCharacteristics(h->file()), 0);
}

TEST_F(FileLayer, LockLevelsBetweenTwoHandlesOfOneFile)
{
    const std::string file = path("locks.db");
    auto a = handle();
    auto b = handle();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB;
    ASSERT_EQ(open(*a, file.c_str(), flags), SQLITE_OK);
    ASSERT_EQ(open(*b, file.c_str(), flags), SQLITE_OK);
    const sqlite3_io_methods* m = a->file()->pMethods;
    auto state = [&](Handle& h) {
        int level = -1;
        EXPECT_EQ(m->xFileControl(h.file(), SQLITE_FCNTL_LOCKSTATE, &level), SQLITE_OK);
        return level;
    };
    int reserved = -1;

    EXPECT_EQ(m->xLock(a->file(), SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(m->xLock(b->file(), SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(m->xLock(a->file(), SQLITE_LOCK_PENDING), SQLITE_NOTFOUND);
    EXPECT_EQ(m->xLock(a->file(), SQLITE_LOCK_RESERVED), SQLITE_OK);
    EXPECT_EQ(m->xCheckReservedLock(b->file(), &reserved), SQLITE_OK);
    EXPECT_EQ(reserved, 1) << "another handle's reserved lock counts";
    EXPECT_EQ(m->xLock(b->file(), SQLITE_LOCK_RESERVED), SQLITE_BUSY);
    EXPECT_EQ(m->xLock(a->file(), SQLITE_LOCK_EXCLUSIVE), SQLITE_BUSY);
    EXPECT_EQ(state(*a), SQLITE_LOCK_PENDING) << "waits for the reader, keeping new readers out";
    EXPECT_EQ(m->xUnlock(b->file(), SQLITE_LOCK_NONE), SQLITE_OK);
    EXPECT_EQ(m->xLock(b->file(), SQLITE_LOCK_SHARED), SQLITE_BUSY);
    EXPECT_EQ(m->xLock(a->file(), SQLITE_LOCK_EXCLUSIVE), SQLITE_OK);
    EXPECT_EQ(state(*a), SQLITE_LOCK_EXCLUSIVE);
    EXPECT_EQ(m->xUnlock(a->file(), SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(m->xCheckReservedLock(b->file(), &reserved), SQLITE_OK);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(m->xLock(b->file(), SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(m->xUnlock(a->file(), SQLITE_LOCK_NONE), SQLITE_OK);
    EXPECT_EQ(state(*a), SQLITE_LOCK_NONE);
}

} // namespace
