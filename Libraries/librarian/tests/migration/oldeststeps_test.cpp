// The steps from the oldest schemas up to 1.7.1: the old blobs and what they
// become (loops in samples, anchor grids, cues as doubles), damaged blobs
// left as they were, the attribute tables rebuilt with their keys, the added
// columns, interruption, and whole runs on pairs make_legacy_library wrote.
#include "testsupport/besideprogram.h"
#include "migrationtestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/uniquedatabaseconnection.h"
#include "librarian/migration/columnmigrations.h"
#include "librarian/migration/copiedtrackmigrations.h"
#include "librarian/migration/oldestmigrations.h"

#include <QDataStream>
#include <QIODevice>
#include <QProcess>

#include <signal.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace migrationtest
{

namespace
{

using Step100 = DatabaseMigration1_0_0_to_1_1_0;
using Step110 = DatabaseMigration1_1_0_to_1_2_0;
using Grid = Step110::BeatGridHelper;

struct OldBeatData {
    qint32 sampleRate = 44100;
    qint64 length = 20 * 22050;
    qint64 firstBeat = 1000;
    double tempo = 120.0;
    bool firstBeats = true;
};

QByteArray oldBeatBytes(const OldBeatData& data)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << data.firstBeats << data.sampleRate << data.length;
    if (data.firstBeats)
        stream << data.firstBeat << data.firstBeat;
    stream << data.tempo << data.tempo;
    return bytes;
}

QByteArray oldBeatData(const OldBeatData& data)
{
    return qCompress(oldBeatBytes(data));
}

Step100::LoopDataHelper::LoopRegionHelper region(double in, double out, bool inSet, bool outSet, std::string name = "L")
{
    Step100::LoopDataHelper::LoopRegionHelper r;
    r.name = std::move(name);
    r.loopIn = in;
    r.loopOut = out;
    r.loopInSet = inSet;
    r.loopOutSet = outSet;
    r.color = { 1, 2, 3, 4 };
    return r;
}

Bytes loopBlob(const std::vector<Step100::LoopDataHelper::LoopRegionHelper>& regions)
{
    Step100::LoopDataHelper loops;
    loops.regions = regions;
    return loops.serialize();
}

QByteArray oldCues(const std::vector<qint64>& positions, qint64 count = -1)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << (count < 0 ? static_cast<qint64>(positions.size()) : count);
    for (const qint64 position : positions) {
        stream << quint8(3);
        stream.writeRawData("Cue", 3);
        stream << position;
        stream.writeRawData("\x01\x02\x03\x04", 4);
    }
    stream << qint64(500) << true << qint64(700);
    return bytes;
}

} // namespace

