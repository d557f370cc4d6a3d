// Tracks of a real library refreshed from files made by ffmpeg (Serato markers
// and covers written by mutagen), read back from the library files.

#include "refreshfixtures.h"

#include "libjobs/updatetracksmetadatajob.h"

#include "library/librarytrack/librariantrackdatafactory.h"
#include "trackdata/readers/fileformats.h"

#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/colortranslator.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "ulvo/key.h"

#include <ThreadWeaver/Queue>

#include <QFile>

#include <gtest/gtest.h>

namespace
{

using namespace refreshfixtures;
using Status = ThreadWeaver::JobInterface::Status;

constexpr int kQuick = 1;
constexpr int kNoArt = UpdateTracksMetadataJob::kLeaveAlbumArt;
constexpr int kNoPerformanceData = UpdateTracksMetadataJob::kWriteNoPerformanceData;

class TrackRefresh : public ::testing::Test
{
protected:
    static Status run(const QSharedPointer<UpdateTracksMetadataJob>& job)
    {
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        return job->status();
    }
    Status refresh(
        const std::vector<std::shared_ptr<librarian::Track>>& tracks, int options, StateMap* stateMap = nullptr)
    {
        return run(QSharedPointer<UpdateTracksMetadataJob>::create(tracks, library.librarian, stateMap, options));
    }
    std::shared_ptr<librarian::Track> addFile(const std::string& name, const QStringList& arguments)
    {
        const std::string path = library.musicFile(name);
        ffmpegFile(QString::fromStdString(path), arguments);
        return library.add(path);
    }
    std::string integer(const std::shared_ptr<librarian::Track>& track, int category) const
    {
        return library.integer(*track, category);
    }
    std::string column(const std::shared_ptr<librarian::Track>& track, const char* name) const
    {
        return library.column(*track, name);
    }
    // Everything stored of the track, as text.
    std::string stored(const std::shared_ptr<librarian::Track>& track) const
    {
        const std::string id = std::to_string(track->_id.getValue());
        return queryAll(library.metaData(),
                   "SELECT quote(bpm) || quote(bpmAnalyzed) || quote(path) || quote(filename) || quote(length) || "
                   "quote(fileBytes) || quote(year) || quote(bitrate) || quote(idAlbumArt) FROM Track WHERE id = "
                       + id)
            + "|"
            + queryAll(
                library.metaData(), "SELECT type || quote(text) FROM MetaData WHERE id = " + id + " ORDER BY type")
            + "|"
            + queryAll(library.metaData(),
                "SELECT type || quote(value) FROM MetaDataInteger WHERE id = " + id + " ORDER BY type");
    }
    librarian::Bytes blob(const std::shared_ptr<librarian::Track>& track, const char* name) const
    {
        const auto record = library.librarian->getOrCreatePerformanceDataByUniversalId(track->getUniversalId());
        EXPECT_TRUE(record);
        const auto& value = std::string(name) == "quickCues" ? record->_quickCues : record->_loops;
        return value.isNull() ? librarian::Bytes() : value.getValue();
    }

    testsupport::TempFolder folder;
    Library library { folder };
};

TEST_F(TrackRefresh, FullRefreshTakesTagsFileFactsAndCover)
{
    const std::string path = library.musicFile("song.mp3");
    ffmpegFile(QString::fromStdString(path), taggedMp3Arguments() + QStringList { "-metadata", "artist=Someone" });
    const QString cover = folder.file("cover.png");
    writeCover(cover, 600);
    addId3Extras(QString::fromStdString(path), {}, {}, cover);
    const auto track = library.add(path);
    const int artBefore = std::stoi(query(library.metaData(), "SELECT COUNT(*) FROM AlbumArt"));

    ASSERT_EQ(refresh({ track }, 0), Status::Status_Success);

    EXPECT_EQ(column(track, "bpm"), "127");
    EXPECT_EQ(column(track, "bpmAnalyzed"), "127.0");
    EXPECT_EQ(integer(track, 4), std::to_string(Key::getIndex("Am", Key::Alphabetical)));
    EXPECT_EQ(integer(track, 12), "1") << "44.1 kHz stereo 320 kbit/s mp3";
    EXPECT_EQ(integer(track, 11), "1") << "metadata imported";
    EXPECT_NE(integer(track, 2), "") << "date created";
    EXPECT_NE(integer(track, 3), "") << "date added";
    const auto stored = library.reload(*track);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->_title.getValue(), "song.mp3") << "no title tag: the file's name";
    EXPECT_EQ(stored->_artist.getValue(), "Someone");
    EXPECT_EQ(stored->_fileExtension.getValue(), "mp3");
    EXPECT_TRUE(stored->_isFileAvailable.getValue());
    EXPECT_EQ(column(track, "fileBytes"), std::to_string(QFile(QString::fromStdString(path)).size()));
    const std::string artRows = std::to_string(artBefore + 1);
    EXPECT_EQ(query(library.metaData(), "SELECT COUNT(*) FROM AlbumArt"), artRows);
    EXPECT_EQ(column(track, "idAlbumArt"), query(library.metaData(), "SELECT MAX(id) FROM AlbumArt"));

