// The pairs make_legacy_library writes for every schema version: each has
// the tables, columns, keys, views and triggers its version had, passes
// SQLite's checks, is the same for the same seed, and opens on the computer
// and on a drive (held against its own version's layout there).
#include "testsupport/besideprogram.h"
#include "migrationtestsupport.h"

#include "librarian/schemalayouts.h"

#include <QDataStream>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <map>

namespace migrationtest
{

namespace
{

// The rows of a query on a file, each row's values joined by "|".
QStringList rowsOf(const QString& file, const std::string& sql)
{
    QStringList rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        ADD_FAILURE() << "cannot open " << file.toStdString();
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(handle) << " in " << sql;
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList values;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                values << (text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString("NULL"));
            }
            rows << values.join("|");
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

int makeRung(const std::string& version, const QString& out, const char* profile = "small", const char* seed = "3")
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_MAKE_LEGACY_LIBRARY_PATH),
        { "--version", QString::fromStdString(version), "--profile", profile, "--tracks", "30", "--seed", seed, "--out",
            out });
    EXPECT_TRUE(process.waitForFinished(120000));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::string textOf(const DatabaseVersion& version)
{
    return versionText(version);
}

DatabaseVersion parsed(const char* text)
{
    int numbers[3] = { 0, 0, 0 };
    std::sscanf(text, "%d.%d.%d", &numbers[0], &numbers[1], &numbers[2]);
    return DatabaseVersion(numbers[0], numbers[1], numbers[2]);
}

// One thing a layout has from one version on, up to (not including) another.
struct Held {
    const char* file;
    const char* kind; // table, view, trigger, index, column, key (a primary-key column)
    const char* name; // "Table.column" for columns and keys
    const char* since;
    const char* until; // empty: still there at 1.14.0
};