TEST(OldestBlobs, LoopsGoFromBeatsToSamplesThroughTheFirstBeatAndTempo)
{
    std::vector<Step100::LoopDataHelper::LoopRegionHelper> regions
        = { region(4, 8, true, true), region(4, 8, true, false), region(2, 3, false, true) };
    for (int i = 0; i < 6; ++i)
        regions.push_back(region(1, 2, true, true));
    struct Case {
        const char* name;
        OldBeatData beatData;
        double in;
        double out;
    };
    const Case cases[] = {
        { "120 BPM, first beat 1000", {}, 89200.0, 177400.0 },
        { "without first beats", { 44100, 441000, 1000, 120.0, false }, 88200.0, 176400.0 },
        { "tempo 300 is 240", { 44100, 441000, 1000, 300.0 }, 1000 + 4 * 11025.0, 1000 + 8 * 11025.0 },
        { "tempo 10 is 30", { 44100, 441000, 1000, 10.0 }, 1000 + 4 * 88200.0, 1000 + 8 * 88200.0 },
        { "tempo NaN is 30", { 44100, 441000, 1000, std::numeric_limits<double>::quiet_NaN() }, 1000 + 4 * 88200.0,
            1000 + 8 * 88200.0 },
        { "rate 0", { 0, 441000, 1000, 120.0 }, 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        Bytes out;
        std::string reason;
        ASSERT_TRUE(Step100::convertLoops(oldBeatData(c.beatData), loopBlob(regions), out, reason)) << c.name;
        Step100::LoopDataHelper loops;
        ASSERT_TRUE(loops.deserialize(out)) << c.name;
        ASSERT_EQ(loops.regions.size(), 9u);
        EXPECT_DOUBLE_EQ(loops.regions[0].loopIn, c.in) << c.name;
        EXPECT_DOUBLE_EQ(loops.regions[0].loopOut, c.out) << c.name;
        EXPECT_TRUE(loops.regions[0].loopInSet && loops.regions[0].loopOutSet) << c.name;
        EXPECT_EQ(loops.regions[0].color, (std::array<unsigned char, 4> { 1, 2, 3, 4 }));
        // One point set: still in beats; the ninth region is no loop.
        EXPECT_EQ(loops.regions[1].loopIn, 4.0) << c.name;
        EXPECT_EQ(loops.regions[2].loopOut, 3.0) << c.name;
        EXPECT_EQ(loops.regions[8].loopIn, 1.0) << c.name;
        EXPECT_NE(loops.regions[7].loopIn, 1.0) << c.name;
    }
}

TEST(OldestBlobs, NamesKeepTheirFirst255Bytes)
{
    const Bytes loops = loopBlob({ region(1, 2, true, true, std::string(300, 'n')) });
    ASSERT_EQ(loops.size(), 8u + 23u + 255u);
    EXPECT_EQ(loops[8], 255);
    Step110::CueDataHelper cues;
    Step110::CueDataHelper::QuickCueHelper cue;
    cue.name = std::string(300, 'c');
    cues.quickCues.push_back(cue);
    const QByteArray blob = cues.serialize();
    ASSERT_EQ(blob.size(), 8 + 1 + 255 + 8 + 4 + 8 + 1 + 8);
    EXPECT_EQ(static_cast<unsigned char>(blob[8]), 255);
}

TEST(OldestBlobs, GridsAreAnchoredOnTheFirstBeatAndEndAtTheFirstBeatAfterTheTrack)
{
    struct Case {
        const char* name;
        OldBeatData beatData;
        bool valid;
        Grid::BeatAnchorHelper first;
        Grid::BeatAnchorHelper last;
    };
    const Case cases[] = {
        { "first beat 1000", {}, true, { 1000, 20, 0 }, { 1000 + 20 * 22050, 0, 20 } },
        { "first beat -1000", { 44100, 20 * 22050, -1000, 120.0 }, true, { -1000 + 4 * 22050, 17, 3 },
            { -1000 + 21 * 22050, 0, 20 } },
        { "128 BPM", { 44100, 20 * 22050, 1000, 128.0 }, true, { 1000, 22, 0 },
            { 1000 + 22 * (44100 * 60.0 / 128), 0, 22 } },
        { "length 1", { 44100, 1, 1000, 120.0 }, false, {}, {} },
        { "rate 0", { 0, 20 * 22050, 1000, 120.0 }, false, {}, {} },
        { "negative rate", { -44100, 20 * 22050, 1000, 120.0 }, false, {}, {} },
        { "endless track", { 44100, std::numeric_limits<qint64>::max(), 1000, 30.0 }, false, {}, {} },
    };
    for (const Case& c : cases) {
        Step100::BeatDataHelper beatData;
        ASSERT_TRUE(beatData.deserialize(oldBeatBytes(c.beatData))) << c.name;
        Grid grid;
        grid.fromBeatDataHelper(beatData);
        EXPECT_EQ(grid.isValid, c.valid) << c.name;
        for (const auto* anchors : { &grid.currentAnchors, &grid.initialAnchors }) {
            ASSERT_EQ(anchors->size(), 2u);
            EXPECT_DOUBLE_EQ((*anchors)[0].samplePosition, c.first.samplePosition) << c.name;
            EXPECT_EQ((*anchors)[0].numberOfBeats, c.first.numberOfBeats) << c.name;
            EXPECT_EQ((*anchors)[0].beatIndex, c.first.beatIndex) << c.name;
            EXPECT_DOUBLE_EQ((*anchors)[1].samplePosition, c.last.samplePosition) << c.name;
            EXPECT_EQ((*anchors)[1].numberOfBeats, 0u) << c.name;
            EXPECT_EQ((*anchors)[1].beatIndex, c.last.beatIndex) << c.name;
        }
        // Header, two counts, four 24-byte anchors.
        const QByteArray blob = grid.serialize();
        ASSERT_EQ(blob.size(), 17 + 8 + 2 * 24 + 8 + 2 * 24) << c.name;
        double position = 0;
        std::int64_t index = 0;
        std::uint32_t beats = 0;
        std::memcpy(&position, blob.constData() + 17 + 8 + 48 + 8, 8);
        std::memcpy(&index, blob.constData() + 17 + 8 + 48 + 8 + 8, 8);
        std::memcpy(&beats, blob.constData() + 17 + 8 + 48 + 8 + 16, 4);
        EXPECT_DOUBLE_EQ(position, c.first.samplePosition) << c.name;
        EXPECT_EQ(index, c.first.beatIndex) << c.name;
        EXPECT_EQ(beats, c.first.numberOfBeats) << c.name;
    }
}

TEST(OldestBlobs, CuePositionsBecomeDoubles)
{
    const qint64 beyond = (qint64(1) << 53) + 1;
    QByteArray out;
    std::string reason;
    ASSERT_TRUE(Step110::convertQuickCues(oldCues({ -1, 441000, beyond }), out, reason)) << reason;
    QDataStream stream(out);
    qint64 count = 0;
    stream >> count;
    ASSERT_EQ(count, 3);
    const double expected[] = { -1.0, 441000.0, static_cast<double>(beyond) };
    for (const double position : expected) {
        quint8 length = 0;
        stream >> length;
        QByteArray name(length, '\0');
        stream.readRawData(name.data(), length);
        double read = 0;
        stream >> read;
        char color[4];
        stream.readRawData(color, 4);
        EXPECT_EQ(name, "Cue");
        EXPECT_EQ(read, position);
        EXPECT_EQ(QByteArray(color, 4), QByteArray("\x01\x02\x03\x04", 4));
    }
    double main = 0, initial = 0;
    bool manually = false;
    stream >> main >> manually >> initial;
    EXPECT_EQ(stream.status(), QDataStream::Ok);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(main, 500.0);
    EXPECT_TRUE(manually);
    EXPECT_EQ(initial, 700.0);
}

TEST(OldestBlobs, DamagedBlobsAreRefusedWithAReason)
{
    const QByteArray beatData = oldBeatData({});
    Bytes loops = loopBlob({ region(4, 8, true, true), region(1, 2, true, true) });
    Bytes truncatedLoops(loops.begin(), loops.end() - 10);
    Bytes hugeLoopCount = loops;
    const std::int64_t huge = std::int64_t(1) << 62;
    std::memcpy(hugeLoopCount.data(), &huge, 8);
    Bytes negativeLoopCount = loops;
    const std::int64_t negative = -1;
    std::memcpy(negativeLoopCount.data(), &negative, 8);
    QByteArray notZlib = beatData;
    for (int i = 4; i < notZlib.size(); ++i)
        notZlib[i] = static_cast<char>(0xA5 ^ i);
    QByteArray twoGigabytes = beatData;
    twoGigabytes[0] = static_cast<char>(0x80);
    QByteArray lyingSmall = beatData;
    lyingSmall[3] = 4;
    const QByteArray shortBeatData = qCompress(oldBeatBytes({}).left(20));

    struct LoopCase {
        const char* name;
        QByteArray beatData;
        Bytes loops;
    };
    const LoopCase loopCases[] = { { "truncated loop blob", beatData, truncatedLoops },
        { "loop count 2^62", beatData, hugeLoopCount }, { "negative loop count", beatData, negativeLoopCount },
        { "beat data no zlib stream", notZlib, loops }, { "beat data announcing 2 GB", twoGigabytes, loops },
        { "beat data holding more than it announces", lyingSmall, loops },
        { "beat data ending early", shortBeatData, loops }, { "empty beat data", QByteArray(), loops } };
    for (const LoopCase& c : loopCases) {
        Bytes out;
        std::string reason;
        EXPECT_FALSE(Step100::convertLoops(c.beatData, c.loops, out, reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
        QByteArray grid;
        if (c.loops == loops) {
            EXPECT_FALSE(Step110::convertBeatData(c.beatData, grid, reason)) << c.name;
            // Beats that cannot become samples are cleared, never kept as
            // though they were sample positions.
            Step100::LoopDataHelper cleared;
            ASSERT_TRUE(cleared.deserialize(out)) << c.name;
            ASSERT_EQ(cleared.regions.size(), 2u) << c.name;
            for (const auto& r : cleared.regions) {
                EXPECT_EQ(r.loopIn, 0.0) << c.name;
                EXPECT_EQ(r.loopOut, 0.0) << c.name;
                EXPECT_FALSE(r.loopInSet || r.loopOutSet) << c.name;
                EXPECT_EQ(r.name, "L") << c.name;
            }
        } else {
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }

    QByteArray cueCount = oldCues({ 1, 2 });
    QByteArray hugeCueCount = oldCues({ 1, 2 }, qint64(1) << 40);
    QByteArray moreCues = oldCues({ 1, 2 }, 3);
    QByteArray cutCues = cueCount.left(cueCount.size() - 3);
    QByteArray negativeCueCount = oldCues({ 1 });
    negativeCueCount.replace(0, 8, QByteArray(8, '\xff'));
    const QByteArray cueCases[] = { hugeCueCount, moreCues, cutCues, negativeCueCount };
    for (std::size_t i = 0; i < std::size(cueCases); ++i) {
        QByteArray out;
        std::string reason;
        EXPECT_FALSE(Step110::convertQuickCues(cueCases[i], out, reason)) << i;
    }
}

class OldestSteps : public ::testing::Test
{
protected:
    QString folder(const QString& name) const { return dir.path() + "/" + name; }
    std::string path(const QString& name) const { return folder(name).toStdString(); }

    void make(const QString& version, const QString& out, const QString& profile = "small", int tracks = 0)
    {
        QStringList arguments = { "--version", version, "--profile", profile, "--out", out };
        if (tracks > 0)
            arguments << "--tracks" << QString::number(tracks);
        const ToolRun ran = runDeveloperTool(testsupport::besideProgram(ULVO_MAKE_LEGACY_LIBRARY_PATH), arguments);
        ASSERT_EQ(ran.exitCode, 0) << ran.errors.toStdString();
    }

    std::shared_ptr<Database> openOnDevice(const QString& where, DatabaseInterruptor interruptor = {})
    {
        const auto device = std::make_shared<Device>(librarian->getLogCallback(), where.toStdString(), true, librarian);
        return device->addDatabaseLocationAbsolute(where.toStdString(), true, false, NormalDatabase, interruptor);
    }

    std::shared_ptr<Database> openPlain(const QString& where)
    {
        return Database::create(librarian->getLogCallback(), where.toStdString(), librarian->getNetworkFileSystem(),
            false, DatabaseConnectionInterface::kConnectionTypeSqlite, NormalDatabase, librarian);
    }

    QString sql(const QString& where, const char* file, const QString& statement)
    {
        return librariantest::sqliteCli(where + "/" + file, statement);
    }

    // Writes the blobs of one track of p.db.
    void setBlobs(
        const QString& where, long long id, const QByteArray& beatData, const Bytes& loops, const QByteArray& quickCues)
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open((where + "/p.db").toUtf8().constData(), &handle), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(handle, "UPDATE PerformanceData SET beatData = ?, loops = ?, quickCues = ? WHERE id = ?",
                -1, &statement, nullptr),
            SQLITE_OK);
        sqlite3_bind_blob(statement, 1, beatData.constData(), beatData.size(), SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 2, loops.data(), static_cast<int>(loops.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 3, quickCues.constData(), quickCues.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 4, id);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(handle), 1);
        sqlite3_finalize(statement);
        sqlite3_close(handle);
    }

    QByteArray blobOf(const QString& where, const char* column, long long id)
    {
        return QByteArray::fromHex(
            sql(where, "p.db", QString("SELECT hex(%1) FROM PerformanceData WHERE id = %2").arg(column).arg(id))
                .toLatin1());
    }

    bool logged(const std::string& part) const { return log.contains(part); }

    std::string logText() const
    {
        std::string text;
        for (const auto& entry : log.entries())
            text += entry.text + "\n";
        return text;
    }

    QTemporaryDir dir;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
};

TEST_F(OldestSteps, AOneZeroPairIsMigratedWithItsBlobsConverted)
{
    make("1.0.0", folder("a"));
    setBlobs(folder("a"), 1, oldBeatData({}), loopBlob({ region(4, 8, true, true) }), oldCues({ -1, 441000 }));
    registerOldestDatabaseMigrations(*librarian);
    const auto database = openOnDevice(folder("a"));
    ASSERT_TRUE(database) << logText();
    EXPECT_FALSE(database->isNotMigrated());
    EXPECT_EQ(versionOf(path("a"), "m.db"), kBuiltInChainEndText);
    EXPECT_EQ(versionOf(path("a"), "p.db"), kBuiltInChainEndText);
    EXPECT_TRUE(leftOvers(path("a")).isEmpty());

    Step100::LoopDataHelper loops;
    const QByteArray stored = blobOf(folder("a"), "loops", 1);
    ASSERT_TRUE(loops.deserialize(Bytes(stored.begin(), stored.end())));
    ASSERT_EQ(loops.regions.size(), 1u);
    EXPECT_EQ(loops.regions[0].loopIn, 89200.0);
    EXPECT_EQ(loops.regions[0].loopOut, 177400.0);

    QByteArray grid = qUncompress(blobOf(folder("a"), "beatData", 1));
    ASSERT_EQ(grid.size(), 17 + 2 * (8 + 2 * 24));
    double first = 0;
    std::memcpy(&first, grid.constData() + 17 + 8 + 48 + 8, 8);
    EXPECT_EQ(first, 1000.0);

    QDataStream cues(blobOf(folder("a"), "quickCues", 1));
    qint64 count = 0;
    quint8 length = 0;
    char name[3];
    double position = 0;
    cues >> count >> length;
    cues.readRawData(name, 3);
    cues >> position;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(position, -1.0);

    // Every other track of the rung was converted too, none left damaged.
    EXPECT_FALSE(logged("unchanged (damaged)")) << logText();
    EXPECT_EQ(sql(folder("a"), "p.db", "SELECT COUNT(*) FROM PerformanceData WHERE length(beatData) > 0"), "50");
    // The attribute tables have their keys and indexes, no backup is left.
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT name FROM pragma_index_list('MetaData') ORDER BY name"),
        "index_MetaData_id\nindex_MetaData_text\nindex_MetaData_type\nsqlite_autoindex_MetaData_1");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT name FROM pragma_index_list('MetaDataInteger') ORDER BY name"),
        "index_MetaDataInteger_id\nindex_MetaDataInteger_type\nindex_MetaDataInteger_value\n"
        "sqlite_autoindex_MetaDataInteger_1");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%Backup%'"), "0");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT name FROM pragma_table_info('CopiedTrack') ORDER BY cid"),
        "trackId\nuuidOfSourceDatabase\nidOfTrackInSourceDatabase");
    // Added columns hold 0 in the rows that were there.
    EXPECT_EQ(sql(folder("a"), "p.db",
                  "SELECT COUNT(*) FROM PerformanceData WHERE CAST(hasSeratoValues AS INTEGER) = 0 "
                  "AND CAST(hasRekordboxValues AS INTEGER) = 0"),
        "50");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM Track WHERE CAST(pdbImportKey AS INTEGER) = 0"), "50");
    for (const char* file : { "m.db", "p.db" })
        EXPECT_EQ(
            sql(folder("a"), file,
                "SELECT currentPlayedIndiciator || ',' || lastRekordBoxLibraryImportReadCounter FROM Information"),
            "0,0")
            << file;
    // Deleting a track takes its attribute rows with it.
    const QString rows = sql(folder("a"), "m.db", "SELECT COUNT(*) FROM MetaData");
    EXPECT_NE(rows, "0");
    EXPECT_EQ(sql(folder("a"), "m.db",
                  "PRAGMA foreign_keys = ON; DELETE FROM Track; SELECT COUNT(*) FROM MetaData; "
                  "SELECT COUNT(*) FROM MetaDataInteger"),
        "0\n0");
}

