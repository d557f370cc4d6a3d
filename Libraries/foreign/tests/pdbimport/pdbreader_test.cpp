// The Rekordbox export reader on files the test writes byte by byte: the
// tables and their strings, ranges, the analysis files' cues and how they
// merge, and damaged files, which end quickly with a warning.
#include "foreign/formats/pdbreader.h"

#include "exportmutations.h"
#include "exportwriter.h"

#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace
{

namespace ew = exportwriter;

// A drive folder holding the export written from `database`.
class Drive
{
public:
    QString root() const { return m_folder.path(); }
    void write(const QByteArray& bytes) const { m_folder.write(QStringLiteral("PIONEER/rekordbox/export.pdb"), bytes); }
    void writeFile(const QString& name, const QByteArray& bytes) const { m_folder.write(name, bytes); }

private:
    testsupport::TempFolder m_folder;
};

ew::Track track(std::uint32_t id)
{
    ew::Track row;
    row.id = id;
    row.title = QStringLiteral("Title %1").arg(id);
    row.filePath = QStringLiteral("/Contents/A/%1.wav").arg(id);
    row.fileName = QStringLiteral("%1.wav").arg(id);
    row.tempo = 12000 + id;
    row.year = 2000;
    row.rating = 3;
    row.artistId = id % 3 + 1;
    return row;
}

// 300 tracks over a chain of two data pages, three artists.
QByteArray threeHundred(std::uint32_t counter = 7)
{
    ew::Database database;
    for (int page = 0; page < 2; ++page) {
        std::vector<QByteArray> rows;
        for (std::uint32_t i = 1; i <= 150; ++i)
            rows.push_back(ew::trackRow(track(static_cast<std::uint32_t>(page * 150) + i)));
        database.addPage(PDBReader::Tracks, rows);
    }
    database.addPage(PDBReader::Artists,
        { ew::artistRow(1, "One"), ew::artistRow(2, QStringLiteral("Zwei \u00e4")), ew::artistRow(3, "Three") });
    return database.build(counter);
}

TEST(PdbReader, FindsTheExportBelowTheDriveAndReadsItsTables)
{
    Drive drive;
    EXPECT_FALSE(PDBReader::hasPioneerDB(drive.root()));
    drive.write(threeHundred(0x80000001u));
    EXPECT_TRUE(PDBReader::hasPioneerDB(drive.root()));
    EXPECT_FALSE(PDBReader::hasPioneerDB(drive.root() + "/PIONEER/rekordbox/export.pdb")) << "a file is no root";

    PDBReader reader(drive.root(), false);
    EXPECT_TRUE(reader.isValidDB());
    EXPECT_EQ(reader.getReadCounter(), static_cast<std::int32_t>(0x80000001u)) << "unsigned, returned as signed";
    EXPECT_EQ(reader.getNumTracks(), 300);
    EXPECT_EQ(reader.getNumArtists(), 3);
    EXPECT_EQ(reader.getNumGenres(), 0);

    std::vector<PDBTrack> tracks;
    reader.readTracks(tracks, 0, PDBReader::kToTheEnd);
    ASSERT_EQ(tracks.size(), 300u);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        ASSERT_EQ(tracks[i].id, static_cast<long long>(i + 1)) << "chain order, then slot order";
    const PDBTrack& last = tracks.back();
    EXPECT_EQ(last.title, "Title 300");
    EXPECT_EQ(last.filePath, "/Contents/A/300.wav");
    EXPECT_EQ(last.fileName, "300.wav");
    EXPECT_EQ(last.tempo, 12300u);
    EXPECT_EQ(last.sampleRate, 44100u);
    EXPECT_EQ(last.year, 2000);
    EXPECT_EQ(last.rating, 3);
    EXPECT_EQ(last.artistId, 1u);
    EXPECT_TRUE(last.comment.isEmpty());

    std::vector<PDBArtist> artists;
    reader.readArtists(artists, 0, PDBReader::kToTheEnd);
    ASSERT_EQ(artists.size(), 3u);
    EXPECT_EQ(artists[1].id, 2u);
    EXPECT_EQ(artists[1].name, QStringLiteral("Zwei \u00e4")) << "UTF-16 long string";
}

TEST(PdbReader, RangesClampAndATableIsScannedOnce)
{
    Drive drive;
    drive.write(threeHundred());
    PDBReader reader(drive.root(), false);
    struct Case {
        std::int32_t first;
        std::int32_t count;
        std::size_t expected;
        long long firstId;
    };
    for (const Case& c : { Case { 0, PDBReader::kToTheEnd, 300, 1 }, Case { 290, 128, 10, 291 }, Case { 300, 5, 0, 0 },
             Case { 500, PDBReader::kToTheEnd, 0, 0 }, Case { 128, 128, 128, 129 } }) {
        std::vector<PDBTrack> rows;
        reader.readTracks(rows, c.first, c.count);
        ASSERT_EQ(rows.size(), c.expected) << c.first << "+" << c.count;
        if (!rows.empty()) {
            EXPECT_EQ(rows.front().id, c.firstId);
        }
    }
    std::int32_t first = 10;
    std::int32_t count = PDBReader::kToTheEnd;
    EXPECT_EQ(reader.minMax(first, count, PDBReader::Tracks), 300);
    EXPECT_EQ(count, 300);
    EXPECT_EQ(reader.getNumTracks(), 300) << "a second count reads no chain again";
    reader.readIndexes(PDBReader::Tracks);
    EXPECT_EQ(reader.getNumTracks(), 600) << "an explicit rescan appends";
}

TEST(PdbReader, StringKinds)
{
    const auto raw = [](std::initializer_list<int> bytes) {
        QByteArray out;
        for (const int b : bytes)
            out.append(static_cast<char>(b));
        return out;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    const std::vector<Case> cases {
        { "short with kind 0x03 is empty", raw({ 0x03 }), "" },
        { "short ASCII", ew::shortString("abc"), "abc" },
        { "short up to its zero byte", raw({ 0x09, 'a', 'b', 0, 'c' }), "ab" },
        { "long 8-bit", ew::longString("long text", false), "long text" },
        { "long with length 4 is empty", raw({ 0x40, 4, 0, 0 }), "" },
        { "long with length below 4 is empty", raw({ 0x40, 2, 0, 0 }), "" },
        { "long UTF-16", ew::longString(QStringLiteral("\u00c4b"), true), QStringLiteral("\u00c4b") },
        { "even kind with a long string two bytes on", raw({ 0x02, 0 }) + ew::longString("inner", false), "inner" },
        { "even kind without one is empty", raw({ 0x02, 0, 0x05, 'x' }), "" },
        { "long string past the file's end is empty", raw({ 0x40, 0xFF, 0xFF, 0, 'a' }), "" },
    };
    ew::Database database;
    std::vector<QByteArray> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QByteArray row(4, '\0');
        ew::putU32(row, 0, static_cast<std::uint32_t>(i + 1));
        rows.push_back(row + cases[i].bytes);
    }
    database.addPage(PDBReader::Genres, rows);
    Drive drive;
    drive.write(database.build(1));
    PDBReader reader(drive.root(), false);
    std::vector<PDBGenre> genres;
    reader.readGenres(genres, 0, PDBReader::kToTheEnd);
    ASSERT_EQ(genres.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(genres[i].name, cases[i].text) << cases[i].name;
}

TEST(PdbReader, AHeaderThatFailsItsCheckIsReportedButStillReadFromARoot)
{
    QByteArray file = threeHundred();
    ew::putU32(file, 4, 8192);
    Drive drive;
    drive.write(file);
    PDBReader fromRoot(drive.root(), false);
    EXPECT_FALSE(fromRoot.isValidDB());
    EXPECT_EQ(fromRoot.getNumTracks(), 300);
    PDBReader fromFile(drive.root() + PDBReader::PDB_DB_PATH, true);
    EXPECT_FALSE(fromFile.isValidDB());
    EXPECT_EQ(fromFile.getNumTracks(), 0) << "a file opened as itself needs the check for its path";

    PDBReader nowhere(drive.root() + "/missing", false);
    EXPECT_EQ(nowhere.getReadCounter(), -1);
    EXPECT_EQ(nowhere.getNumTracks(), 0);
}

// ---- Damaged exports --------------------------------------------------------

struct Hostile {
    const char* name;
    QByteArray (*make)();
    std::int32_t tracks;
};

std::uint32_t nextOf(const QByteArray& file, int page)
{
    return qFromLittleEndian<std::uint32_t>(file.constData() + page * ew::kPage + 12);
}

QByteArray cycle()
{
    QByteArray file = threeHundred();
    // The chain 1 -> A -> B: B points back at A.
    const auto a = static_cast<int>(nextOf(file, 1));
    const auto b = static_cast<int>(nextOf(file, a));
    ew::Database::setNext(file, b, a);
    return file;
}

QByteArray truncatedRow()
{
    ew::Database database;
    std::vector<QByteArray> rows;
    for (std::uint32_t i = 1; i <= 150; ++i)
        rows.push_back(ew::trackRow(track(i)));
    database.addPage(PDBReader::Tracks, rows);
    QByteArray file = database.build(1);
    // The last row lies past the page's row table, at the file's end.
    const int last = file.lastIndexOf(ew::trackRow(track(150)));
    file.truncate(last + 20);
    return file;
}

QByteArray offsetPastThePage()
{
    ew::Database database;
    database.addPage(PDBReader::Tracks, { ew::trackRow(track(1)) });
    QByteArray file = database.build(1);
    const int page = file.size() / ew::kPage - 1;
    ew::putU16(file, page * ew::kPage + ew::kPage - 6, 0xFFF0);
    return file;
}

QByteArray negativeStringOffsets()
{
    ew::Track row = track(1);
    QByteArray bytes = ew::trackRow(row);
    for (int slot = 0; slot < 21; ++slot)
        ew::putU16(bytes, 0x5E + 2 * slot, static_cast<std::uint16_t>(-30000));
    ew::Database database;
    database.addPage(PDBReader::Tracks, { bytes });
    QByteArray file = database.build(1);
    // The data page moved to page 1, so that the offsets point before the file's start.
    const int data = static_cast<int>(nextOf(file, 1));
    file.replace(ew::kPage, ew::kPage, file.mid(data * ew::kPage, ew::kPage));
    ew::Database::writeHeader(file, 1, PDBReader::Tracks, 0, 1,
        qFromLittleEndian<std::uint16_t>(file.constData() + ew::kPage + 30),
        qFromLittleEndian<std::uint16_t>(file.constData() + ew::kPage + 28));
    file.truncate(data * ew::kPage);
    return file;
}

QByteArray rowCountOnAnEmptyPage()
{
    ew::Database database;
    QByteArray file = database.build(1);
    ew::Database::writeHeader(file, 1, PDBReader::Tracks, 0, 255, 0, ew::kPage - 40);
    return file;
}

QByteArray nextPastTheEnd()
{
    ew::Database database;
    QByteArray file = database.build(1);
    ew::Database::setNext(file, 1, 0x7FFFFFFF);
    return file;
}

TEST(PdbReader, DamagedExportsEndQuicklyWithAWarning)
{
    const std::vector<Hostile> cases {
        { "a chain A -> B -> A", &cycle, 300 },
        { "a file cut inside a row", &truncatedRow, 150 },
        { "a row offset past the page and the file", &offsetPastThePage, 0 },
        { "negative string offsets", &negativeStringOffsets, 1 },
        { "a row count of 255 on an empty page", &rowCountOnAnEmptyPage, 0 },
        { "a next page past the end", &nextPastTheEnd, 0 },
    };
    for (const Hostile& c : cases) {
        Drive drive;
        drive.write(c.make());
        testsupport::LogCapture log;
        QElapsedTimer timer;
        timer.start();
        PDBReader reader(drive.root(), false);
        EXPECT_EQ(reader.getNumTracks(), c.tracks) << c.name;
        std::vector<PDBTrack> rows;
        reader.readTracks(rows, 0, PDBReader::kToTheEnd);
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.tracks)) << c.name;
        EXPECT_LT(timer.elapsed(), 1000) << c.name;
        EXPECT_TRUE(log.contains("is damaged")) << c.name;
    }
}