// What the schema steps between the versions add and remove.
const Held kHeld[] = {
    { "m.db", "table", "Track", "1.0.0", "" },
    { "m.db", "table", "AlbumArt", "1.0.0", "" },
    { "m.db", "column", "Track.pdbImportKey", "1.7.0", "" },
    { "m.db", "column", "Track.fileBytes", "1.14.0", "" },
    { "m.db", "column", "Information.currentPlayedIndiciator", "1.6.0", "" },
    { "p.db", "column", "Information.currentPlayedIndiciator", "1.6.0", "" },
    { "m.db", "column", "Information.lastRekordBoxLibraryImportReadCounter", "1.7.0", "" },
    { "p.db", "column", "Information.lastRekordBoxLibraryImportReadCounter", "1.7.0", "" },
    { "m.db", "key", "MetaData.type", "1.3.0", "" },
    { "m.db", "key", "MetaDataInteger.type", "1.3.0", "" },
    { "m.db", "table", "CopiedTrack", "1.3.0", "" },
    { "m.db", "column", "CopiedTrack.uuidOfSourceDatabase", "1.4.0", "" },
    { "m.db", "column", "CopiedTrack.idOfTrackInSourceDatabase", "1.4.0", "" },
    { "p.db", "column", "PerformanceData.hasSeratoValues", "1.5.0", "" },
    { "p.db", "column", "PerformanceData.hasRekordboxValues", "1.7.0", "" },
    { "p.db", "column", "PerformanceData.hasTraktorValues", "1.11.1", "" },
    { "m.db", "table", "Playlist", "1.0.0", "1.8.0" },
    { "m.db", "table", "Historylist", "1.0.0", "1.8.0" },
    { "m.db", "table", "Preparelist", "1.0.0", "1.8.0" },
    { "m.db", "table", "PlaylistTrackList", "1.0.0", "1.8.0" },
    { "m.db", "table", "HistorylistTrackList", "1.0.0", "1.8.0" },
    { "m.db", "column", "HistorylistTrackList.date", "1.0.0", "" },
    { "m.db", "table", "PreparelistTrackList", "1.0.0", "1.8.0" },
    { "m.db", "view", "Playlist", "1.8.0", "" },
    { "m.db", "view", "Historylist", "1.8.0", "" },
    { "m.db", "view", "Preparelist", "1.8.0", "" },
    { "m.db", "view", "PlaylistTrackList", "1.8.0", "" },
    { "m.db", "view", "HistorylistTrackList", "1.8.0", "" },
    { "m.db", "view", "PreparelistTrackList", "1.8.0", "" },
    { "m.db", "table", "List", "1.8.0", "" },
    { "m.db", "key", "List.type", "1.8.0", "" },
    { "m.db", "column", "List.isFolder", "1.8.0", "" },
    { "m.db", "index", "index_List_path", "1.8.0", "" },
    { "m.db", "table", "ListTrackList", "1.8.0", "" },
    { "m.db", "trigger", "trigger_insert_PlaylistTrackList", "1.8.0", "" },
    { "m.db", "trigger", "trigger_update_Preparelist", "1.8.0", "" },
    { "m.db", "table", "Crate", "1.0.0", "1.9.0" },
    { "m.db", "table", "CrateTrackList", "1.0.0", "1.9.0" },
    { "m.db", "table", "CrateParentList", "1.0.0", "1.9.0" },
    { "m.db", "table", "CrateHierarchy", "1.0.0", "1.9.0" },
    { "m.db", "view", "Crate", "1.9.0", "" },
    { "m.db", "view", "CrateTrackList", "1.9.0", "" },
    { "m.db", "view", "CrateParentList", "1.9.0", "" },
    { "m.db", "view", "CrateHierarchy", "1.9.0", "" },
    { "m.db", "table", "ListParentList", "1.9.0", "" },
    { "m.db", "table", "ListHierarchy", "1.9.0", "" },
    { "m.db", "trigger", "trigger_insert_Crate", "1.9.0", "" },
    { "m.db", "trigger", "trigger_delete_CrateTrackList", "1.9.0", "" },
    { "m.db", "trigger", "trigger_insert_CrateParentList", "1.9.0", "" },
    { "m.db", "trigger", "trigger_delete_CrateHierarchy", "1.9.0", "" },
    { "m.db", "column", "List.trackCount", "1.10.0", "" },
    { "m.db", "trigger", "trigger_track_added_to_ListTrackList", "1.10.0", "" },
    { "m.db", "trigger", "trigger_track_removed_from_ListTrackList", "1.10.0", "" },
    { "m.db", "trigger", "trigger_after_insert_List", "1.10.1", "" },
    { "m.db", "trigger", "trigger_insert_order_update_List", "1.11.0", "" },
    { "m.db", "column", "List.ordering", "1.12.0", "" },
    { "m.db", "table", "InternalDatabase", "1.13.0", "1.14.0" },
};

// The insert triggers of the list views, as each era's list record spelled
// them: what their statement writes into List.
struct InsertTrigger {
    const char* since;
    const char* until;
    const char* playlist; // text in trigger_insert_Playlist
    const char* crate; // text in trigger_insert_Crate (empty: none)
};

const InsertTrigger kInsertTriggers[] = {
    { "1.8.0", "1.8.1", "( id, type, title, path, isFolder )    VALUES ( NEW.id, 1, NEW.title, NEW.title || \";\", 0 )",
        "" },
    { "1.8.1", "1.9.0", "( id, type, title, path, isFolder, trackCount, ordering )", "" },
    { "1.9.0", "1.10.0",
        "( id, type, title, path, isFolder )    VALUES ( NEW.id, 1, NEW.title, NEW.title || \";\", 0 )",
        "( id, type, title, path, isFolder )    VALUES ( NEW.id, 4, NEW.title, NEW.path, 0 )" },
    { "1.10.0", "1.11.0", "( id, type, title, path, isFolder, trackCount )    VALUES ( NEW.id, 1, NEW.title",
        "VALUES ( NEW.id, 4, NEW.title, NEW.path, 0, 0 )" },
    { "1.11.0", "", "( id, type, title, path, isFolder, trackCount, ordering )",
        "VALUES ( NEW.id, 4, NEW.title, NEW.path, 0, 0, NEW.id )" },
};

bool within(const DatabaseVersion& version, const char* since, const char* until)
{
    return version >= parsed(since) && (!*until || version < parsed(until));
}