TEST_F(OldestSteps, AnEdgePairWithDamagedBlobsIsMigratedAndKeepsThemAsTheyWere)
{
    make("1.0.0", folder("edge"), "edge", 60);
    const QString before = sql(folder("edge"), "p.db", "SELECT id, hex(loops) FROM PerformanceData ORDER BY id");
    registerOldestDatabaseMigrations(*librarian);
    const auto database = openOnDevice(folder("edge"));
    ASSERT_TRUE(database) << logText();
    EXPECT_EQ(versionOf(path("edge"), "m.db"), kBuiltInChainEndText) << logText();
    EXPECT_TRUE(logged("tracks kept their loops unchanged (damaged)")) << logText();
    EXPECT_TRUE(logged("tracks kept their beat data unchanged (damaged)")) << logText();
    EXPECT_TRUE(logged("tracks kept their quick cues unchanged (damaged)")) << logText();
    EXPECT_TRUE(logged("tracks had their loops cleared (damaged beat data)")) << logText();
    EXPECT_TRUE(logged("beat data announces 2147483648 uncompressed bytes")) << logText();
    // A damaged loop blob is the one that was stored.
    const QStringList old = before.split('\n');
    const QStringList now
        = sql(folder("edge"), "p.db", "SELECT id, hex(loops) FROM PerformanceData ORDER BY id").split('\n');
    ASSERT_EQ(old.size(), now.size());
    int kept = 0;
    for (int i = 0; i < old.size(); ++i)
        if (i % 12 == 4 || i % 12 == 6) {
            EXPECT_EQ(old[i], now[i]) << i;
            ++kept;
        }
    EXPECT_GT(kept, 4);
    // Loops of damaged beat data hold no set loop: none left in beats.
    const QStringList blobs
        = sql(folder("edge"), "p.db", "SELECT hex(loops) FROM PerformanceData ORDER BY id").split('\n');
    ASSERT_EQ(blobs.size(), now.size());
    int cleared = 0;
    for (int i = 0; i < blobs.size(); ++i) {
        if (i % 12 != 7 && i % 12 != 9)
            continue;
        const QByteArray blob = QByteArray::fromHex(blobs[i].toLatin1());
        Step100::LoopDataHelper loops;
        ASSERT_TRUE(loops.deserialize(Bytes(blob.begin(), blob.end()))) << i;
        for (std::size_t r = 0; r < std::min(loops.regions.size(), Step100::kNumberOfConvertedRegions); ++r)
            EXPECT_FALSE(loops.regions[r].loopInSet && loops.regions[r].loopOutSet) << i << " " << r;
        ++cleared;
    }
    EXPECT_GT(cleared, 4);
    EXPECT_TRUE(integrityOk(path("edge")));
}