// The tables of an export read from memory: the reader's counts beside the
// rows its own pages hold.
struct Read {
    bool damaged = false;
    std::int32_t tracks = 0;
    std::int64_t ownTracks = 0;
    std::size_t playlists = 0;
    std::size_t entries = 0;
    std::set<long long> ids;
};

Read readAll(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    EXPECT_TRUE(buffer->open(QIODevice::ReadOnly));
    PDBReader reader(std::move(buffer));
    Read read;
    std::vector<PDBTrack> tracks;
    reader.readTracks(tracks, 0, PDBReader::kToTheEnd);
    std::vector<PDBArtist> artists;
    reader.readArtists(artists, 0, PDBReader::kToTheEnd);
    std::vector<PDBPlaylist> playlists;
    reader.readPlaylists(playlists, 0, PDBReader::kToTheEnd);
    std::vector<PDBPlaylistItem> entries;
    reader.readPlaylistItems(entries, 0, PDBReader::kToTheEnd);
    for (const PDBTrack& track : tracks)
        read.ids.insert(track.id);
    read.damaged = reader.isDamaged();
    read.tracks = reader.getNumTracks();
    read.ownTracks = reader.rowsOfOwnPages(PDBReader::Tracks);
    read.playlists = playlists.size();
    read.entries = entries.size();
    return read;
}

