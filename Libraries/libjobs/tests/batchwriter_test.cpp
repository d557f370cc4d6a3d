// The batched writing of refreshed tracks: rows per statement and per batch,
// counted with SQLite's statement trace, upserts in place, one write group
// per library, and what a refused batch leaves behind.

#include "refreshfixtures.h"

#include "libjobs/chunkedrecordwriter.h"
#include "libjobs/updatetracksmetadatajob.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/mappingclass.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/value.h"

#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace
{

using namespace refreshfixtures;
using Status = ThreadWeaver::JobInterface::Status;

// Rows of the multi-row inserts into one table, per statement and per write
// transaction, on every SQLite connection the process opens while the trace
// is on (it lives as long as the process: connections may outlive a test).
class InsertTrace
{
public:
    static InsertTrace& start(const std::string& table)
    {
        InsertTrace& trace = instance();
        const std::lock_guard<std::mutex> lock(trace.m_mutex);
        trace.m_prefix = "INSERT INTO " + table + " ";
        trace.m_open.clear();
        trace.m_statements.clear();
        trace.m_transactions.clear();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&InsertTrace::attach));
        return trace;
    }
    ~InsertTrace() { sqlite3_reset_auto_extension(); }

    // Per database file.
    std::vector<int> statements(const std::string& file) const { return of(m_statements, file); }
    std::vector<int> transactions(const std::string& file) const { return of(m_transactions, file); }

private:
    InsertTrace() = default;
    static InsertTrace& instance()
    {
        static InsertTrace trace;
        return trace;
    }
    static int attach(sqlite3* db, const char**, const void*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &InsertTrace::traced, nullptr);
        return SQLITE_OK;
    }
    static int traced(unsigned, void*, void* statement, void* sql)
    {
        sqlite3* db = sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement));
        const char* file = sqlite3_db_filename(db, "main");
        instance().onStatement(db, file ? file : "", static_cast<const char*>(sql));
        return 0;
    }
    void onStatement(sqlite3* db, const std::string& file, const std::string& sql)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (sql.rfind("BEGIN", 0) == 0) {
            m_open[db] = 0;
        } else if (sql.rfind("END", 0) == 0 || sql.rfind("COMMIT", 0) == 0) {
            const auto open = m_open.find(db);
            if (open != m_open.end() && open->second > 0)
                m_transactions[file].push_back(open->second);
            if (open != m_open.end())
                m_open.erase(open);
        } else if (!m_prefix.empty() && sql.rfind(m_prefix, 0) == 0) {
            int rows = 1;
            for (std::size_t at = sql.find("), ("); at != std::string::npos; at = sql.find("), (", at + 1))
                ++rows;
            m_statements[file].push_back(rows);
            if (const auto open = m_open.find(db); open != m_open.end())
                open->second += rows;
        }
    }
    std::vector<int> of(const std::map<std::string, std::vector<int>>& counts, const std::string& file) const
    {
        const auto canonical
            = [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).canonicalFilePath(); };
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [name, values] : counts)
            if (canonical(name) == canonical(file))
                return values;
        return {};
    }

    mutable std::mutex m_mutex;
    std::string m_prefix;
    std::map<sqlite3*, int> m_open;
    std::map<std::string, std::vector<int>> m_statements;
    std::map<std::string, std::vector<int>> m_transactions;
};

// A record of a test table with eight bound columns.
class EightColumns : public librarian::MappingClass<EightColumns>
{
public:
    static const std::string kTableName;
    static std::vector<ColumnAccessor> initOffsets()
    {
        return { &column<&EightColumns::id>, &column<&EightColumns::a>, &column<&EightColumns::b>,
            &column<&EightColumns::c>, &column<&EightColumns::d>, &column<&EightColumns::e>, &column<&EightColumns::f>,
            &column<&EightColumns::g> };
    }

    librarian::ValuePrimaryKey<long long> id { kTableName, "id", true, true, true, false };
    librarian::Value<int> a { kTableName, "a" };
    librarian::Value<int> b { kTableName, "b" };
    librarian::Value<int> c { kTableName, "c" };
    librarian::Value<int> d { kTableName, "d" };
    librarian::Value<int> e { kTableName, "e" };
    librarian::Value<int> f { kTableName, "f" };
    librarian::Value<std::string> g { kTableName, "g" };
};
const std::string EightColumns::kTableName = "EightColumns";

class ChunkedWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trace = &InsertTrace::start(EightColumns::kTableName);
        connection = librarian::DatabaseConnectionSqlite::create(
            {}, librarian::MetaDataSchema, folder.file("t.db").toStdString(), nullptr, false);
        ASSERT_TRUE(connection);
        const EightColumns scratch;
        ASSERT_EQ(
            connection->createTableWithColumnsAndIndexes(EightColumns::kTableName, scratch.columns()), librarian::Ok);
        // A dependent row that a delete of its parent would take with it.
        ASSERT_EQ(connection->executeQueryWithBindingsNoResult(
                      "CREATE TABLE Child (id INTEGER PRIMARY KEY REFERENCES EightColumns (id) ON DELETE CASCADE)", {}),
            librarian::Ok);
    }
    std::vector<std::shared_ptr<EightColumns>> records(int count, int value, bool withKeys)
    {
        std::vector<std::shared_ptr<EightColumns>> out;
        for (int i = 0; i < count; ++i) {
            auto record = std::make_shared<EightColumns>();
            if (withKeys)
                record->id.setValue(i + 1);
            for (librarian::Value<int>* column :
                { &record->a, &record->b, &record->c, &record->d, &record->e, &record->f })
                column->setValue(value);
            record->g.setValue("row " + std::to_string(i));
            out.push_back(record);
        }
        return out;
    }
    std::string scalar(const std::string& sql) { return query(folder.file("t.db").toStdString(), sql); }

    testsupport::TempFolder folder;
    std::unique_ptr<librarian::DatabaseConnectionSqlite> connection;
    InsertTrace* trace = nullptr;
};

TEST_F(ChunkedWriter, EightColumnsGiveAHundredRowsAStatement)
{
    const auto first = records(250, 1, true);
    ASSERT_EQ(ChunkedRecordWriter::write(*connection, first), librarian::Ok);
    const std::string file = folder.file("t.db").toStdString();
    EXPECT_EQ(trace->statements(file), (std::vector<int> { 100, 100, 50 }));
    EXPECT_EQ(trace->transactions(file), (std::vector<int> { 250 })) << "one write transaction of its own";
    EXPECT_FALSE(first.front()->a.hasChanged());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EightColumns"), "250");
}

TEST_F(ChunkedWriter, StoredKeysAreUpdatedInPlaceAndNewOnesTaken)
{
    ASSERT_EQ(ChunkedRecordWriter::write(*connection, records(250, 1, true)), librarian::Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("INSERT INTO Child (id) VALUES (7)", {}), librarian::Ok);
    ASSERT_EQ(ChunkedRecordWriter::write(*connection, records(250, 2, true)), librarian::Ok);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EightColumns WHERE a = 2"), "250");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Child"), "1") << "never deleted and inserted again";

    const auto fresh = records(3, 3, false);
    ASSERT_EQ(ChunkedRecordWriter::write(*connection, fresh), librarian::Ok);
    EXPECT_EQ(fresh.front()->id.getValue(), 251);
    EXPECT_EQ(fresh.back()->id.getValue(), 253);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EightColumns"), "253");
}

TEST_F(ChunkedWriter, RefusedRangeWritesNothingAndKeepsTheMarks)
{
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("CREATE UNIQUE INDEX unique_g ON EightColumns (g)", {}),
        librarian::Ok);
    auto clashing = records(150, 1, true);
    clashing.back()->g.setValue("row 0");
    EXPECT_NE(ChunkedRecordWriter::write(*connection, clashing), librarian::Ok);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EightColumns"), "0");
    EXPECT_TRUE(clashing.front()->a.hasChanged());
    EXPECT_TRUE(clashing.back()->g.hasChanged());
    EXPECT_FALSE(connection->isInTransaction());
}

class BatchWriter : public ::testing::Test
{
protected:
    // A tagged mp3 with Serato markers, so that every refresh changes its
    // performance-data record.
    QString markedFile()
    {
        const QString path = folder.file("marked.mp3");
        if (!QFile::exists(path)) {
            ffmpegFile(
                path, { "-t", "0.2", "-ar", "44100", "-b:a", "32k", "-id3v2_version", "3", "-metadata", "TBPM=125" });
            addId3Extras(path, { { 1, 100, 0xff0000, "" } }, {});
        }
        return path;
    }
    // Bare stored tracks of links to the marked file in `target`, added in one go.
    std::vector<std::shared_ptr<librarian::Track>> addCopies(const std::string& target, int count)
    {
        const QString source = markedFile();
        std::vector<librarian::Database::TrackWithPerformanceData> pairs;
        std::vector<std::shared_ptr<librarian::Track>> tracks;
        for (int i = 0; i < count; ++i) {
            const std::string path = target + "/t" + std::to_string(i) + ".mp3";
            std::error_code error;
            std::filesystem::create_hard_link(source.toStdString(), path, error);
            EXPECT_FALSE(error) << error.message();
            auto track = std::make_shared<librarian::Track>();
            track->_path.setValue(path);
            track->_filename.setValue("t" + std::to_string(i) + ".mp3");
            tracks.push_back(track);
            pairs.push_back({ track, std::make_shared<librarian::PerformanceData>() });
        }
        EXPECT_EQ(library.librarian->addTracksWithPerformanceData(
                      pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
            librarian::Ok);
        for (const auto& track : tracks)
            EXPECT_GE(track->getUniversalId(), 0);
        return tracks;
    }
    Status run(const QSharedPointer<UpdateTracksMetadataJob>& job)
    {
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        return job->status();
    }

    // Before the library opens its first connection.
    const InsertTrace& trace = InsertTrace::start(librarian::PerformanceData::kTableName);
    testsupport::TempFolder folder;
    Library library { folder };
};

TEST_F(BatchWriter, TwoFullBatchesAndTheRest)
{
    const auto tracks = addCopies(library.folder() + "/Music", 2500);
    InsertTrace::start(librarian::PerformanceData::kTableName);
    auto job = QSharedPointer<UpdateTracksMetadataJob>::create(
        tracks, library.librarian, nullptr, 1 | UpdateTracksMetadataJob::kLeaveAlbumArt);
    ASSERT_EQ(run(job), Status::Status_Success);

    std::vector<int> batches = trace.transactions(library.performanceData());
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches.back(), 452) << "the rest is written last, on the job's own thread";
    EXPECT_EQ(batches[0], 1024);
    EXPECT_EQ(batches[1], 1024);
    EXPECT_EQ(
        query(library.performanceData(), "SELECT COUNT(*) FROM PerformanceData WHERE hasSeratoValues = 1"), "2500");
    EXPECT_EQ(query(library.metaData(), "SELECT COUNT(*) FROM Track WHERE bpm = 125"), "2500");
}