bool has(const QString& folder, const Held& held)
{
    const QString file = folder + "/" + held.file;
    const std::string kind = held.kind;
    if (kind == "column" || kind == "key") {
        const std::string name = held.name;
        const auto dot = name.find('.');
        for (const QString& row : rowsOf(file, "SELECT name, pk FROM pragma_table_info('" + name.substr(0, dot) + "')"))
            if (row.section('|', 0, 0).toStdString() == name.substr(dot + 1))
                return kind == "column" || row.section('|', 1, 1) != "0";
        return false;
    }
    return !rowsOf(file, "SELECT 1 FROM sqlite_master WHERE type = '" + kind + "' AND name = '" + held.name + "'")
                .isEmpty();
}

QString triggerText(const QString& folder, const char* name)
{
    const QStringList rows
        = rowsOf(folder + "/m.db", std::string("SELECT sql FROM sqlite_master WHERE name = '") + name + "'");
    return rows.isEmpty() ? QString() : rows.front();
}

} // namespace

// A library of an older version without one of its version's tables.
struct MissingTable {
    const char* version;
    const char* file;
    const char* table;
};

class LegacyLayouts : public ::testing::Test
{
protected:
    QString folder(const std::string& name) const { return dir.path() + "/" + QString::fromStdString(name); }
    std::shared_ptr<Database> openOnDevice(const QString& path, bool computer)
    {
        const auto device
            = std::make_shared<Device>(librarian->getLogCallback(), path.toStdString(), computer, librarian);
        return device->addDatabaseLocationAbsolute(path.toStdString(), true, false, NormalDatabase, {});
    }

    std::string logText() const
    {
        std::string text;
        for (const auto& entry : log.entries())
            text += "\n" + entry.text;
        return text;
    }

    QTemporaryDir dir;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());

    // Each library is refused, naming its missing table, and left as it was
    // (the computer's with no file beside its two).
    template <std::size_t N>
    void expectRefusedUntouched(const MissingTable (&cases)[N], bool computer, const std::string& prefix)
    {
        int index = 0;
        for (const MissingTable& c : cases) {
            SCOPED_TRACE(std::string(c.version) + " without " + c.table);
            const QString rung = folder(prefix + std::to_string(index++));
            ASSERT_EQ(makeRung(c.version, rung), 0);
            EXPECT_EQ(librariantest::sqliteCli(rung + c.file, QString("DROP TABLE %1").arg(c.table)), "");
            const QString before = dumpOf(rung.toStdString());
            EXPECT_FALSE(openOnDevice(rung, computer));
            EXPECT_NE(
                logText().find(rung.toStdString() + c.file + " (table " + c.table + " is missing)"), std::string::npos)
                << logText();
            EXPECT_EQ(dumpOf(rung.toStdString()), before);
            if (computer) {
                EXPECT_EQ(QDir(rung).entryList(QDir::Files), QStringList({ "m.db", "p.db" }));
            }
        }
    }
};

