#pragma once
// A folder-backed drive with its own library and a Rekordbox export written
// byte by byte: 300 tracks over two chained pages with their names, a key,
// an artwork picture, a playlist tree (a folder listed after its child) and
// the analysis files of the first tracks; WAV files made with sox at the
// tracks' paths. The drive's library files are read back with sqlite3.

#include "exportwriter.h"

#include "foreign/rekordboximportjob.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/colortranslator.h"

#include "testsupport/sox.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/Queue>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSharedPointer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pdbimporttest
{

namespace ew = exportwriter;

constexpr int kTracks = 300;
// Tracks whose paths lie outside "/Contents/": never removed by a later import.
constexpr int kOutsideContents = 298;
constexpr const char* kPalette[8]
    = { "#ff102030", "#ff203040", "#ff304050", "#ff405060", "#ff506070", "#ff607080", "#ff708090", "#ff8090a0" };

inline bool makeWav(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return testsupport::sox({ QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
               QStringLiteral("1"), path, QStringLiteral("synth"), QStringLiteral("0.05"), QStringLiteral("sine"),
               QStringLiteral("440") })
        == 0;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What the export holds; tests change it before writing.
struct Export {
    std::uint32_t counter = 41;
    std::set<int> left;
    // A track whose path leaves the drive.
    bool withEscapingPath = false;
    // Playlists whose parent never comes, and two folders that are each other's parent.
    bool withOrphans = false;
    // Two more rows naming tracks 5 and 6 again (the second as UTF-16 text
    // that goes on past a zero unit, which the reader ends there).
    bool withRepeatedPaths = false;
    // Rows naming files whose names differ only in their Unicode form (the
    // test makes the files), and one whose name holds an unpaired surrogate.
    std::vector<QString> namedPaths;
    // A folder "Same" beside a plain playlist "Same", holding a playlist and
    // a folder with a playlist; the playlist first, or the folder.
    enum class Siblings { None, PlaylistFirst, FolderFirst };
    Siblings siblings = Siblings::None;
};

class DriveFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        QDir(roots.path()).mkpath(QStringLiteral("USB"));
        QDir(computer.path()).mkpath(QStringLiteral("Library"));
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        ASSERT_TRUE(librarian->addDefaultDevice(computer.file("Library").toStdString()));
        ASSERT_TRUE(librarian->findOrCreateDeviceForPath(drive().toStdString(), true));
        map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        for (int i = 0; i < 8; ++i)
            map->registerProperty(QStringLiteral("/Scheme/ActionPanel/PadPalette/Color%1").arg(i + 1).toStdString(),
                ColorTranslator::createInitialState(QString::fromLatin1(kPalette[i])), true);
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QString drive() const { return roots.file(QStringLiteral("USB")); }
    QString driveFile(const QString& name) const { return drive() + QLatin1Char('/') + name; }
    QString libraryFile(const char* name) const
    {
        return drive() + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/" + name;
    }
    QString sql(const char* file, const QString& statement) const
    {
        return testsupport::sqliteWaiting(libraryFile(file), statement);
    }
    // The content of both library files, as sqlite3 dumps it.
    QString dump() const
    {
        return testsupport::sqliteWaiting(libraryFile("m.db"), ".dump")
            + testsupport::sqliteWaiting(libraryFile("p.db"), ".dump");
    }

    static QString filePath(int id)
    {
        return id > kOutsideContents ? QStringLiteral("/Other/track %1.wav").arg(id)
                                     : QStringLiteral("/Contents/Artist/track %1.wav").arg(id);
    }

    // The WAV files (one made by sox, copied) and the artwork picture.
    void makeFiles()
    {
        const QString first = driveFile(filePath(1));
        ASSERT_TRUE(makeWav(first));
        for (int id = 2; id <= kTracks; ++id) {
            QDir().mkpath(QFileInfo(driveFile(filePath(id))).absolutePath());
            ASSERT_TRUE(QFile::copy(first, driveFile(filePath(id))));
        }
        QImage picture(600, 400, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 40));
        QDir().mkpath(driveFile("PIONEER/Artwork/00001"));
        ASSERT_TRUE(picture.save(driveFile("PIONEER/Artwork/00001/a1.png"), "PNG"));
        // Track 1: hot cue 1 at 1500 ms, two memory loops out of order, a memory cue;
        // its .EXT names the hot cue. Track 2: only a .DAT with hot cue 2.
        const std::vector<ew::Cue> basic { { 1, false, 1500, 0, 0, {}, 0, -1 }, { 0, true, 9000, 10000, 0, {}, 0, -1 },
            { 0, true, 2000, 3000, 0, {}, 0, -1 }, { 0, false, 500, 0, 0, {}, 0, -1 } };
        const std::vector<ew::Cue> extended { { 1, false, 1500, 0, 0, QStringLiteral("Drop"), 0x01F80000, -1 },
            { 0, true, 9000, 10000, 5, {}, 0, -1 }, { 0, true, 2000, 3000, 3, QStringLiteral("Intro"), 0, -1 } };
        writeFile(driveFile("PIONEER/USBANLZ/P001/ANLZ0000.DAT"), ew::analysisFile(ew::basicCueList(basic)));
        writeFile(driveFile("PIONEER/USBANLZ/P001/ANLZ0000.EXT"), ew::analysisFile(ew::extendedCueList(extended)));
        writeFile(driveFile("PIONEER/USBANLZ/P002/ANLZ0000.DAT"),
            ew::analysisFile(ew::basicCueList({ { 2, false, 250, 0, 0, {}, 0, -1 } })));
    }

    QByteArray exportFile(const Export& what) const
    {
        ew::Database database;
        std::vector<QByteArray> rows;
        int written = 0;
        for (int id = 1; id <= kTracks; ++id) {
            if (what.left.count(id))
                continue;
            ew::Track row;
            row.id = static_cast<std::uint32_t>(id);
            row.title = QStringLiteral("Title %1").arg(id);
            row.filePath = filePath(id);
            row.fileName = QFileInfo(row.filePath).fileName();
            row.artistId = 1 + static_cast<std::uint32_t>(id % 2);
            row.albumId = 7;
            row.genreId = 3;
            row.labelId = 4;
            row.composerId = id == 1 ? 2 : 0;
            // The third track was never analysed: a tempo of 0.
            row.tempo = id == 1 ? 12850 : id == 3 ? 0 : 12000;
            row.rating = static_cast<std::int8_t>(id == 1 ? 3 : id == 2 ? 7 : 0);
            row.year = 2019;
            // The third track's length is not known to the export.
            row.duration = static_cast<std::int16_t>(id == 3 ? 0 : 180 + id);
            row.artworkId = id == 1 ? 1 : 0;
            row.keyId = 1;
            if (id <= 2)
                row.analyzePath = QStringLiteral("/PIONEER/USBANLZ/P%1/ANLZ0000.DAT").arg(id, 3, 10, QLatin1Char('0'));
            rows.push_back(ew::trackRow(row));
            // Two chained pages.
            if (++written == 150) {
                database.addPage(0, rows);
                rows.clear();
            }
        }
        if (what.withEscapingPath) {
            ew::Track row;
            row.id = 999;
            row.title = QStringLiteral("Escaping");
            row.filePath = QStringLiteral("/Contents/../../../etc/passwd");
            rows.push_back(ew::trackRow(row));
        }
        if (what.withRepeatedPaths) {
            for (const std::uint32_t id : { 5u, 6u }) {
                ew::Track row;
                row.id = 900 + id;
                row.title = QStringLiteral("Again %1").arg(id);
                row.filePath = filePath(static_cast<int>(id));
                if (id == 6)
                    row.filePath += QChar(0) + QStringLiteral("\u00e9.mp3");
                row.fileName = QFileInfo(row.filePath).fileName();
                rows.push_back(ew::trackRow(row));
            }
        }
        for (std::size_t i = 0; i < what.namedPaths.size(); ++i) {
            ew::Track row;
            row.id = 800 + static_cast<std::uint32_t>(i);
            row.title = QStringLiteral("Named %1").arg(i);
            row.filePath = what.namedPaths[i];
            row.fileName = QFileInfo(row.filePath).fileName();
            rows.push_back(ew::trackRow(row));
        }
        if (!rows.empty())
            database.addPage(0, rows);
        database.addPage(2, { ew::artistRow(1, "Artist One"), ew::artistRow(2, QStringLiteral("Artist \u00c4")) });
        database.addPage(3, { ew::albumRow(7, "Album") });
        database.addPage(1, { ew::idStringRow(3, "House") });
        database.addPage(4, { ew::idStringRow(4, "Label") });
        database.addPage(5, { ew::keyRow(1, "Am") });
        database.addPage(13, { ew::idStringRow(1, "/PIONEER/Artwork/00001/a1.png") });
        // "Set" (sort order 1) lies in "Crates" (a folder, sort order 5): placed in a second pass.
        std::vector<QByteArray> lists { ew::playlistRow(11, 10, 1, false, "Set"),
            ew::playlistRow(12, 0, 2, false, "Top;Hits"), ew::playlistRow(10, 0, 5, true, "Crates") };
        if (what.withOrphans) {
            lists.push_back(ew::playlistRow(20, 77, 9, false, "Orphan"));
            lists.push_back(ew::playlistRow(21, 22, 10, true, "Circle A"));
            lists.push_back(ew::playlistRow(22, 21, 11, true, "Circle B"));
        }
        std::vector<QByteArray> items { ew::playlistItemRow(1, 3, 11), ew::playlistItemRow(2, 1, 11),
            ew::playlistItemRow(3, 2, 11), ew::playlistItemRow(1, 5, 12), ew::playlistItemRow(2, 4242, 12) };
        if (what.siblings != Export::Siblings::None) {
            const bool playlistFirst = what.siblings == Export::Siblings::PlaylistFirst;
            lists.push_back(ew::playlistRow(30, 0, playlistFirst ? 12 : 17, false, "Same"));
            lists.push_back(ew::playlistRow(31, 0, 13, true, "Same"));
            lists.push_back(ew::playlistRow(32, 31, 14, false, "Inside"));
            lists.push_back(ew::playlistRow(33, 31, 15, true, "Deeper"));
            lists.push_back(ew::playlistRow(34, 33, 16, false, "Deepest"));
            items.push_back(ew::playlistItemRow(1, 1, 30));
            items.push_back(ew::playlistItemRow(1, 7, 32));
            items.push_back(ew::playlistItemRow(1, 8, 34));
        }
        database.addPage(7, lists);
        database.addPage(8, items);
        return database.build(what.counter);
    }

    void writeExport(const Export& what) const
    {
        writeFile(driveFile("PIONEER/rekordbox/export.pdb"), exportFile(what));
    }

    // One import on a queue of its own; its status.
    int import(RekordBoxImportJob::Phase failIn = RekordBoxImportJob::Phase::None,
        RekordBoxImportJob::Phase abortIn = RekordBoxImportJob::Phase::None)
    {
        const auto job = QSharedPointer<RekordBoxImportJob>::create(librarian, drive(), map.get());
        job->failPhaseForTest(failIn);
        job->abortInPhaseForTest(abortIn);
        if (maxArtworkBytes)
            job->setMaxArtworkBytes(*maxArtworkBytes);
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        last = job->summary();
        return job->status();
    }

    // An import of the export as it is now: it fails as damaged, counts
    // nothing imported or removed, and the library stays `before`.
    void expectDamagedAndKept(const QString& before)
    {
        const auto job = QSharedPointer<RekordBoxImportJob>::create(librarian, drive(), map.get());
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Failed);
        EXPECT_EQ(job->summary().removed, 0u);
        EXPECT_EQ(job->summary().imported, 0u) << "a run rolled back counts nothing imported";
        EXPECT_TRUE(job->error().contains("damaged")) << job->error().toStdString();
        EXPECT_EQ(dump(), before);
    }

    testsupport::TempFolder roots;
    testsupport::TempFolder computer;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<StateMap> map;
    RekordBoxImportJob::Summary last;
    std::optional<qint64> maxArtworkBytes;
};

} // namespace pdbimporttest