TEST_F(BatchWriter, TwoLibrariesGetOneGroupEach)
{
    ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    QDir().mkpath(folder.file("Drives/Stick"));
    const std::string stick = folder.file("Drives/Stick").toStdString();
    ASSERT_TRUE(library.librarian->findOrCreateDeviceForPath(stick, true));

    auto tracks = addCopies(library.folder() + "/Music", 3);
    const auto onStick = addCopies(stick, 2);
    tracks.insert(tracks.begin() + 1, onStick.begin(), onStick.end());
    const auto computer = tracks.front()->getDatabase().lock();
    const auto drive = onStick.front()->getDatabase().lock();
    ASSERT_TRUE(computer && drive);
    ASSERT_NE(computer, drive);
    InsertTrace::start(librarian::PerformanceData::kTableName);

    ASSERT_EQ(run(QSharedPointer<UpdateTracksMetadataJob>::create(
                  tracks, library.librarian, nullptr, 1 | UpdateTracksMetadataJob::kLeaveAlbumArt)),
        Status::Status_Success);
    EXPECT_EQ(trace.transactions(computer->getPathOfFile(librarian::PerformanceDataSchema)), (std::vector<int> { 3 }));
    EXPECT_EQ(trace.transactions(drive->getPathOfFile(librarian::PerformanceDataSchema)), (std::vector<int> { 2 }));
    ulvoUtils::path::setAdditionalDeviceRoots({});
}

TEST_F(BatchWriter, RefusedBatchFailsTheJobAndKeepsTheMarks)
{
    // Several tracks (refreshed on the private queue) and one alone (on the
    // job's own thread).
    QDir().mkpath(QString::fromStdString(library.folder() + "/Music/Single"));
    const std::vector<std::vector<std::shared_ptr<librarian::Track>>> runs {
        addCopies(library.folder() + "/Music", 3),
        addCopies(library.folder() + "/Music/Single", 1),
    };
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(library.metaData().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE UPDATE ON Track BEGIN SELECT RAISE(ABORT, 'refused'); END",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    for (const auto& tracks : runs) {
        SCOPED_TRACE(tracks.size());
        auto job = QSharedPointer<UpdateTracksMetadataJob>::create(
            tracks, library.librarian, nullptr, 1 | UpdateTracksMetadataJob::kLeaveAlbumArt);
        EXPECT_EQ(run(job), Status::Status_Failed);
        const QJsonObject error = QJsonDocument::fromJson(job->error()).object();
        EXPECT_FALSE(error.value("title").toString().isEmpty());
        EXPECT_TRUE(error.value("message").toString().startsWith("Unable to update tracks in Serato database ("))
            << job->error().toStdString();
        for (const auto& track : tracks)
            EXPECT_TRUE(track->_bpm.hasChanged()) << "kept for a later write";
    }
    EXPECT_EQ(query(library.metaData(), "SELECT COUNT(*) FROM Track WHERE bpm IS NULL"), "4");
}

TEST_F(BatchWriter, AbortBeforeRunWritesNothing)
{
    const auto tracks = addCopies(library.folder() + "/Music", 3);
    auto job = QSharedPointer<UpdateTracksMetadataJob>::create(tracks, library.librarian, nullptr, 1);
    job->requestAbort();
    EXPECT_EQ(run(job), Status::Status_Aborted);
    EXPECT_EQ(query(library.metaData(), "SELECT COUNT(*) FROM Track WHERE bpm IS NULL"), "3");
}

} // namespace