    // A second refresh finds the same art: nothing new is stored.
    ASSERT_EQ(refresh({ library.reload(*track) }, 0), Status::Status_Success);
    EXPECT_EQ(query(library.metaData(), "SELECT COUNT(*) FROM AlbumArt"), artRows);
}

TEST_F(TrackRefresh, NamesDifferingOnlyInNormalisationRefreshFromTheirOwnFiles)
{
    // Two files on Linux: "Café" composed and decomposed.
    const std::pair<const char*, const char*> twins[]
        = { { "Caf\xc3\xa9.mp3", "artist=Composed" }, { "Cafe\xcc\x81.mp3", "artist=Decomposed" } };
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    for (const auto& [name, artist] : twins)
        tracks.push_back(addFile(name, taggedMp3Arguments() + QStringList { "-metadata", artist }));
    ASSERT_NE(tracks[0]->_id.getValue(), tracks[1]->_id.getValue());

    ASSERT_EQ(refresh(tracks, 0), Status::Status_Success);

    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto stored = library.reload(*tracks[i]);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->getAbsoluteFilePath(), library.musicFile(twins[i].first)) << "spelled as on disk";
        EXPECT_EQ(stored->_filename.getValue(), twins[i].first);
        EXPECT_EQ("artist=" + stored->_artist.getValue(), twins[i].second);
    }
}

TEST_F(TrackRefresh, QuickAndFullTempoFromTags)
{
    struct Case {
        const char* tag;
        int options;
        const char* bpm;
        const char* analysed;
    };
    const Case cases[] = {
        { "127.6", kQuick | kNoArt, "128", "127.6" },
        { "127.6", kNoArt, "127", "127.0" },
        { "0.5", kQuick | kNoArt, "NULL", "NULL" },
        { "nan", kQuick | kNoArt, "NULL", "NULL" },
        { "1e400", kQuick | kNoArt, "NULL", "NULL" },
        { "nan", kNoArt, "NULL", "NULL" },
        { "1e400", kNoArt, "NULL", "NULL" },
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto track = addFile("tempo" + std::to_string(n++) + ".mp3",
            { "-ar", "44100", "-b:a", "128k", "-id3v2_version", "3", "-metadata", QString("TBPM=") + c.tag });
        ASSERT_EQ(refresh({ track }, c.options), Status::Status_Success);
        EXPECT_EQ(column(track, "bpm"), c.bpm) << c.tag << " options " << c.options;
        EXPECT_EQ(column(track, "bpmAnalyzed"), c.analysed) << c.tag << " options " << c.options;
    }
}

TEST_F(TrackRefresh, QuickRefreshWithoutKeyTagGivesNoKey)
{
    const auto track = addFile("nokey.mp3", { "-id3v2_version", "3", "-metadata", "TBPM=120" });
    ASSERT_EQ(refresh({ track }, kQuick | kNoArt), Status::Status_Success);
    EXPECT_EQ(integer(track, 4), "-1");
}

