// Transactions over both files of a library: all or nothing on real files,
// list notifications held until the commit, and no connection left inside
// a transaction.
#include "database/databasetestsupport.h"

#include "testsupport/sqlitecli.h"

#include <optional>

#include <thread>

namespace databasetest
{
namespace
{

class Transactions : public DatabaseTest
{
protected:
    void SetUp() override
    {
        database = trackLibrary("Library");
        recorder = listRecorder();
        // Both files exist with a row each before a test begins.
        stored(*meta(database), "/music/first.mp3", "First");
        writePerformanceData(1);
    }

    void writePerformanceData(long long id)
    {
        const auto connection = database->getDatabaseConnectionPerformanceData();
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->executeQueryWithBindingsNoResult(
                      "INSERT INTO PerformanceData (id, isAnalyzed, isRendered, hasSeratoValues, hasRekordboxValues, "
                      "hasTraktorValues) VALUES (?, 1, 0, 0, 0, 0)",
                      { ColumnValue(id) }),
            Ok);
    }

    // A list-added and a track-count notification raised on the thread's
    // meta-data connection, as the list operations raise them.
    void raiseListNotifications(const std::string& title, long long uniqueListId)
    {
        const auto connection = meta(database);
        const Database::Transaction::Key key = Database::Transaction::keyOf(*connection);
        auto list = std::make_shared<List>();
        list->_title.setValue(title);
        librarian->getListStructureObservers().notify(
            [list](ListStructureObserver& observer) { observer.onListAdded(*list, false); }, key);
        librarian->notifyListChangeObserversTrackNumberChanged(uniqueListId, key, false);
    }