TEST(PdbReader, EveryMutationOfAnExportIsFound)
{
    namespace em = exportmutations;
    const QByteArray whole = em::sample(3);
    const Read intact = readAll(whole);
    EXPECT_FALSE(intact.damaged);
    EXPECT_EQ(intact.tracks, 60);
    EXPECT_EQ(intact.ownTracks, 60);
    EXPECT_EQ(intact.playlists, 6u);
    EXPECT_EQ(intact.entries, 30u);

    for (const em::Mutation& mutation : em::mutations()) {
        SCOPED_TRACE(mutation.name);
        QByteArray file = whole;
        mutation.apply(file);
        ASSERT_NE(file, whole);
        testsupport::LogCapture log;
        const Read read = readAll(file);
        // Damaged, or (a chain cut at a page that looks whole) fewer rows
        // chained than the table's own pages hold.
        EXPECT_TRUE(read.damaged || read.ownTracks != read.tracks)
            << read.tracks << " of " << read.ownTracks << " tracks";
        EXPECT_EQ(read.damaged, log.contains("is damaged"));
    }

    // Pages moved with their own numbers and links made anew are a whole export in another order.
    QByteArray moved = whole;
    const std::vector<int> pages = em::chain(moved, 0);
    em::swapPages(moved, pages[0], pages[2]);
    for (const int page : { pages[0], pages[2] })
        ew::putU32(moved, page * ew::kPage + 4, static_cast<std::uint32_t>(page));
    ew::Database::setNext(moved, 1, pages[0]);
    ew::Database::setNext(moved, pages[0], pages[1]);
    ew::Database::setNext(moved, pages[1], pages[2]);
    ew::Database::setNext(moved, pages[2], 0);
    const Read reordered = readAll(moved);
    EXPECT_FALSE(reordered.damaged);
    EXPECT_EQ(reordered.tracks, 60);
    EXPECT_EQ(reordered.ids, intact.ids);
}