TEST_F(LegacyLayouts, EveryVersionsRungHasWhatItsVersionHad)
{
    ASSERT_EQ(writtenSchemaVersions().size(), 26u);
    for (const DatabaseVersion& version : writtenSchemaVersions()) {
        const std::string text = textOf(version);
        const QString rung = folder("v" + text);
        ASSERT_EQ(makeRung(text, rung, "edge"), 0) << text;
        EXPECT_EQ(versionOf(rung.toStdString(), "m.db"), QString::fromStdString(text));
        EXPECT_EQ(versionOf(rung.toStdString(), "p.db"), QString::fromStdString(text));
        EXPECT_TRUE(integrityOk(rung.toStdString())) << text;
        // Only the entries of missing tracks an edge library of the older
        // entry tables holds, and before 1.11.0 tracks whose art row is
        // missing, break a reference.
        QStringList broken;
        if (version < DatabaseVersion(1, 9, 0))
            broken << "CrateTrackList|Track";
        if (version < DatabaseVersion(1, 8, 0))
            broken << "PlaylistTrackList|Track";
        if (version < DatabaseVersion(1, 11, 0))
            broken << "Track|AlbumArt";
        EXPECT_EQ(rowsOf(rung + "/m.db",
                      "SELECT DISTINCT \"table\" || '|' || parent FROM pragma_foreign_key_check ORDER BY 1"),
            broken)
            << text;
        for (const Held& held : kHeld)
            EXPECT_EQ(has(rung, held), within(version, held.since, held.until))
                << text << ": " << held.kind << " " << held.name << " in " << held.file;
        for (const InsertTrigger& trigger : kInsertTriggers) {
            if (!within(version, trigger.since, trigger.until))
                continue;
            EXPECT_TRUE(triggerText(rung, "trigger_insert_Playlist").contains(trigger.playlist))
                << text << ": " << triggerText(rung, "trigger_insert_Playlist").toStdString();
            if (*trigger.crate)
                EXPECT_TRUE(triggerText(rung, "trigger_insert_Crate").contains(trigger.crate))
                    << text << ": " << triggerText(rung, "trigger_insert_Crate").toStdString();
            else
                EXPECT_TRUE(triggerText(rung, "trigger_insert_Crate").isEmpty()) << text;
        }
        // Every view of the rung reads.
        for (const QString& view : rowsOf(rung + "/m.db", "SELECT name FROM sqlite_master WHERE type = 'view'"))
            rowsOf(rung + "/m.db", "SELECT COUNT(*) FROM " + view.toStdString());
        // The statements of the layout are the rung's, each once.
        const SchemaLayout layout = schemaLayoutOf(version);
        EXPECT_EQ(rowsOf(rung + "/m.db", "SELECT COUNT(*) FROM sqlite_master WHERE sql IS NOT NULL").front().toInt(),
            static_cast<int>(layout.metaData.size() + layout.metaDataTriggers.size()))
            << text;
        EXPECT_EQ(rowsOf(rung + "/p.db", "SELECT COUNT(*) FROM sqlite_master WHERE sql IS NOT NULL").front().toInt(),
            static_cast<int>(layout.performanceData.size()))
            << text;
    }
    EXPECT_TRUE(schemaLayoutOf(DatabaseVersion(1, 6, 1)).metaData.empty());
    EXPECT_TRUE(schemaLayoutOf(DatabaseVersion(2, 0, 0)).metaData.empty());
}