    long long tracks() { return count(database, "SELECT COUNT(*) FROM Track"); }
    long long performanceRows()
    {
        return sqliteCli(file(database, PerformanceDataSchema), "SELECT COUNT(*) FROM PerformanceData").toLongLong();
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<ListRecorder> recorder;
};

TEST_F(Transactions, NotCommittedLeavesBothFilesByteIdentical)
{
    const QByteArray metaData = bytesOf(database->getPathOfFile(MetaDataSchema));
    const QByteArray performanceData = bytesOf(database->getPathOfFile(PerformanceDataSchema));
    {
        Database::Transaction transaction(database);
        for (int i = 0; i < 200; ++i)
            stored(*meta(database), "/music/new" + std::to_string(i) + ".mp3", "New");
        for (long long id = 2; id < 202; ++id)
            writePerformanceData(id);
        raiseListNotifications("Rolled back", 5);
    }
    EXPECT_EQ(bytesOf(database->getPathOfFile(MetaDataSchema)), metaData);
    EXPECT_EQ(bytesOf(database->getPathOfFile(PerformanceDataSchema)), performanceData);
    EXPECT_TRUE(recorder->taken().empty()) << "nothing of a rolled-back transaction reaches an observer";
    EXPECT_FALSE(database->isThisThreadPinned());
}

TEST_F(Transactions, CommitKeepsBothFilesAndDeliversStructureBeforeChanges)
{
    {
        Database::Transaction transaction(database);
        stored(*meta(database), "/music/second.mp3", "Second");
        writePerformanceData(2);
        raiseListNotifications("A", 1);
        raiseListNotifications("B", 2);
        EXPECT_TRUE(recorder->taken().empty()) << "held while the transaction is open";
        EXPECT_EQ(transaction.commit(), Ok);
        EXPECT_TRUE(transaction.isEnded());
    }
    EXPECT_EQ(recorder->taken(), (std::vector<std::string> { "added A", "added B", "count 1", "count 2" }));
    EXPECT_EQ(sqliteCli(metaFile(database), "SELECT COUNT(*) FROM Track").toInt(), 2);
    EXPECT_EQ(performanceRows(), 2);
}

TEST_F(Transactions, CommitFlagDecidesWhenTheObjectEnds)
{
    struct Case {
        std::vector<bool> flags;
        bool kept;
    };
    for (const Case& c : { Case { { true }, true }, Case { { true, false }, false }, Case { {}, false },
             Case { { false, true }, true } }) {
        const long long before = tracks();
        {
            Database::Transaction transaction(database);
            stored(*meta(database), "/music/flag" + std::to_string(before) + ".mp3");
            for (const bool flag : c.flags)
                transaction.setCommit(flag);
        }
        EXPECT_EQ(tracks(), before + (c.kept ? 1 : 0));
    }
}

TEST_F(Transactions, ImmediateNotificationsOutsideATransaction)
{
    raiseListNotifications("Now", 3);
    EXPECT_EQ(recorder->taken(), (std::vector<std::string> { "added Now", "count 3" }));
}

// The performance-data file commits first: where another program's read
// refuses its commit, nothing of the transaction is kept; where the
// meta-data commit fails after it, the tracks are not kept, and only rows
// without a track stay (the next insert of that id writes over them).
TEST_F(Transactions, FailedCommitIsReportedAndTheTracksAreNotKept)
{
    struct Case {
        const char* name;
        bool performanceDataRefused;
    };
    for (const Case& c : { Case { "performance data refused", true }, Case { "meta data refused", false } }) {
        SCOPED_TRACE(c.name);
        const long long rowsBefore = performanceRows();
        const QByteArray metaData = bytesOf(database->getPathOfFile(MetaDataSchema));
        const QByteArray performanceData = bytesOf(database->getPathOfFile(PerformanceDataSchema));
        std::optional<testsupport::SqliteReadHolder> reader;
        Database::Transaction transaction(database);
        const auto connection = meta(database);
        if (c.performanceDataRefused) {
            stored(*connection, "/music/refused.mp3");
        } else {
            // A foreign key checked only at the commit: a meta-data row of a
            // track that does not exist.
            ASSERT_EQ(connection->executeQueryWithBindingsNoResult("PRAGMA defer_foreign_keys = ON", {}), Ok);
            ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                          "INSERT INTO MetaData (id, type, text) VALUES (999, 1, 'orphan')", {}),
                Ok);
        }
        writePerformanceData(rowsBefore + 1);
        raiseListNotifications("Lost", 4);
        if (c.performanceDataRefused) {
            reader.emplace(QString::fromStdString(database->getPathOfFile(PerformanceDataSchema)));
            ASSERT_TRUE(reader->holds());
        }

        EXPECT_NE(transaction.commit(), Ok);
        reader.reset();
        EXPECT_FALSE(connection->isInTransaction());
        EXPECT_FALSE(database->getDatabaseConnectionPerformanceData()->isInTransaction());
        EXPECT_TRUE(recorder->taken().empty());
        EXPECT_EQ(bytesOf(database->getPathOfFile(MetaDataSchema)), metaData);
        if (c.performanceDataRefused)
            EXPECT_EQ(bytesOf(database->getPathOfFile(PerformanceDataSchema)), performanceData);
        else
            EXPECT_EQ(performanceRows(), rowsBefore + 1);
        EXPECT_NE(transaction.commit(), Ok) << "asking again gives the same answer";
    }
}

TEST_F(Transactions, FailedStartRollsBackWhatWasBegunAndThrows)
{
    Database::ConnectionThreadLock lock(database);
    ASSERT_TRUE(lock.pinned());
    const auto performanceData = database->getDatabaseConnectionPerformanceData();
    ASSERT_EQ(performanceData->beginTransaction(), Ok);
    try {
        Database::Transaction transaction(database);
        ADD_FAILURE() << "the performance-data file is in a transaction already";
    } catch (const exception& error) {
        EXPECT_STREQ(error.what(), "Failed starting transaction");
        EXPECT_NE(error.code(), Ok);
    }
    EXPECT_FALSE(meta(database)->isInTransaction()) << "the meta-data transaction begun first is rolled back";
    EXPECT_TRUE(database->isThisThreadPinned()) << "the pin of the outer lock stays";
    EXPECT_EQ(performanceData->rollbackTransaction(), Ok);
}