TEST_F(TrackRefresh, CompatibilityOnlyForTheUsualMp3)
{
    const std::pair<const char*, QStringList> cases[] = {
        { "a.mp3", taggedMp3Arguments() },
        { "b.mp3", { "-ar", "48000", "-ac", "2", "-b:a", "320k" } },
        { "c.mp3", { "-ar", "8000", "-ac", "1", "-b:a", "8k" } },
        { "d.flac", { "-ar", "44100", "-ac", "2" } },
        { "e.ogg", { "-ar", "44100", "-ac", "2", "-c:a", "libvorbis" } },
        { "f.wav", { "-ar", "44100", "-ac", "2", "-c:a", "pcm_s32le" } },
    };
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    for (const auto& [name, arguments] : cases)
        tracks.push_back(addFile(name, arguments));
    ASSERT_EQ(refresh(tracks, kNoArt | kNoPerformanceData), Status::Status_Success);
    // Option 8: the records change in memory only; the caller saves them.
    for (const auto& track : tracks)
        ASSERT_EQ(track->update(), librarian::Ok);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        EXPECT_EQ(integer(tracks[i], 12), i == 0 ? "1" : "0") << cases[i].first;
}

TEST_F(TrackRefresh, SeratoCuesAndLoopsBecomeQuickCuesAndLoops)
{
    const std::string path = library.musicFile("marked.mp3");
    ffmpegFile(QString::fromStdString(path), taggedMp3Arguments());
    addId3Extras(QString::fromStdString(path), { { 3, 1000, 0xcc0000, "" }, { 0, 500, 0x0000cc, "Drop" } },
        { { 0, 2000, 4000, 0x00ff00, "" } });
    const auto track = library.add(path);

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const QColor padColour(0x11, 0x22, 0x33);
    map->registerProperty(
        "/Scheme/ActionPanel/PadPalette/Color1", ColorTranslator::createInitialState(padColour), true);

    ASSERT_EQ(refresh({ track }, kQuick | kNoArt, map.get()), Status::Status_Success);

    CueData cues(8);
    const librarian::Bytes stored = blob(track, "quickCues");
    cues.deserialize(PerformanceDataColumns::uncompress(
                         QByteArray(reinterpret_cast<const char*>(stored.data()), static_cast<int>(stored.size()))),
        8);
    EXPECT_EQ(cues.quickCueName(3), "Cue 4");
    EXPECT_DOUBLE_EQ(cues.quickCuePosition(3), 44100.0);
    EXPECT_EQ(cues.quickCueColor(3), QColor(0xcc, 0, 0));
    EXPECT_EQ(cues.quickCueName(0), "Drop");
    EXPECT_FALSE(cues.exists(1));

    LoopData loops(blob(track, "loops"), 8);
    EXPECT_TRUE(loops.isFilled(0));
    EXPECT_EQ(loops.name(0), "Loop 1");
    EXPECT_DOUBLE_EQ(loops.loopIn(0), 88200.0);
    EXPECT_DOUBLE_EQ(loops.loopOut(0), 176400.0);
    EXPECT_EQ(loops.color(0), padColour) << "loop 0 takes the palette's first colour";
    EXPECT_EQ(query(library.performanceData(),
                  "SELECT hasSeratoValues FROM PerformanceData WHERE id = " + std::to_string(track->_id.getValue())),
        "1");
}

// A deck holds the track when its tags are read again: it shows the cues and
// loops the refresh stored, and the tempo of the tags.
TEST_F(TrackRefresh, ADeckHoldingTheTrackShowsTheCuesLoopsAndTempoTheRefreshStored)
{
    const std::string path = library.musicFile("marked.mp3");
    ffmpegFile(QString::fromStdString(path), taggedMp3Arguments());
    addId3Extras(QString::fromStdString(path), { { 3, 1000, 0xcc0000, "" }, { 0, 500, 0x0000cc, "Drop" } },
        { { 0, 2000, 4000, 0x00ff00, "" } });
    const auto track = library.add(path);
    const ulvo::refptr<LibrarianTrackDataFactory> factory(new LibrarianTrackDataFactory(library.librarian,
        std::make_shared<ulvoFileFormats>(), 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory));
    const ulvo::refptr<ITrackData> deck = factory->getTrackData(QString::fromStdString(path));
    ASSERT_TRUE(deck);
    ASSERT_FALSE(deck->cueData()->exists(3));
    ASSERT_LT(deck->metaDataBpm(), 0.0);

    ASSERT_EQ(refresh({ track }, kQuick | kNoArt), Status::Status_Success);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return deck->cueData()->exists(3) && deck->cueData()->exists(0) && deck->loopData()->isFilled(0)
            && deck->metaDataBpm() > 0.0;
    })) << deck->metaDataBpm();
    EXPECT_EQ(deck->cueData()->quickCueName(0), "Drop");
    EXPECT_EQ(deck->loopData()->name(0), "Loop 1");
    EXPECT_DOUBLE_EQ(deck->metaDataBpm(), library.reload(*track)->_bpm.getValue());
}