// Lists and crates stand in the tables of their version, with their
// entries, paths and counts as that version kept them.
TEST_F(LegacyLayouts, ListsAndCratesAreWrittenWhereTheirVersionKeptThem)
{
    struct Case {
        const char* version;
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        { "1.7.1", "SELECT COUNT(*) FROM Playlist", "2" },
        { "1.7.1", "SELECT COUNT(*) > 0 FROM HistorylistTrackList WHERE date > 0", "1" },
        { "1.7.1", "SELECT COUNT(*) FROM CrateParentList WHERE crateOriginId = crateParentId", "1" },
        // Three crates, each inside the one before: a pair for every crate
        // above a crate.
        { "1.7.1", "SELECT COUNT(*) FROM CrateHierarchy", "3" },
        { "1.8.1", "SELECT group_concat(type) FROM (SELECT DISTINCT type FROM List ORDER BY type)", "1,2,3" },
        { "1.8.1", "SELECT COUNT(*) FROM Crate", "3" },
        { "1.8.1", "SELECT COUNT(*) FROM CrateParentList WHERE crateOriginId != crateParentId", "2" },
        { "1.9.0", "SELECT COUNT(*) FROM List WHERE type = 4 AND path LIKE '%;%;%;'", "1" },
        { "1.9.0", "SELECT COUNT(*) FROM ListParentList", "7" },
        { "1.9.0", "SELECT COUNT(*) FROM ListHierarchy", "3" },
        { "1.9.0", "SELECT COUNT(*) FROM HistorylistTrackList WHERE date = 0", "" },
        { "1.10.3",
            "SELECT COUNT(*) FROM List WHERE trackCount != (SELECT COUNT(*) FROM ListTrackList WHERE listId = List.id "
            "AND listType = List.type)",
            "0" },
        { "1.10.1", "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 12", "0" },
        { "1.10.2", "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 12", "30" },
        { "1.12.0", "SELECT group_concat(ordering) FROM (SELECT ordering FROM List WHERE type = 1 ORDER BY id)",
            "0,1" },
        { "1.2.0", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'CopiedTrack'", "0" },
        { "1.3.0", "SELECT COUNT(*) FROM CopiedTrack", "1" },
    };
    std::map<std::string, QString> rungs;
    for (const Case& c : cases) {
        if (!rungs.count(c.version)) {
            rungs[c.version] = folder(std::string("v") + c.version);
            ASSERT_EQ(makeRung(c.version, rungs[c.version]), 0) << c.version;
        }
        const QStringList rows = rowsOf(rungs[c.version] + "/m.db", c.query);
        if (!*c.expected) {
            EXPECT_NE(rows.value(0), "0") << c.version << ": " << c.query;
            continue;
        }
        EXPECT_EQ(rows.value(0), c.expected) << c.version << ": " << c.query;
    }
}

// Before 1.2.0 the performance data holds the beat data of a first beat and
// a tempo (compressed), loops in beats (1.0.0) or samples (1.1.0) and quick
// cues at integer positions; later pairs hold none of these layouts.
TEST_F(LegacyLayouts, OlderPerformanceDataHoldsTheBlobsOfItsVersion)
{
    for (const char* version : { "1.0.0", "1.1.0", "1.2.0" }) {
        const QString rung = folder(std::string("blobs") + version);
        ASSERT_EQ(makeRung(version, rung), 0);
        sqlite3* handle = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2((rung + "/p.db").toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(
                      handle, "SELECT beatData, loops, quickCues FROM PerformanceData", -1, &statement, nullptr),
            SQLITE_OK);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            const auto blob = [&](int column) {
                return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                    sqlite3_column_bytes(statement, column));
            };
            if (std::string(version) == "1.2.0") {
                EXPECT_EQ(sqlite3_column_type(statement, 0), SQLITE_NULL);
                continue;
            }
            QDataStream beatData(qUncompress(blob(0)));
            bool firstBeats = false;
            qint32 sampleRate = 0;
            qint64 length = 0, firstBeat = 0, initialFirstBeat = 0;
            double tempo = 0, initialTempo = 0;
            beatData >> firstBeats >> sampleRate >> length >> firstBeat >> initialFirstBeat >> tempo >> initialTempo;
            ASSERT_EQ(beatData.status(), QDataStream::Ok) << version;
            EXPECT_TRUE(firstBeats);
            EXPECT_EQ(sampleRate, 44100);
            EXPECT_GT(tempo, 30.0);
            EXPECT_LT(tempo, 240.0);

            const QByteArray loops = blob(1);
            ASSERT_EQ(loops.size(), 8 + 8 * (23 + 6)) << version;
            qint64 count = 0;
            std::memcpy(&count, loops.constData(), 8);
            EXPECT_EQ(count, 8);
            // The second region ("Loop 1") starts 4 beats after the first beat.
            double in = 0;
            std::memcpy(&in, loops.constData() + 8 + 29 + 1 + 6, 8);
            const double samplesPerBeat = 44100.0 * 60.0 / tempo;
            EXPECT_DOUBLE_EQ(in, std::string(version) == "1.0.0" ? 4.0 : firstBeat + 4 * samplesPerBeat) << version;

            QDataStream cues(blob(2));
            qint64 cueCount = 0;
            cues >> cueCount;
            EXPECT_EQ(cueCount, 8);
            quint8 nameLength = 0;
            cues >> nameLength;
            QByteArray name(nameLength, '\0');
            cues.readRawData(name.data(), nameLength);
            qint64 position = 0;
            cues >> position;
            EXPECT_EQ(name, "Cue 0");
            EXPECT_EQ(position, 441000);
        }
        sqlite3_finalize(statement);
        sqlite3_close(handle);
        EXPECT_EQ(rows, 30) << version;
    }
}

TEST_F(LegacyLayouts, TheSameSeedWritesTheSameBytes)
{
    for (const char* version : { "1.0.0", "1.8.0", "1.9.2", "1.11.2" }) {
        for (const char* profile : { "bare", "small", "edge" }) {
            // Written twice to the same folder: absolute track paths name it.
            const QString second = folder(std::string(version) + profile);
            const QString first = second + "-first";
            ASSERT_EQ(makeRung(version, second, profile, "11"), 0);
            ASSERT_TRUE(QDir().rename(second, first));
            ASSERT_EQ(makeRung(version, second, profile, "11"), 0);
            for (const char* file : { "/m.db", "/p.db" }) {
                QFile a(first + file);
                QFile b(second + file);
                ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
                EXPECT_TRUE(a.readAll() == b.readAll()) << version << " " << profile << file;
            }
        }
    }
    const QString other = folder("otherseed");
    ASSERT_EQ(makeRung("1.9.2", other, "small", "12"), 0);
    EXPECT_NE(dumpOf(other.toStdString()), dumpOf(folder("1.9.2smalla").toStdString()));
}