TEST_F(Transactions, NestedOnOneThreadFailsInTheConstructor)
{
    Database::Transaction outer(database);
    EXPECT_THROW(Database::Transaction inner(database), exception);
    EXPECT_TRUE(meta(database)->isInTransaction()) << "the outer transaction is untouched";
    EXPECT_TRUE(database->isThisThreadPinned());
}

TEST_F(Transactions, InsideAConnectionThreadLockTheThreadStaysPinned)
{
    Database::ConnectionThreadLock lock(database);
    const auto pinned = meta(database);
    {
        Database::Transaction transaction(database);
        EXPECT_EQ(meta(database), pinned) << "the transaction runs on the pinned connections";
        transaction.setCommit(true);
    }
    EXPECT_TRUE(database->isThisThreadPinned());
    EXPECT_FALSE(pinned->isInTransaction());
}

TEST_F(Transactions, PinnedConnectionsAreOnlyThisThreads)
{
    Database::Transaction transaction(database);
    const auto own = meta(database);
    std::shared_ptr<DatabaseConnectionInterface> other;
    std::thread([&] { other = database->getDatabaseConnectionMetaData(); }).join();
    EXPECT_NE(other, own);
    EXPECT_FALSE(other->isInTransaction());
}

TEST_F(Transactions, OnASingleConnectionOnlyThatConnectionIsInvolved)
{
    const auto connection = database->getDatabaseConnectionMetaData();
    const auto performanceData = database->getDatabaseConnectionPerformanceData();
    {
        Database::Transaction transaction(connection);
        EXPECT_TRUE(connection->isInTransaction());
        EXPECT_FALSE(performanceData->isInTransaction());
        EXPECT_FALSE(database->isThisThreadPinned());
        stored(*connection, "/music/single.mp3");
        transaction.setCommit(true);
    }
    EXPECT_FALSE(connection->isInTransaction());
    EXPECT_EQ(tracks(), 2);
}

TEST_F(Transactions, NoConnectionToBeginOnThrows)
{
    EXPECT_THROW(Database::Transaction(std::shared_ptr<DatabaseConnectionInterface>()), exception);
    EXPECT_THROW(Database::Transaction(std::shared_ptr<Database>()), exception);
    database->closeAllDatabaseConnections();
    EXPECT_THROW(Database::Transaction transaction(database), exception);
    EXPECT_FALSE(database->isThisThreadPinned());
}

TEST_F(Transactions, ObserversMayNotifyAgainFromInsideTheirCall)
{
    // An observer that raises a further notification while it is called:
    // no lock of the registry is held around the call.
    class Echo : public ListRecorder
    {
    public:
        explicit Echo(Librarian& librarian)
            : _librarian(librarian)
        {
        }
        void onListAdded(const List& list, bool) override
        {
            if (list._title.getValue() == "echo")
                return;
            auto echo = std::make_shared<List>();
            echo->_title.setValue("echo");
            _librarian.getListStructureObservers().addObserver(_newcomer);
            _librarian.getListStructureObservers().notify(
                [echo](ListStructureObserver& observer) { observer.onListAdded(*echo, false); });
        }

    private:
        Librarian& _librarian;
        std::shared_ptr<ListRecorder> _newcomer = std::make_shared<ListRecorder>();
    };
    auto echo = std::make_shared<Echo>(*librarian);
    librarian->getListStructureObservers().addObserver(echo);
    {
        Database::Transaction transaction(database);
        raiseListNotifications("First", 1);
        EXPECT_EQ(transaction.commit(), Ok);
    }
    EXPECT_EQ(recorder->taken(), (std::vector<std::string> { "added First", "added echo", "count 1" }));
}

} // namespace
} // namespace databasetest