TEST_F(OldestSteps, WithoutTheRegisteredStepsAOneZeroPairStaysAsItWasAndIsUsedReadOnly)
{
    make("1.0.0", folder("a"));
    const QString before = dumpOf(path("a"));
    const auto database = openOnDevice(folder("a"));
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->isNotMigrated());
    EXPECT_EQ(dumpOf(path("a")), before);
}

TEST_F(OldestSteps, AnInterruptBetweenTracksRollsTheRunBack)
{
    make("1.0.0", folder("a"), "small", 200);
    const QString before = dumpOf(path("a"));
    registerOldestDatabaseMigrations(*librarian);
    DatabaseInterruptor interruptor;
    // Interrupts after the tenth track of the first step.
    class Interrupting : public DatabaseMigrationProgressObserverInterface
    {
    public:
        explicit Interrupting(DatabaseInterruptor interruptor)
            : _interruptor(interruptor)
        {
        }
        void onMigrationOverallProgressUpdate(Database&, float) override { }
        void onMigrationSchemaMigrationProgressIncrement(Database&, float) override { }
        void onMigrationDataMigrationProgressIncrement(Database&, float) override
        {
            if (++_tracks == 10)
                _interruptor.interrupt();
        }

    private:
        DatabaseInterruptor _interruptor;
        int _tracks = 0;
    };
    const auto observer = std::make_shared<Interrupting>(interruptor);
    librarian->databaseMigrationProgressNotification().addObserver(observer);
    const auto database = openOnDevice(folder("a"), interruptor);
    ASSERT_TRUE(database);
    EXPECT_TRUE(logged("Failed to migrate database: 29")) << logText();
    EXPECT_TRUE(database->isNotMigrated());
    EXPECT_EQ(dumpOf(path("a")), before);
}