TEST_F(TrackRefresh, FileWithoutSeratoMarkersKeepsStoredCues)
{
    const auto track = addFile("plain.mp3", taggedMp3Arguments());
    auto record = library.librarian->getOrCreatePerformanceDataByUniversalId(track->getUniversalId());
    ASSERT_TRUE(record);
    CueData cues(8);
    cues.setQuickCuePosition(2, 1234.0);
    cues.setQuickCueName(2, "Mine");
    const QByteArray compressed = PerformanceDataColumns::compress(cues.serialize());
    record->_quickCues.setValue(librarian::Bytes(compressed.begin(), compressed.end()));
    record->_loops.setValue({ 1, 2, 3 });
    record->_hasSeratoValues.setValue(true);
    const auto connection = track->getDatabase().lock()->getDatabaseConnectionPerformanceData();
    ASSERT_EQ(record->save(*connection), librarian::Ok);
    const std::string id = std::to_string(track->_id.getValue());
    const std::string before
        = query(library.performanceData(), "SELECT hex(quickCues) || hex(loops) FROM PerformanceData WHERE id = " + id);

    for (const int options : { 0, kQuick })
        ASSERT_EQ(refresh({ library.reload(*track) }, options | kNoArt), Status::Status_Success);

    EXPECT_EQ(
        query(library.performanceData(), "SELECT hex(quickCues) || hex(loops) FROM PerformanceData WHERE id = " + id),
        before);
    EXPECT_EQ(query(library.performanceData(), "SELECT hasSeratoValues FROM PerformanceData WHERE id = " + id), "1");
}