TEST(PdbReader, TheExportFuzzSeedsHoldTheMutationTable)
{
    namespace em = exportmutations;
    const QDir seeds(testsupport::besideProgram(ULVO_PDBEXPORT_SEEDS));
    // ULVO_WRITE_SEEDS=1 writes them anew after the table changed.
    const bool write = qEnvironmentVariableIntValue("ULVO_WRITE_SEEDS") == 1;
    for (const em::Mutation& mutation : em::mutations()) {
        QByteArray file = em::sample(3);
        mutation.apply(file);
        const QString name = seeds.filePath(QStringLiteral("damaged-%1.pdb").arg(QString::fromLatin1(mutation.name)));
        QFile seed(name);
        if (write) {
            ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
            ASSERT_EQ(seed.write(file), file.size());
            continue;
        }
        ASSERT_TRUE(seed.open(QIODevice::ReadOnly)) << name.toStdString() << ": run with ULVO_WRITE_SEEDS=1";
        EXPECT_TRUE(seed.readAll() == file) << name.toStdString() << " differs from its mutation";
    }
}

TEST(PdbReader, ADamagedRowGivesAnEmptyRecordAndItsNeighboursStayWhole)
{
    Drive drive;
    drive.write(truncatedRow());
    PDBReader reader(drive.root(), false);
    std::vector<PDBTrack> rows;
    reader.readTracks(rows, 0, PDBReader::kToTheEnd);
    ASSERT_EQ(rows.size(), 150u);
    EXPECT_EQ(rows[148].title, "Title 149");
    EXPECT_EQ(rows[149].id, 0);
    EXPECT_TRUE(rows[149].filePath.isEmpty());
}