TEST_F(OldestSteps, OldAttributeRowsKeepTheLastOfEachTrackAndTypeAndLoseThoseOfMissingTracks)
{
    make("1.2.0", folder("a"), "bare");
    const QString m = folder("a") + "/m.db";
    // 1000 rows over the 20 tracks, then a later duplicate and orphans.
    QString insert = "BEGIN; DELETE FROM MetaData; DELETE FROM MetaDataInteger;";
    for (int i = 0; i < 1000; ++i)
        insert += QString("INSERT INTO MetaData (id, type, text) VALUES (%1, %2, 't%3');")
                      .arg(1 + i % 20)
                      .arg(i / 20)
                      .arg(i);
    insert += "INSERT INTO MetaData (id, type, text) VALUES (1, 0, 'later');"
              "INSERT INTO MetaData (id, type, text) VALUES (999, 0, 'orphan');"
              "INSERT INTO MetaDataInteger (id, type, value) VALUES (2, 1, 5), (2, 1, 6), (998, 1, 7);"
              "COMMIT;";
    ASSERT_EQ(librariantest::sqliteCli(m, insert), "");
    const auto database = openOnDevice(folder("a"));
    ASSERT_TRUE(database) << logText();
    EXPECT_EQ(versionOf(path("a"), "m.db"), kBuiltInChainEndText);
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM MetaData"), "1000");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT text FROM MetaData WHERE id = 1 AND type = 0"), "later");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT text FROM MetaData WHERE id = 2 AND type = 0"), "t1");
    // (Type 12 is the attribute every track gets at 1.10.2.)
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT id || ':' || value FROM MetaDataInteger WHERE type = 1"), "2:6");
    EXPECT_TRUE(logged("MetaData: 1 earlier rows of the same track and type and 1 rows of missing tracks dropped"))
        << logText();
    EXPECT_TRUE(
        logged("MetaDataInteger: 1 earlier rows of the same track and type and 1 rows of missing tracks dropped"))
        << logText();
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%Backup%'"), "0");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM pragma_index_list('MetaData')"), "4");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM pragma_index_list('MetaDataInteger')"), "4");
    EXPECT_EQ(sql(folder("a"), "m.db", "PRAGMA foreign_key_check"), "");
}