TEST_F(TrackRefresh, UnreadableFilesAndUnsuitableNamesLeaveTheRecord)
{
    const QString good = folder.file("good.mp3");
    ffmpegFile(good, taggedMp3Arguments());
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();

    const auto write = [&](const std::string& name, const QByteArray& content) {
        const std::string path = library.musicFile(name);
        QFile file(QString::fromUtf8(path.c_str()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(content);
        return path;
    };
    std::vector<std::string> paths = {
        write("empty.mp3", {}),
        write("truncated.mp3", bytes.left(40)),
        write("caf\xe9.mp3", bytes), // Latin-1, not UTF-8
        library.musicFile("missing.mp3"),
    };
    QDir().mkpath(QString::fromStdString(library.musicFile("folder.mp3")));
    paths.push_back(library.musicFile("folder.mp3"));

    std::vector<std::shared_ptr<librarian::Track>> tracks;
    std::vector<std::string> before;
    for (const std::string& path : paths) {
        tracks.push_back(library.add(path));
        before.push_back(stored(tracks.back()));
    }
    const testsupport::LogCapture log;
    for (const int options : { 0, kQuick }) {
        auto job = QSharedPointer<UpdateTracksMetadataJob>::create(tracks, library.librarian, nullptr, options);
        ASSERT_EQ(run(job), Status::Status_Success);
        EXPECT_EQ(job->tracksNotRefreshed(), tracks.size()) << options;
    }

    for (std::size_t i = 0; i < tracks.size(); ++i)
        EXPECT_EQ(stored(tracks[i]), before[i]) << paths[i];
    EXPECT_EQ(query(library.performanceData(), "SELECT COUNT(*) FROM PerformanceData"), "0");
    // One line a run, with the count and each file (the first five) with its reason.
    const QStringList warnings = log.captured().filter("not refreshed from their files");
    EXPECT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString();
    EXPECT_EQ(warnings.filter(QStringLiteral("%1 tracks not refreshed").arg(tracks.size())).size(), 2);
    for (const char* why : { "empty", "truncated", "not UTF-8", "cannot be opened" })
        EXPECT_GE(warnings.filter(why).size(), 2) << why;
    EXPECT_EQ(warnings.filter(QString::fromStdString(library.musicFile("missing.mp3"))).size(), 2)
        << "each warning names the file";
}

// The records refreshed are the window's, read before another program stored
// a rating, the played state and a drive import's mark, which no tag gives:
// the refresh stores what the tags give, and those stay. One track is
// refreshed on the job's thread, two on its queue.
TEST_F(TrackRefresh, WhatAnotherProgramStoredSinceTheRecordsWereReadStays)
{
    const std::string am = std::to_string(Key::getIndex("Am", Key::Alphabetical));
    for (const std::size_t count : { 1, 2 }) {
        std::vector<std::shared_ptr<librarian::Track>> tracks;
        for (std::size_t i = 0; i < count; ++i)
            tracks.push_back(
                addFile("kept" + std::to_string(count) + std::to_string(i) + ".mp3", taggedMp3Arguments()));
        QString ids;
        for (const auto& track : tracks)
            ids += (ids.isEmpty() ? "" : ", ") + QString::number(track->_id.getValue());
        testsupport::sqliteWaiting(QString::fromStdString(library.metaData()),
            "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 5, 80 FROM Track WHERE id IN (" + ids
                + "); INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 12, '1' FROM Track WHERE id IN ("
                + ids + "); UPDATE Track SET pdbImportKey = 7 WHERE id IN (" + ids + ");");
        ASSERT_EQ(integer(tracks.front(), 5), "80");
        ASSERT_EQ(refresh(tracks, 0), Status::Status_Success);
        for (const auto& track : tracks) {
            EXPECT_EQ(integer(track, 4), am) << "the key of the tags";
            EXPECT_EQ(integer(track, 5), "80") << count;
            EXPECT_EQ(library.text(*track, 12), "1") << count;
            EXPECT_EQ(column(track, "pdbImportKey"), "7") << count;
        }
    }
}

TEST_F(TrackRefresh, OptionEightWritesNothing)
{
    const auto track = addFile("eight.mp3", taggedMp3Arguments());
    auto job = QSharedPointer<UpdateTracksMetadataJob>::create(std::vector<std::shared_ptr<librarian::Track>> { track },
        library.librarian, nullptr, kNoArt | kNoPerformanceData);
    ASSERT_EQ(run(job), Status::Status_Success);
    EXPECT_EQ(job->tracksNotRefreshed(), 0u);
    EXPECT_EQ(column(track, "bpm"), "NULL") << "the caller saves";
    EXPECT_EQ(track->_bpm.getValue(), 127) << "changed in memory";
    EXPECT_EQ(query(library.performanceData(), "SELECT COUNT(*) FROM PerformanceData"), "0");
}

TEST_F(TrackRefresh, UniversalIdsWithoutTrackAreSkipped)
{
    const auto track = addFile("one.mp3", taggedMp3Arguments());
    auto job = QSharedPointer<UpdateTracksMetadataJob>::create(
        std::vector<long long> { track->getUniversalId(), 987654321 }, library.librarian, nullptr, kQuick | kNoArt);
    ASSERT_EQ(job->tracks().size(), 2u);
    EXPECT_FALSE(job->tracks()[1]);
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_EQ(column(track, "bpm"), "128");
}

TEST_F(TrackRefresh, EmptyTrackListAndGoneLibrarySucceed)
{
    EXPECT_EQ(refresh({}, 0), Status::Status_Success);
    const auto track = addFile("gone.mp3", taggedMp3Arguments());
    auto job = QSharedPointer<UpdateTracksMetadataJob>::create(
        std::vector<std::shared_ptr<librarian::Track>> { track }, library.librarian, nullptr, 0);
    library.librarian.reset();
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    EXPECT_EQ(job->status(), Status::Status_Success);
    EXPECT_TRUE(track->_bpm.isNull());
}

} // namespace