// A drive's library of an older version is held against its own version's
// layout: it opens to be migrated, and one with a view or trigger its
// version did not have is refused, untouched.
TEST_F(LegacyLayouts, EveryRungOpensOnTheComputerAndOnADrive)
{
    for (const DatabaseVersion& version : writtenSchemaVersions()) {
        const std::string text = textOf(version);
        for (const bool computer : { true, false }) {
            const QString rung = folder((computer ? "c" : "d") + text);
            ASSERT_EQ(makeRung(text, rung), 0) << text;
            const auto database = openOnDevice(rung, computer);
            ASSERT_TRUE(database) << text << (computer ? " on the computer" : " on a drive") << logText();
            // The factory's chain takes 1.2.0 on to its end; the two oldest
            // steps are not registered here.
            const bool chained = version >= DatabaseVersion(1, 2, 0) && version < kBuiltInChainEnd;
            EXPECT_EQ(textOf(database->getDatabaseVersion()), chained ? kBuiltInChainEndText : text);
            const auto connection = database->getDatabaseConnectionMetaData();
            ASSERT_TRUE(connection);
            std::shared_ptr<StatementInterface> statement;
            ASSERT_EQ(connection->prepareStatement("SELECT COUNT(*) FROM Track", statement), Ok) << text;
            ASSERT_EQ(statement->executeForNextResult(), Ok) << text;
            long long tracks = 0;
            ASSERT_EQ(statement->getResult(0, tracks), Ok);
            EXPECT_EQ(tracks, 30) << text;
        }
    }
}

// A library of 1.11.0 or later whose tracks name an art row that is
// missing is migrated with them kept as tracks without art, on the computer
// and on a drive, instead of being put back and used read only.
TEST_F(LegacyLayouts, ALaterLibraryWhoseArtRowIsMissingIsRepairedAndWritable)
{
    int repairs = 0;
    for (const char* version : { "1.11.0", "1.11.2", "1.12.0", "1.13.2" }) {
        for (const bool computer : { true, false }) {
            const std::string where = std::string(computer ? "art-c" : "art-d") + version;
            const QString rung = folder(where);
            ASSERT_EQ(makeRung(version, rung), 0) << where;
            EXPECT_EQ(librariantest::sqliteCli(rung + "/m.db",
                          "UPDATE Track SET idAlbumArt = 900000 + id WHERE id IN (SELECT id FROM Track ORDER BY id "
                          "LIMIT 2)"),
                "")
                << where;
            ASSERT_EQ(rowsOf(rung + "/m.db", "SELECT COUNT(*) FROM pragma_foreign_key_check"), QStringList { "2" })
                << where;
            const auto database = openOnDevice(rung, computer);
            ASSERT_TRUE(database) << where << logText();
            EXPECT_FALSE(database->isNotMigrated()) << where << logText();
            EXPECT_EQ(textOf(database->getDatabaseVersion()), kBuiltInChainEndText) << where;
            int said = 0;
            for (const auto& entry : log.entries())
                said += entry.text.find("2 tracks whose art row is missing kept without art") != std::string::npos;
            EXPECT_EQ(said, ++repairs) << where;
            EXPECT_EQ(rowsOf(rung + "/m.db", "SELECT COUNT(*) FROM pragma_foreign_key_check"), QStringList { "0" })
                << where;
            EXPECT_EQ(rowsOf(rung + "/m.db",
                          "SELECT COUNT(*) FROM Track AS t JOIN AlbumArt AS a ON a.id = t.idAlbumArt WHERE a.hash = ''"
                          " AND t.id IN (SELECT id FROM Track ORDER BY id LIMIT 2)"),
                QStringList { "2" })
                << where;
            const auto connection = database->getDatabaseConnectionMetaData();
            ASSERT_TRUE(connection);
            EXPECT_EQ(connection->executeQueryWithBindingsNoResult("UPDATE Track SET playOrder = 1", {}), Ok)
                << where << ": written, not read only";
        }
    }
}