TEST_F(OldestSteps, AThousandAttributeRowsGoBackInFourStatements)
{
    make("1.2.0", folder("a"), "bare");
    QString insert = "BEGIN; DELETE FROM MetaData;";
    for (int i = 0; i < 1000; ++i)
        insert += QString("INSERT INTO MetaData (id, type, text) VALUES (%1, %2, 't');").arg(1 + i % 20).arg(i / 20);
    ASSERT_EQ(librariantest::sqliteCli(folder("a") + "/m.db", insert + "COMMIT;"), "");
    const auto database = openPlain(folder("a"));
    ASSERT_TRUE(database);
    ProgressRecorder progress;
    {
        Database::Transaction transaction(database);
        const auto connection = database->getDatabaseConnectionMetaData();
        auto* sqlite = dynamic_cast<DatabaseConnectionSqlite*>(connection.get());
        if (!sqlite)
            if (auto* lease = dynamic_cast<UniqueDatabaseConnection*>(connection.get()))
                sqlite = dynamic_cast<DatabaseConnectionSqlite*>(&lease->leased());
        ASSERT_TRUE(sqlite);
        int inserts = 0;
        sqlite3_trace_v2(
            sqlite->getConnection(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* statement, void*) {
                const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (text && std::string(text).rfind("INSERT INTO MetaData ", 0) == 0)
                    ++*static_cast<int*>(context);
                return 0;
            },
            &inserts);
        EXPECT_EQ(DatabaseMigration1_2_0_to_1_3_0().upSchema(*database, {}, progress), Ok);
        sqlite3_trace_v2(sqlite->getConnection(), 0, nullptr, nullptr);
        EXPECT_EQ(inserts, 4);
        transaction.setCommit(true);
    }
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM MetaData"), "1000");
    EXPECT_EQ(sql(folder("a"), "m.db", "SELECT COUNT(*) FROM MetaDataBackup"), "");
}