// ---- Analysis files ------------------------------------------------------

TEST(PdbCues, SectionsOfBothFilesAreReadAndMerged)
{
    Drive drive;
    const std::vector<ew::Cue> basic { { 1, false, 1500, 0, 0, {}, 0, -1 }, { 0, true, 4000, 8000, 0, {}, 0, -1 },
        { 2, false, 2500, 0, 0, {}, 0, -1 } };
    const std::vector<ew::Cue> extended { { 1, false, 1500, 0, 0, QStringLiteral("Drop"), 0x00FF0000, -1 },
        { 0, true, 4000, 8000, 3, {}, 0, -1 } };
    drive.writeFile("PIONEER/USBANLZ/P1/ANLZ0000.DAT", ew::analysisFile(ew::basicCueList(basic)));
    drive.writeFile("PIONEER/USBANLZ/P1/ANLZ0000.EXT", ew::analysisFile(ew::extendedCueList(extended)));
    PDBReader reader(drive.root(), false);
    std::vector<PDBCue> cues;
    ASSERT_TRUE(reader.getCuePoints(cues, "/PIONEER/USBANLZ/P1/ANLZ0000.DAT"));
    ASSERT_EQ(cues.size(), 2u) << "hot cue 2 has no extended entry and comes after a match";
    EXPECT_EQ(cues[0].hotCue, 1);
    EXPECT_EQ(cues[0].comment, "Drop");
    EXPECT_EQ(cues[0].color, (PDBCue::Color { 0x00, 0xFF, 0x00, 0x00 }));
    EXPECT_TRUE(cues[1].isMemory);
    EXPECT_TRUE(cues[1].isLoop);
    EXPECT_EQ(cues[1].loopEnd, 8000u);
    EXPECT_EQ(cues[1].color, (PDBCue::Color { 0x01, 0xF8, 0xA0, 0x30 })) << "memory cue colour 3";

    EXPECT_FALSE(reader.getCuePoints(cues, "/PIONEER/USBANLZ/P1/MISSING.DAT"));
    drive.writeFile("PIONEER/USBANLZ/P2/ANLZ0000.DAT", ew::analysisFile(ew::basicCueList(basic)));
    cues.clear();
    ASSERT_TRUE(reader.getCuePoints(cues, "/PIONEER/USBANLZ/P2/ANLZ0000.DAT"));
    EXPECT_EQ(cues.size(), 3u) << "without an .EXT the basic cues stay";
    EXPECT_EQ(cues[1].loopEnd, 8000u);
    EXPECT_EQ(cues[0].loopEnd, 0u) << "a cue that is no loop reads no end";
    cues.clear();
    EXPECT_FALSE(reader.getCuePoints(cues, "/PIONEER/../../ANLZ0000.DAT")) << "paths stay on the drive";
}

TEST(PdbCues, MergeCases)
{
    const auto cue = [](int hot, std::uint32_t position, std::uint32_t end = 0, const char* comment = "") {
        PDBCue c;
        c.hotCue = hot;
        c.isMemory = hot == 0;
        c.isLoop = end != 0;
        c.position = position;
        c.loopEnd = end;
        c.comment = QString::fromLatin1(comment);
        return c;
    };
    struct Case {
        const char* name;
        std::vector<PDBCue> basic;
        std::vector<PDBCue> extended;
        std::vector<QString> expected;
    };
    const auto names = [](const std::vector<PDBCue>& cues) {
        std::vector<QString> out;
        for (const PDBCue& c : cues)
            out.push_back(QStringLiteral("%1@%2%3").arg(c.hotCue).arg(c.position).arg(c.comment));
        return out;
    };
    const std::vector<Case> cases {
        { "no extended list keeps every basic cue", { cue(1, 10), cue(2, 20) }, {}, { "1@10", "2@20" } },
        { "extended cues replace their basic ones", { cue(1, 10), cue(2, 20) },
            { cue(2, 20, 0, "b"), cue(1, 10, 0, "a") }, { "1@10a", "2@20b" } },
        { "basic cues before the first match stay", { cue(3, 30), cue(1, 10) }, { cue(1, 10, 0, "a") },
            { "3@30", "1@10a" } },
        { "after a match unmatched basic cues go", { cue(1, 10), cue(3, 30) }, { cue(1, 10, 0, "a") }, { "1@10a" } },
        { "extended-only cues never appear", { cue(1, 10) }, { cue(5, 50, 0, "e") }, { "1@10" } },
        { "memory cues match on position and end", { cue(0, 40, 80) },
            { cue(0, 40, 90, "wrong end"), cue(0, 40, 80, "m") }, { "0@40m" } },
        { "a memory cue never matches a hot cue", { cue(0, 10) }, { cue(1, 10, 0, "h") }, { "0@10" } },
        { "one extended cue serves two basic ones", { cue(1, 10), cue(1, 11) }, { cue(1, 10, 0, "a") },
            { "1@10a", "1@10a" } },
    };
    for (const Case& c : cases) {
        std::vector<PDBCue> out;
        PDBReader::mergeCues(c.basic, c.extended, out);
        EXPECT_EQ(names(out), c.expected) << c.name;
    }
}