// Every rung migrated on a drive opens there again at the program's version:
// the columns the chain added are held to the form the chain gives them.
TEST_F(LegacyLayouts, EveryMigratedRungOpensAgainOnADrive)
{
    for (const DatabaseVersion& version : writtenSchemaVersions()) {
        const std::string text = textOf(version);
        if (version < DatabaseVersion(1, 2, 0))
            continue; // the factory's chain starts there
        const QString rung = folder("again" + text);
        ASSERT_EQ(makeRung(text, rung, "edge"), 0) << text;
        {
            const auto migrated = openOnDevice(rung, false);
            ASSERT_TRUE(migrated) << text << logText();
            ASSERT_EQ(textOf(migrated->getDatabaseVersion()), kBuiltInChainEndText) << text << logText();
        }
        const auto again = openOnDevice(rung, false);
        ASSERT_TRUE(again) << text << logText();
        EXPECT_FALSE(again->isNotMigrated()) << text;
        EXPECT_TRUE(again->getDatabaseConnectionMetaData()) << text;
        EXPECT_TRUE(again->getDatabaseConnectionPerformanceData()) << text;
    }
}

TEST_F(LegacyLayouts, ADrivesOlderLibraryWithObjectsItsVersionLackedIsRefusedUntouched)
{
    struct Case {
        const char* version;
        const char* change;
    };
    const Case cases[] = {
        { "1.7.1", "CREATE TRIGGER trigger_extra AFTER INSERT ON Track BEGIN DELETE FROM MetaData; END" },
        { "1.7.1", "DROP TABLE Crate; CREATE VIEW Crate AS SELECT id, title, title AS path FROM Playlist" },
        { "1.10.0",
            "DROP TRIGGER trigger_insert_Playlist; CREATE TRIGGER trigger_insert_Playlist INSTEAD OF INSERT ON "
            "Playlist BEGIN DELETE FROM Track; END" },
        { "1.11.0", "CREATE VIEW Extra AS SELECT * FROM Track" },
        { "1.9.0", "DROP VIEW Crate; CREATE TABLE Crate ( [id] INTEGER )" },
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString rung = folder("hostile" + std::to_string(index++));
        ASSERT_EQ(makeRung(c.version, rung), 0);
        EXPECT_EQ(librariantest::sqliteCli(rung + "/m.db", c.change), "") << c.change;
        const QString before = dumpOf(rung.toStdString());
        EXPECT_FALSE(openOnDevice(rung, false)) << c.version << ": " << c.change;
        EXPECT_NE(logText().find("not a library: " + rung.toStdString() + "/m.db"), std::string::npos) << logText();
        EXPECT_EQ(dumpOf(rung.toStdString()), before) << c.change;
    }
}

// A drive's library of an older version without one of its version's
// tables would be migrated half way (a step altering the table gone) or on
// without it: it is refused untouched, naming the table.
TEST_F(LegacyLayouts, ADrivesOlderLibraryMissingATableOfItsVersionIsRefusedUntouched)
{
    const MissingTable cases[] = {
        { "1.7.1", "/m.db", "Crate" },
        { "1.9.0", "/m.db", "MetaData" },
        { "1.11.0", "/m.db", "Track" },
        { "1.13.2", "/p.db", "PerformanceData" },
    };
    expectRefusedUntouched(cases, false, "missing");
}

// The computer's own library of an older version without one of its
// version's tables would be migrated half way or on without it (its lists
// or tracks read as none): it is refused untouched, naming the table, as a
// drive's is.
TEST_F(LegacyLayouts, TheComputersOlderLibraryMissingATableOfItsVersionIsRefusedUntouched)
{
    const MissingTable cases[] = {
        { "1.0.0", "/m.db", "Playlist" },
        { "1.7.1", "/m.db", "Crate" },
        { "1.9.0", "/m.db", "MetaData" },
        { "1.11.0", "/m.db", "Track" },
        { "1.12.0", "/m.db", "ListTrackList" },
        { "1.13.2", "/p.db", "PerformanceData" },
    };
    expectRefusedUntouched(cases, true, "own");
}

} // namespace migrationtest