TEST_F(OldestSteps, RunningTheColumnStepsAgainChangesNothing)
{
    make("1.3.0", folder("a"));
    const auto database = openOnDevice(folder("a"));
    ASSERT_TRUE(database) << logText();
    ASSERT_EQ(versionOf(path("a"), "m.db"), kBuiltInChainEndText);
    const QString migrated = dumpOf(path("a"));
    {
        const auto plain = openPlain(folder("a"));
        ASSERT_TRUE(plain);
        ProgressRecorder progress;
        Database::Transaction transaction(plain);
        EXPECT_EQ(DatabaseMigration1_3_0_to_1_4_0().upSchema(*plain, {}, progress), Ok);
        EXPECT_EQ(DatabaseMigration1_4_0_to_1_5_0().upSchema(*plain, {}, progress), Ok);
        EXPECT_EQ(DatabaseMigration1_5_0_to_1_6_0().upSchema(*plain, {}, progress), Ok);
        EXPECT_EQ(DatabaseMigration1_6_0_to_1_7_0().upSchema(*plain, {}, progress), Ok);
        EXPECT_EQ(DatabaseMigration1_7_0_to_1_7_1().upSchema(*plain, {}, progress), Ok);
        EXPECT_EQ(DatabaseMigration1_7_0_to_1_7_1().upData(*plain, {}, progress), Ok);
        transaction.setCommit(true);
    }
    EXPECT_EQ(dumpOf(path("a")), migrated);
}