TEST(PdbCues, ExtendedEntriesColoursAndCommentLengths)
{
    struct Case {
        const char* name;
        ew::Cue cue;
        PDBCue::Color color;
        QString comment;
    };
    const std::vector<Case> cases {
        { "memory cue colour 0 is none", { 0, false, 10, 0, 0, {}, 0x01020304, -1 }, {}, {} },
        { "memory cue colour above 8 is none", { 0, false, 10, 0, 9, {}, 0x01020304, -1 }, {}, {} },
        { "memory cue colour 8", { 0, false, 10, 0, 8, {}, 0, -1 }, { 0x01, 0x98, 0x08, 0xF8 }, {} },
        { "a hot cue keeps its own bytes", { 4, false, 10, 0, 2, QStringLiteral("C\u00e9"), 0x00112233, -1 },
            { 0x00, 0x11, 0x22, 0x33 }, QStringLiteral("C\u00e9") },
        { "a length byte of 0x80 or more reads no comment", { 4, false, 10, 0, 0, {}, 0x00445566, 0x90 },
            { 0x00, 0x44, 0x55, 0x66 }, {} },
    };
    for (const Case& c : cases) {
        QByteArray bytes = ew::analysisFile(ew::extendedCueList({ c.cue }));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        std::vector<PDBCue> basic;
        std::vector<PDBCue> extended;
        ASSERT_TRUE(PDBReader::readAnalysis(buffer, basic, extended)) << c.name;
        ASSERT_EQ(extended.size(), 1u) << c.name;
        EXPECT_EQ(extended[0].color, c.color) << c.name;
        EXPECT_EQ(extended[0].comment, c.comment) << c.name;
        EXPECT_EQ(extended[0].position, 10u) << c.name;
    }
}

TEST(PdbCues, DamagedSectionsEndTheWalk)
{
    const std::vector<ew::Cue> one { { 1, false, 100, 0, 0, {}, 0, -1 } };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool result;
        std::size_t cues;
    };
    QByteArray minusOne = ew::analysisFile(ew::basicCueList(one) + ew::section("PQTZ", 12, QByteArray(8, '\0')));
    ew::putBe32(minusOne, minusOne.size() - 20 + 8, 0xFFFFFFFF);
    QByteArray zero = ew::analysisFile(ew::section("PQTZ", 12, {}) + ew::basicCueList(one));
    ew::putBe32(zero, 28 + 8, 0);
    QByteArray pastTheEnd = ew::analysisFile(ew::basicCueList(one));
    ew::putBe32(pastTheEnd, 28 + 8, 0x7FFFFFF0);
    QByteArray shortSection = ew::analysisFile(ew::basicCueList(one) + ew::section("PQTZ", 12, {}));
    ew::putBe32(shortSection, shortSection.size() - 12 + 8, 4);
    const std::vector<Case> cases {
        { "a section of length -1", minusOne, true, 1 },
        { "a section of length 0 fails the file", zero, false, 0 },
        { "a list running past the file", pastTheEnd, true, 0 },
        { "a section shorter than its header", shortSection, true, 1 },
    };
    for (const Case& c : cases) {
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        std::vector<PDBCue> basic;
        std::vector<PDBCue> extended;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(PDBReader::readAnalysis(buffer, basic, extended), c.result) << c.name;
        EXPECT_EQ(basic.size(), c.cues) << c.name;
        EXPECT_LT(timer.elapsed(), 1000) << c.name;
    }
}

} // namespace