TEST_F(OldestSteps, AFailedPerformanceDataAdditionFailsTheStep)
{
    make("1.5.0", folder("a"), "bare");
    const QString before = dumpOf(path("a"));
    const auto database = openPlain(folder("a"));
    ASSERT_TRUE(database);
    ProgressRecorder progress;
    {
        const Database::Transaction transaction(database);
        const auto performanceData = database->getDatabaseConnectionPerformanceData();
        ASSERT_EQ(performanceData->executeQueryWithBindingsNoResult("PRAGMA query_only = ON", {}), Ok);
        const EErrorCode result = DatabaseMigration1_5_0_to_1_6_0().upSchema(*database, {}, progress);
        EXPECT_NE(result, Ok);
        EXPECT_NE(result, NoConnectionForAlteration);
        ASSERT_EQ(performanceData->executeQueryWithBindingsNoResult("PRAGMA query_only = OFF", {}), Ok);
    }
    EXPECT_EQ(dumpOf(path("a")), before);
}

TEST_F(OldestSteps, AKillDuringALargeRunLeavesTheOriginalOrTheMigratedPair)
{
    make("1.0.0", folder("original"), "small", 20000);
    const QString original = dumpOf(path("original"));
    copyPair(path("original"), path("uncrashed"));
    const ToolRun uncrashed = runDeveloperTool(
        testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--to", kBuiltInChainEndText, folder("uncrashed") });
    ASSERT_EQ(uncrashed.exitCode, 0) << uncrashed.errors.toStdString();
    ASSERT_TRUE(uncrashed.output.contains(QString("version ") + kBuiltInChainEndText));
    const QString migrated = dumpOf(path("uncrashed"));
    ASSERT_NE(migrated, original);
    const long long events = eventsOf(uncrashed.output);
    ASSERT_GT(events, 20);
    int killed = 0;
    for (const long long k : { events / 10, events / 3, events / 2, events * 2 / 3, events * 9 / 10, events - 1 }) {
        const QString name = "kill" + QString::number(k);
        copyPair(path("original"), path(name));
        if (!killWhenPaused({ "--to", kBuiltInChainEndText, "--pause-at", QString::number(k), folder(name) }, k))
            continue;
        ++killed;
        const ToolRun recovered = runDeveloperTool(
            testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--recover-only", folder(name) });
        EXPECT_EQ(recovered.exitCode, 0) << recovered.errors.toStdString();
        const QString found = dumpOf(path(name));
        EXPECT_TRUE(found == original || found == migrated) << "killed at " << k << " of " << events;
        EXPECT_TRUE(integrityOk(path(name)));
        EXPECT_TRUE(leftOvers(path(name)).isEmpty()) << k;
        QDir(folder(name)).removeRecursively();
    }
    EXPECT_GE(killed, 5);
}

} // namespace migrationtest
