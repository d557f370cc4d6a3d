// The iTunes import into its mirror: tracks, removal, playlists and folders,
// the file's edge cases and hostile files, all on a real library.
#include "heardchanges.h"
#include "itunesfixture.h"
#include "livetracks.h"
#include "openedahead.h"

#include "librarian/tracks/track.h"

#include "testsupport/sox.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using foreigntest::PlistPlaylist;
using foreigntest::PlistTrack;
using Status = ThreadWeaver::JobInterface::Status;

// Asks the job to abort when it reports the message.
class AbortingSink : public foreigntest::MessageSink
{
public:
    AbortingSink(ITunesUpdateJob& job, const char* message)
        : m_job(job)
        , m_message(QString::fromLatin1(message))
    {
    }
    void setProgressMessage(const ThreadWeaver::JobPointer& self, const QString& message) override
    {
        MessageSink::setProgressMessage(self, message);
        if (message == m_message)
            m_job.requestAbort();
    }

private:
    ITunesUpdateJob& m_job;
    const QString m_message;
};

class ITunesImportTest : public foreigntest::MirrorFixture
{
protected:
    void SetUp() override
    {
        MirrorFixture::SetUp();
        if (!testsupport::haveSox())
            GTEST_SKIP() << "sox is not installed";
        for (const char* name : { "a.wav", "b.wav", "c d.wav" })
            ASSERT_TRUE(foreigntest::makeWav(song(QString::fromLatin1(name))));
    }

    std::vector<PlistTrack> threeTracks() const
    {
        return {
            { 1, "Alpha", "Ann", foreigntest::locationOf(song("a.wav")), 1999, 60, false, {}, "2015-03-01T10:20:30Z",
                {} },
            { 2, "Beta", "Bob", foreigntest::locationOf(song("b.wav")), 300000, 100, false, {}, "2016-01-02T00:00:00Z",
                {} },
            { 3, "Gone", "Gil", foreigntest::locationOf(song("missing.wav")), {}, {}, false, {}, {}, {} },
        };
    }

    QString titleOf(const QString& file) const
    {
        return sql(QStringLiteral("SELECT m.text FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 1 "
                                  "WHERE t.filename = '%1'")
                       .arg(file));
    }
    QString integerOf(const QString& file, int type) const
    {
        return sql(QStringLiteral("SELECT m.value FROM Track t JOIN MetaDataInteger m ON m.id = t.id AND m.type = %2 "
                                  "WHERE t.filename = '%1'")
                       .arg(file)
                       .arg(type));
    }
    QString playlists() const
    {
        return sql(QStringLiteral("SELECT group_concat(title || ':' || isFolder, '|') FROM (SELECT title, isFolder "
                                  "FROM List WHERE type = 1 ORDER BY title)"));
    }
    QString itemsOf(const QString& title) const
    {
        return sql(QStringLiteral("SELECT group_concat(filename, ',') FROM (SELECT t.filename FROM ListTrackList e "
                                  "JOIN List l ON l.id = e.listId AND l.type = e.listType JOIN Track t ON t.id = "
                                  "e.trackId WHERE l.title = '%1' ORDER BY e.trackNumber, e.id)")
                       .arg(title));
    }
    QString parentOf(const QString& title) const
    {
        return sql(QStringLiteral("SELECT p.title FROM List c JOIN ListParentList r ON r.listOriginId = c.id AND "
                                  "r.listOriginType = c.type JOIN List p ON p.id = r.listParentId AND p.type = "
                                  "r.listParentType WHERE c.title = '%1' AND c.type = 1")
                       .arg(title));
    }
};

TEST_F(ITunesImportTest, EntriesWhoseFilesExistBecomeMirrorTracksAndARerunRemovesWhatVanished)
{
    foreigntest::MessageSink sink;
    ITunesUpdateJob::Summary summary;
    const std::vector<PlistPlaylist> none;
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &none)), &sink, &summary), Status::Status_Success);
    EXPECT_EQ(
        sql("SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY filename)"), "a.wav,b.wav");
    EXPECT_EQ(titleOf("a.wav"), "Alpha");
    EXPECT_EQ(titleOf("b.wav"), "Beta");
    EXPECT_EQ(sql("SELECT m.text FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 2 WHERE t.filename = "
                  "'b.wav'"),
        "Bob");
    // Date imported (3) in UTC, rating (5), length in whole seconds.
    EXPECT_EQ(integerOf("a.wav", 3).toLongLong(),
        QDateTime(QDate(2015, 3, 1), QTime(10, 20, 30), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(integerOf("a.wav", 5), "60");
    EXPECT_EQ(integerOf("b.wav", 5), "100");
    EXPECT_EQ(sql("SELECT length FROM Track WHERE filename = 'a.wav'"), "1");
    EXPECT_EQ(summary.added, 2u);
    const QStringList messages = sink.messages();
    ASSERT_GE(messages.size(), 4);
    EXPECT_EQ(messages.mid(0, 4),
        (QStringList { "2 tracks remaining", "1 tracks remaining", "0 tracks remaining", "Importing Playlists" }));
    EXPECT_TRUE(messages.last().endsWith("album artworks remaining")) << messages.join('|').toStdString();

    std::vector<PlistTrack> two = threeTracks();
    two.erase(two.begin());
    ASSERT_EQ(import(writePlist(foreigntest::plist(two, nullptr)), nullptr, &summary), Status::Status_Success);
    EXPECT_EQ(sql("SELECT group_concat(filename, ',') FROM Track"), "b.wav");
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.removed, 1u);
    EXPECT_EQ(summary.added, 0u);
}

// The mirror stays open while another program drops its track table: the
// import again fails before it compares the library with the mirror, never
// taking the stored tracks for new ones and for vanished.
TEST_F(ITunesImportTest, AnImportAgainWhoseMirrorCannotBeReadFailsBeforeItStoresOrRemovesAnything)
{
    const std::vector<PlistPlaylist> none;
    const QString path = writePlist(foreigntest::plist(threeTracks(), &none));
    ASSERT_EQ(import(path), Status::Status_Success);
    sql(QStringLiteral("DROP TABLE Track"));
    const auto job = QSharedPointer<ITunesUpdateJob>::create(librarian, path, map, types);
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    EXPECT_EQ(job->status(), Status::Status_Failed);
    EXPECT_TRUE(job->error().contains("its mirror's tracks could not be read")) << job->error().constData();
    const ITunesUpdateJob::Summary summary = job->summary();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

// The mirror stays open while another program renames its list table away:
// the import again fails and says which of its writes could not be done.
TEST_F(ITunesImportTest, AnImportAgainWhoseListsCannotBeRemovedFailsAndSaysWhy)
{
    const std::vector<PlistPlaylist> lists = { { "Music", "K4", {}, 4, false, {}, { 2, 1 } } };
    const QString path = writePlist(foreigntest::plist(threeTracks(), &lists));
    ASSERT_EQ(import(path), Status::Status_Success);
    ASSERT_TRUE(foreigntest::openConnectionsAhead(librarian->getITunesDatabase()));
    sql(QStringLiteral("ALTER TABLE List RENAME TO ListAway"));
    const auto job = QSharedPointer<ITunesUpdateJob>::create(librarian, path, map, types);
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    EXPECT_EQ(job->status(), Status::Status_Failed);
    EXPECT_TRUE(job->error().contains("its mirror's earlier playlists could not be removed"))
        << job->error().constData();
    const ITunesUpdateJob::Summary summary = job->summary();
    EXPECT_EQ(summary.added + summary.found + summary.removed, 0u);
}

TEST_F(ITunesImportTest, PlaylistsAndFoldersAreRebuiltInItemOrder)
{
    const std::vector<PlistPlaylist> lists = {
        { "Library", "M0", {}, {}, false, false, { 1, 2 } },
        { "Music", "K4", {}, 4, false, {}, { 2, 1 } },
        { "Podcasts", "K2", {}, 2, false, {}, { 1 } },
        { "Crate", "F1", {}, {}, true, {}, { 1, 2, 2 } },
        { "Warm;Up", "C1", "F1", {}, false, {}, { 2, 1, 2 } },
        { "Early", "E1", "F9", {}, false, {}, { 1 } },
        { "Late folder", "F9", {}, {}, true, {}, { 1 } },
        { "Unmapped", "U1", {}, {}, false, {}, { 3, 77 } },
    };
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &lists))), Status::Status_Success);
    const QString warmUp = QString::fromUtf8("Warm\u037eUp");
    EXPECT_EQ(playlists(), QStringLiteral("Crate:1|Early:0|Late folder:1|Music:0|%1:0").arg(warmUp));
    EXPECT_EQ(itemsOf("Music"), "b.wav,a.wav");
    EXPECT_EQ(itemsOf(warmUp), "b.wav,a.wav,b.wav");
    EXPECT_EQ(itemsOf("Crate"), "");
    EXPECT_EQ(parentOf(warmUp), "Crate");
    // Listed before its folder: at the top level (its own parent).
    EXPECT_EQ(parentOf("Early"), "Early");

    // A file with playlists rebuilds them all.
    const std::vector<PlistPlaylist> one = { { "Only", "O1", {}, {}, false, {}, { 1 } } };
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &one))), Status::Status_Success);
    EXPECT_EQ(playlists(), "Only:0");
    // One without leaves them.
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), nullptr))), Status::Status_Success);
    EXPECT_EQ(playlists(), "Only:0");
}

// A playlist no list can take (a name of none; inside a folder of the name
// of a plain playlist made before it, as only playlist folders hold lists;
// a plain playlist of the name of a folder made before it, as a folder takes
// no tracks) is passed over and counted with what it holds; the rest is
// imported.
TEST_F(ITunesImportTest, APlaylistWhoseNameNoListTakesIsPassedOverAndCounted)
{
    const std::vector<PlistPlaylist> lists = {
        { "", "N1", {}, {}, false, {}, { 1 } },
        { "Kept", "K1", {}, {}, false, {}, { 2, 1 } },
        { "Same", "S1", {}, {}, false, {}, { 1 } },
        { "Same", "F1", {}, {}, true, {}, { 2 } },
        { "Inside", "I1", "F1", {}, false, {}, { 2 } },
        { "Deeper", "F2", "F1", {}, true, {}, { 2 } },
        { "Deepest", "D1", "F2", {}, false, {}, { 2 } },
        { "Other", "F3", {}, {}, true, {}, { 1 } },
        { "In", "I3", "F3", {}, false, {}, { 1 } },
        { "Other", "O1", {}, {}, false, {}, { 2 } },
    };
    ITunesUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &lists)), nullptr, &summary), Status::Status_Success);
    EXPECT_EQ(summary.skippedPlaylists, 5u) << "the blank, Inside, Deeper, Deepest and the playlist Other";
    EXPECT_EQ(playlists(), "In:0|Kept:0|Other:1|Same:0");
    EXPECT_EQ(itemsOf("Kept"), "b.wav,a.wav");
    EXPECT_EQ(itemsOf("Same"), "a.wav");
}

// Sibling playlists of one name are one list of the mirror, which holds the
// tracks of each: the run counts it once.
TEST_F(ITunesImportTest, SiblingPlaylistsOfOneNameAreOneList)
{
    const std::vector<PlistPlaylist> lists = {
        { "Same", "S1", {}, {}, false, {}, { 1 } },
        { "Same", "S2", {}, {}, false, {}, { 2 } },
        { "Other", "O1", {}, {}, false, {}, { 2 } },
    };
    ITunesUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &lists)), nullptr, &summary), Status::Status_Success);
    EXPECT_EQ(summary.playlists, 2u) << "Same and Other";
    EXPECT_EQ(summary.skippedPlaylists, 0u);
    EXPECT_EQ(playlists(), "Other:0|Same:0");
    EXPECT_EQ(sql(QStringLiteral("SELECT group_concat(filename, ',') FROM (SELECT t.filename FROM ListTrackList e "
                                 "JOIN List l ON l.id = e.listId JOIN Track t ON t.id = e.trackId WHERE l.title = "
                                 "'Same' ORDER BY t.filename)")),
        "a.wav,b.wav");
}

TEST_F(ITunesImportTest, TheFileSEdgeCases)
{
    const struct {
        const char* what;
        PlistTrack track;
        const char* file;
        const char* rating; // stored rating (0 when none was given)
        const char* length;
    } cases[] = {
        { "space and localhost", { 1, "S", {}, "file://localhost" + song("c%20d.wav"), 5000, {}, false, {}, {}, {} },
            "c d.wav", "0", "5" },
        { "no host", { 1, "S", {}, "file://" + song("a.wav"), 1999, {}, false, {}, {}, {} }, "a.wav", "0", "1" },
        { "rating 101", { 1, "S", {}, foreigntest::locationOf(song("a.wav")), {}, 101, false, {}, {}, {} }, "a.wav",
            "0", "" },
        { "rating -1", { 1, "S", {}, foreigntest::locationOf(song("a.wav")), {}, -1, false, {}, {}, {} }, "a.wav", "0",
            "" },
        { "rating computed", { 1, "S", {}, foreigntest::locationOf(song("a.wav")), {}, 80, true, 40, {}, {} }, "a.wav",
            "0", "" },
        { "upper-case suffix", { 1, "S", {}, foreigntest::locationOf(song("b.WAV")), 2000, {}, false, {}, {}, {} },
            "b.WAV", "0", "2" },
        { "a type not supported", { 1, "S", {}, foreigntest::locationOf(song("b.ogg")), {}, {}, false, {}, {}, {} }, "",
            "", "" },
        { "another computer", { 1, "S", {}, "file://studio" + song("a.wav"), {}, {}, false, {}, {}, {} }, "", "", "" },
        // Not the file whose name holds the replacement character.
        { "a name that is not UTF-8",
            { 1, "S", {}, foreigntest::locationOf(song("a.wav")).replace("a.wav", "a%FF.wav"), {}, {}, false, {}, {},
                {} },
            "", "", "" },
    };
    ASSERT_TRUE(QFile::copy(song("b.wav"), song("b.WAV")));
    ASSERT_TRUE(QFile::copy(song("b.wav"), song(QStringLiteral("a\ufffd.wav"))));
    ASSERT_TRUE(QFile::copy(song("b.wav"), song("b.ogg")));
    for (const auto& c : cases) {
        const std::vector<PlistPlaylist> none;
        ASSERT_EQ(import(writePlist(foreigntest::plist({ c.track }, &none))), Status::Status_Success) << c.what;
        EXPECT_EQ(sql("SELECT group_concat(filename, ',') FROM Track"), c.file) << c.what;
        if (*c.file) {
            EXPECT_EQ(integerOf(c.file, 5), c.rating) << c.what;
            if (*c.length) {
                EXPECT_EQ(sql(QStringLiteral("SELECT length FROM Track WHERE filename = '%1'").arg(c.file)), c.length)
                    << c.what;
            }
        }
    }
}

// A file named by two entries is one track that both ids name, the later
// entry passed over and counted, whether the two lie in one track list or in
// two (each list's new tracks are added when it ends); a track only the
// second list names is kept on the next run.
TEST_F(ITunesImportTest, TwoEntriesForOneFileMakeOneTrackThatBothIdsName)
{
    const auto entry = [this](std::uint64_t id, const char* name, const char* file) {
        return PlistTrack { id, QString::fromLatin1(name), {}, foreigntest::locationOf(song(QString::fromLatin1(file))),
            {}, {}, false, {}, {}, {} };
    };
    const std::vector<PlistTrack> first = { entry(1, "Alpha", "a.wav"), entry(2, "Beta", "b.wav") };
    const std::vector<PlistTrack> second = { entry(9, "Alpha again", "a.wav"), entry(4, "Sea", "c d.wav") };
    const std::vector<PlistPlaylist> lists = { { "Both", "B1", {}, {}, false, {}, { 9, 1, 4 } } };
    // The second list's "Tracks" key and dict, as the writer spells them.
    const auto trackList = [](const QByteArray& file) {
        const int from = file.indexOf("\t<key>Tracks</key>");
        const int to = file.indexOf("\n\t</dict>\n", from) + 9;
        return file.mid(from, to - from);
    };
    for (const bool twoLists : { false, true }) {
        SCOPED_TRACE(twoLists ? "in two track lists" : "in one track list");
        QByteArray file;
        if (twoLists) {
            file = foreigntest::plist(first, &lists);
            file.insert(file.indexOf("\t<key>Playlists</key>"), trackList(foreigntest::plist(second, nullptr)));
        } else {
            std::vector<PlistTrack> all = first;
            all.insert(all.end(), second.begin(), second.end());
            file = foreigntest::plist(all, &lists);
        }
        const QString path = writePlist(file);
        for (const int run : { 1, 2 }) {
            SCOPED_TRACE(run);
            ITunesUpdateJob::Summary summary;
            ASSERT_EQ(import(path, nullptr, &summary), Status::Status_Success);
            EXPECT_EQ(sql("SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY filename)"),
                "a.wav,b.wav,c d.wav");
            EXPECT_EQ(itemsOf("Both"), "a.wav,a.wav,c d.wav");
            EXPECT_EQ(titleOf("a.wav"), "Alpha") << "the later entry's data is passed over";
            EXPECT_EQ(summary.skippedTracks, 1u);
            EXPECT_EQ(summary.leftOut(), 1u);
            EXPECT_EQ(summary.added, run == 1 ? 3u : 0u);
            EXPECT_EQ(summary.found, run == 1 ? 0u : 3u);
            EXPECT_EQ(summary.removed, 0u);
        }
        // A file of no track empties the mirror for the next case.
        ASSERT_EQ(import(writePlist(foreigntest::plist({}, nullptr))), Status::Status_Success);
        ASSERT_EQ(sql("SELECT count(*) FROM Track"), "0");
    }
}

// A track stored under another Unicode form of its name (the file renamed
// from its composed to its decomposed spelling) is found again under the name
// the file has now, takes that name and stays in its playlist (a mirror that
// refuses the name fails the run); beside a file of its own name it stays
// that file's.
TEST_F(ITunesImportTest, ATrackStoredUnderAnotherFormIsFoundAgain)
{
    const QString composed = QStringLiteral("Caf\u00e9.wav");
    const QString decomposed = QStringLiteral("Cafe\u0301.wav");
    ASSERT_TRUE(foreigntest::makeWav(song(composed)));
    const auto library = [this](const QStringList& names) {
        std::vector<PlistTrack> tracks;
        std::vector<std::uint64_t> items;
        for (const QString& name : names) {
            items.push_back(tracks.size() + 1);
            tracks.push_back(
                { items.back(), name, {}, foreigntest::locationOf(song(name)), {}, {}, false, {}, {}, {} });
        }
        const std::vector<PlistPlaylist> lists = { { "Set", "S1", {}, {}, false, {}, items } };
        return writePlist(foreigntest::plist(tracks, &lists));
    };
    const QString idOf
        = QStringLiteral("SELECT group_concat(id, '|') FROM Track WHERE path = '%1' AND filename = '%2'");
    ASSERT_EQ(import(library({ composed })), Status::Status_Success);
    const QString id = sql(idOf.arg(song(composed), composed));
    ASSERT_FALSE(id.isEmpty());

    ASSERT_TRUE(QFile::rename(song(composed), song(decomposed)));
    // A mirror that refuses the new name fails the run and keeps the track
    // as it was, and no new track read before it.
    const QString before = dump();
    sql("CREATE TRIGGER refuse_rename BEFORE UPDATE OF path ON Track BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(import(library({ "b.wav", decomposed })), Status::Status_Failed);
    EXPECT_EQ(dump(), before);
    sql("DROP TRIGGER refuse_rename;");

    ITunesUpdateJob::Summary summary;
    ASSERT_EQ(import(library({ decomposed }), nullptr, &summary), Status::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 0u);
    EXPECT_EQ(summary.removed, 0u);
    EXPECT_EQ(sql(idOf.arg(song(decomposed), decomposed)), id);
    EXPECT_EQ(sql("SELECT count(*) FROM Track"), "1");
    EXPECT_EQ(itemsOf("Set"), decomposed);

    // The composed name is a file again: its own track, the other keeps its id.
    ASSERT_TRUE(foreigntest::makeWav(song(composed)));
    ASSERT_EQ(import(library({ decomposed, composed }), nullptr, &summary), Status::Status_Success);
    EXPECT_EQ(summary.found, 1u);
    EXPECT_EQ(summary.added, 1u);
    EXPECT_EQ(sql(idOf.arg(song(decomposed), decomposed)), id);
    EXPECT_EQ(itemsOf("Set"), decomposed + "," + composed);
}

TEST_F(ITunesImportTest, AnAbortKeepsTheTracksReadAndLeavesThePlaylists)
{
    const std::vector<PlistPlaylist> lists = { { "Kept", "K1", {}, {}, false, {}, { 1 } } };
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &lists))), Status::Status_Success);
    std::vector<PlistTrack> tracks;
    for (std::uint64_t i = 0; i < 2000; ++i)
        tracks.push_back({ 100 + i, "T", {}, foreigntest::locationOf(song(i % 2 ? "b.wav" : "c d.wav")), {}, {}, false,
            {}, {}, {} });
    const QString path = writePlist(foreigntest::plist(tracks, &lists), "big.xml");
    const auto job = QSharedPointer<ITunesUpdateJob>::create(librarian, path, map, types);
    // Aborted once the first tracks were read.
    AbortingSink sink(*job, "1990 tracks remaining");
    job->setProgressInterface(&sink);
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    EXPECT_EQ(job->status(), Status::Status_Aborted);
    // The new file's track was added, none removed, the playlists kept, no album art pass.
    EXPECT_EQ(sql("SELECT group_concat(filename, ',') FROM (SELECT filename FROM Track ORDER BY filename)"),
        "a.wav,b.wav,c d.wav");
    EXPECT_EQ(playlists(), "Kept:0");
    for (const QString& message : sink.messages())
        EXPECT_FALSE(message.endsWith("album artworks remaining")) << message.toStdString();
}

TEST_F(ITunesImportTest, AnAbortWhilePlaylistsAreReadKeepsTheOldOnes)
{
    const std::vector<PlistPlaylist> kept = { { "Kept", "K1", {}, {}, false, {}, { 1 } } };
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &kept))), Status::Status_Success);
    std::vector<PlistPlaylist> many;
    for (int i = 0; i < 300; ++i)
        many.push_back({ QStringLiteral("New %1").arg(i), QStringLiteral("N%1").arg(i), {}, {}, false, {}, { 1, 2 } });
    // Among them, and at the last one, after which the file asks no more.
    for (const char* at : { "290 playlists remaining", "0 playlists remaining" }) {
        const auto job = QSharedPointer<ITunesUpdateJob>::create(
            librarian, writePlist(foreigntest::plist(threeTracks(), &many), "many.xml"), map, types);
        AbortingSink sink(*job, at);
        job->setProgressInterface(&sink);
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        EXPECT_EQ(job->status(), Status::Status_Aborted) << at;
        EXPECT_EQ(playlists(), "Kept:0") << at;
    }
}

TEST_F(ITunesImportTest, AnAnalysedMirrorTrackKeepsItsKeyLengthAndTempo)
{
    const std::vector<PlistPlaylist> none;
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &none))), Status::Status_Success);
    {
        const std::shared_ptr<librarian::Track> track
            = librarian->findTrackByPathInITunesDatabase(song("a.wav").toStdString());
        ASSERT_TRUE(track);
        track->_isAnalyzed.setValue(true);
        track->_key.setValue(5);
        track->setLength(42);
        track->_bpmAnalyzed.setValue(123.5);
        ASSERT_EQ(track->update(), librarian::Ok);
    }
    std::vector<PlistTrack> renamed = threeTracks();
    renamed[0].name = "Alpha renamed";
    renamed[0].totalTime = 9000;
    ASSERT_EQ(import(writePlist(foreigntest::plist(renamed, &none))), Status::Status_Success);
    EXPECT_EQ(sql("SELECT length FROM Track WHERE filename = 'a.wav'"), "42");
    EXPECT_EQ(sql("SELECT bpmAnalyzed FROM Track WHERE filename = 'a.wav'"), "123.5");
    EXPECT_EQ(integerOf("a.wav", 4), "5");
}

// A "Total Time" of no time (0, or below: a damaged value) gives no length:
// a new track stays without one, a track found again keeps its own.
TEST_F(ITunesImportTest, ALengthOfNoTimeIsLeftOut)
{
    const std::vector<PlistPlaylist> none;
    std::vector<PlistTrack> tracks = threeTracks();
    tracks[0].totalTime = -5000;
    tracks[1].totalTime = 400;
    ASSERT_EQ(import(writePlist(foreigntest::plist(tracks, &none))), Status::Status_Success);
    const QString lengths = QStringLiteral(
        "SELECT group_concat(filename || ':' || ifnull(length, 'none'), '|') FROM (SELECT * FROM Track ORDER BY "
        "filename)");
    const QString first = sql(lengths);
    EXPECT_EQ(sql("SELECT count(*) FROM Track WHERE length <= 0"), "0") << first.toStdString();
    tracks = threeTracks();
    ASSERT_EQ(import(writePlist(foreigntest::plist(tracks, &none))), Status::Status_Success);
    EXPECT_EQ(sql("SELECT length FROM Track WHERE filename = 'b.wav'"), "300");
    tracks[1].totalTime = -300000;
    ASSERT_EQ(import(writePlist(foreigntest::plist(tracks, &none))), Status::Status_Success);
    EXPECT_EQ(sql("SELECT length FROM Track WHERE filename = 'b.wav'"), "300") << "found again, it keeps its own";
}

// A re-import stores what the entries give over the tracks it finds again
// (the rows and decks showing them are told), and keeps what they leave out:
// the file's facts, the track's analysis, the fields the entry has no key for.
TEST_F(ITunesImportTest, ATrackFoundAgainStoresWhatItsEntryGivesAndKeepsTheRest)
{
    const std::vector<PlistPlaylist> none;
    ASSERT_EQ(import(writePlist(foreigntest::plist(threeTracks(), &none))), Status::Status_Success);
    const std::shared_ptr<librarian::Track> stored
        = librarian->findTrackByPathInITunesDatabase(song("a.wav").toStdString());
    ASSERT_TRUE(stored);
    stored->_album.setValue("Kept album");
    stored->_comment.setValue("Kept comment");
    stored->_key.setValue(7);
    ASSERT_EQ(stored->update(), librarian::Ok);
    const QString facts = QStringLiteral("SELECT dateCreated || '|' || fileBytes || '|' || bpmAnalyzed FROM Track "
                                         "WHERE filename = 'a.wav'");
    const QString factsBefore = sql(facts);
    const QString importedBefore = integerOf("a.wav", 3);

    std::vector<PlistTrack> changed = threeTracks();
    changed[0].name = "Alpha renamed";
    changed[0].artist = "Anna";
    changed[0].rating = 80;
    changed[0].totalTime = 5000;
    changed[0].dateAdded.clear();
    changed[0].extra = "\t\t\t<key>Genre</key><string>Jazz</string>\n";
    const auto heard = std::make_shared<foreigntest::HeardChanges>();
    librarian->registerTrackChangeObserver(heard);
    ITunesUpdateJob::Summary summary;
    ASSERT_EQ(import(writePlist(foreigntest::plist(changed, &none)), nullptr, &summary), Status::Status_Success);
    EXPECT_EQ(summary.found, 2u);
    EXPECT_EQ(titleOf("a.wav"), "Alpha renamed");
    EXPECT_EQ(sql("SELECT m.text FROM Track t JOIN MetaData m ON m.id = t.id AND m.type = 2 WHERE t.filename = "
                  "'a.wav'"),
        "Anna");
    EXPECT_EQ(integerOf("a.wav", 5), "80");
    EXPECT_EQ(sql("SELECT length FROM Track WHERE filename = 'a.wav'"), "5");
    EXPECT_EQ(sql("SELECT group_concat(text, '|') FROM (SELECT m.text FROM Track t JOIN MetaData m ON m.id = t.id "
                  "WHERE t.filename = 'a.wav' AND m.text IN ('Jazz', 'Kept album', 'Kept comment') ORDER BY m.text)"),
        "Jazz|Kept album|Kept comment");
    EXPECT_EQ(integerOf("a.wav", 4), "7");
    EXPECT_EQ(integerOf("a.wav", 3), importedBefore) << "the entry has no date added";
    EXPECT_EQ(sql(facts), factsBefore);
    EXPECT_EQ(titleOf("b.wav"), "Beta");
    EXPECT_EQ(heard->tracks().count(stored->getUniversalId()), 1u);
}

// An import again reads the mirror's tracks its entries find a batch at a
// time and holds none past its batch, whether the file changes them or not:
// at each report of the tracks remaining, at most a batch of them is in
// memory or in the library's cache.
TEST_F(ITunesImportTest, AnImportAgainHoldsTheTracksItFindsABatchAtATime)
{
    constexpr int kTracks = 2100;
    const auto library = [this](const char* name) {
        std::vector<PlistTrack> tracks;
        for (int i = 1; i <= kTracks; ++i) {
            PlistTrack track;
            track.id = static_cast<std::uint64_t>(i);
            track.name = QString::fromLatin1(name);
            track.location = foreigntest::locationOf(song(QStringLiteral("t%1.mp3").arg(i)));
            track.rating = qstrcmp(name, "First") == 0 ? 60 : 80;
            tracks.push_back(track);
        }
        const std::vector<PlistPlaylist> none;
        return writePlist(foreigntest::plist(tracks, &none), QStringLiteral("%1.xml").arg(QLatin1String(name)));
    };
    for (int i = 1; i <= kTracks; ++i) {
        QFile file(song(QStringLiteral("t%1.mp3").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(import(library("First")), Status::Status_Success);
    const std::shared_ptr<librarian::Database> mirror = librarian->getITunesDatabase();
    std::vector<long long> ids;
    for (const QString& id : sql(QStringLiteral("SELECT id FROM Track")).split('\n'))
        ids.push_back(mirror->convertIdToUniversalId(id.toLongLong()));
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kTracks));
    for (const char* name : { "First", "Again" }) {
        SCOPED_TRACE(name);
        foreigntest::LiveTracksAtEachReport live(mirror, ids);
        const auto job = QSharedPointer<ITunesUpdateJob>::create(librarian, library(name), map, types);
        job->setProgressInterface(&live);
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        ASSERT_EQ(job->status(), Status::Status_Success);
        EXPECT_EQ(job->summary().found, static_cast<std::size_t>(kTracks));
        EXPECT_GT(live.reports, 0);
        EXPECT_LE(live.most, 1024u) << "at most a batch of them";
        EXPECT_LE(live.mostCached, 1024u) << "in the library's cache";
    }
    EXPECT_EQ(integerOf("t1.mp3", 5), "80");
}

// A first import adds its new tracks a batch at a time: at each report of
// the tracks remaining, at most a batch of the entries read waits to be
// added, and at most a batch of the tracks added is in memory or in the
// library's cache. A file named again after its track's batch was added is
// that track.
TEST_F(ITunesImportTest, AFirstImportHoldsTheTracksItAddsABatchAtATime)
{
    static constexpr int kTracks = 2100;
    std::vector<PlistTrack> tracks;
    for (int i = 1; i <= kTracks; ++i) {
        PlistTrack track;
        track.id = static_cast<std::uint64_t>(i);
        track.name = QStringLiteral("New");
        track.location = foreigntest::locationOf(song(QStringLiteral("t%1.mp3").arg(i)));
        track.rating = 60;
        tracks.push_back(track);
        QFile file(song(QStringLiteral("t%1.mp3").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PlistTrack again = tracks.front();
    again.id = kTracks + 1;
    tracks.push_back(again);
    std::vector<PlistPlaylist> lists;
    for (int i = 0; i < 3; ++i) {
        PlistPlaylist list;
        list.name = QStringLiteral("All %1").arg(i);
        list.persistentId = QStringLiteral("A%1").arg(i);
        for (const PlistTrack& track : tracks)
            list.items.push_back(track.id);
        lists.push_back(list);
    }
    lists.push_back({ QStringLiteral("Again"), QStringLiteral("B"), {}, {}, false, {}, { kTracks + 1, 2 } });
    const QString file = writePlist(foreigntest::plist(tracks, &lists));

    // The rows the run adds to the empty mirror, by their universal ids.
    const std::shared_ptr<librarian::Database> mirror = librarian->getITunesDatabase();
    ASSERT_EQ(sql(QStringLiteral("SELECT count(*) FROM Track")), "0");
    std::vector<long long> ids;
    for (long long row = 1; row <= 2 * kTracks; ++row)
        ids.push_back(mirror->convertIdToUniversalId(row));
    const auto job = QSharedPointer<ITunesUpdateJob>::create(librarian, file, map, types);
    // Also the most entries read whose new tracks were not added yet, at a
    // report of the tracks remaining (made on the run's thread).
    class Pending : public foreigntest::LiveTracksAtEachReport
    {
    public:
        Pending(std::shared_ptr<librarian::Database> mirror, std::vector<long long> ids, const ITunesUpdateJob& job)
            : LiveTracksAtEachReport(std::move(mirror), std::move(ids))
            , m_job(job)
        {
        }
        void setProgressMessage(const ThreadWeaver::JobPointer& self, const QString& message) override
        {
            LiveTracksAtEachReport::setProgressMessage(self, message);
            if (!message.endsWith(QLatin1String(" tracks remaining")))
                return;
            const int read = kTracks + 1 - message.section(QLatin1Char(' '), 0, 0).toInt();
            const auto added = static_cast<int>(m_job.summary().added);
            mostWaiting = std::max(mostWaiting, std::min(read, kTracks) - added);
        }
        int mostWaiting = 0;

    private:
        const ITunesUpdateJob& m_job;
    };
    Pending live(mirror, ids, *job);
    job->setProgressInterface(&live);
    ThreadWeaver::Queue queue;
    queue.enqueue(job);
    queue.finish();
    ASSERT_EQ(job->status(), Status::Status_Success);
    ASSERT_EQ(sql(QStringLiteral("SELECT count(*) FROM Track WHERE id BETWEEN 1 AND %1").arg(2 * kTracks)),
        QString::number(kTracks));
    EXPECT_EQ(job->summary().added, static_cast<std::size_t>(kTracks));
    EXPECT_GT(live.reports, 0);
    EXPECT_LE(live.most, 1024u) << "at most a batch of them";
    EXPECT_LE(live.mostCached, 1024u) << "in the library's cache";
    EXPECT_GT(live.mostWaiting, 0);
    EXPECT_LE(live.mostWaiting, 1024) << "at most a batch waits to be added";
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM ListTrackList e JOIN List l ON l.id = e.listId AND l.type = "
                                 "e.listType WHERE l.title = 'All 2'")),
        QString::number(kTracks + 1));
    EXPECT_EQ(itemsOf(QStringLiteral("Again")), "t1.mp3,t2.mp3");
    EXPECT_EQ(integerOf("t2100.mp3", 5), "60");
}

// A mirror that refuses a write of the run (the tracks found again, the new
// ones, a playlist, the removal of a vanished track) fails the run, which
// keeps nothing: every track keeps its record (the one the window holds too,
// so that the next run stores the change), no new one and no new playlist
// stays, nothing is told, the counts say nothing was done and no tag pass
// follows.
TEST_F(ITunesImportTest, ARefusedStoreFailsTheRunAndKeepsEveryRecord)
{
    const std::vector<PlistPlaylist> lists = { { "Kept", "K1", {}, {}, false, {}, { 1 } } };
    std::vector<PlistTrack> tracks = threeTracks();
    ASSERT_EQ(import(writePlist(foreigntest::plist(tracks, &lists))), Status::Status_Success);
    const QString before = dump();
    // Held as the window holds the tracks it shows: the library's live record.
    const std::shared_ptr<librarian::Track> found
        = librarian->findTrackByPathInITunesDatabase(song("a.wav").toStdString());
    ASSERT_TRUE(found);
    const std::shared_ptr<librarian::Track> shown = librarian->getTrackByUniversalId(found->getUniversalId());
    ASSERT_TRUE(shown);
    // Renamed, one new, one gone, and the playlist made again.
    tracks[0].name = "Alpha renamed";
    tracks[1] = { 4, "Sea", {}, foreigntest::locationOf(song("c d.wav")), {}, {}, false, {}, {}, {} };
    const QString path = writePlist(foreigntest::plist(tracks, &lists), "changed.xml");
    const auto heard = std::make_shared<foreigntest::HeardChanges>();
    librarian->registerTrackChangeObserver(heard);
    const auto tagPassRan = [](const foreigntest::MessageSink& sink) {
        const QStringList messages = sink.messages();
        return std::any_of(messages.begin(), messages.end(),
            [](const QString& message) { return message.endsWith("album artworks remaining"); });
    };
    const struct {
        const char* what;
        std::vector<const char*> triggers;
    } refusals[] {
        { "a track found again",
            { "BEFORE INSERT ON MetaData WHEN NEW.text = 'Alpha renamed'",
                "BEFORE UPDATE ON MetaData WHEN NEW.text = 'Alpha renamed'" } },
        { "a new track",
            { "BEFORE INSERT ON MetaData WHEN NEW.text = 'Sea'", "BEFORE UPDATE ON MetaData WHEN NEW.text = 'Sea'" } },
        { "a playlist", { "BEFORE INSERT ON List WHEN NEW.title = 'Kept'" } },
        { "the removal of a vanished track", { "BEFORE DELETE ON Track" } },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        for (std::size_t i = 0; i < refusal.triggers.size(); ++i)
            sql(QStringLiteral("CREATE TRIGGER refuse%1 %2 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .arg(i)
                    .arg(QString::fromLatin1(refusal.triggers[i])));
        foreigntest::MessageSink sink;
        ITunesUpdateJob::Summary summary;
        EXPECT_EQ(import(path, &sink, &summary), Status::Status_Failed);
        for (std::size_t i = 0; i < refusal.triggers.size(); ++i)
            sql(QStringLiteral("DROP TRIGGER refuse%1;").arg(i));
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(titleOf("a.wav"), "Alpha");
        EXPECT_EQ(shown->_title.getValue(), "Alpha") << "the record the window shows";
        EXPECT_FALSE(shown->hasChangedColumns());
        EXPECT_TRUE(heard->tracks().empty());
        EXPECT_EQ(summary.added + summary.found + summary.removed + summary.playlists, 0u);
        EXPECT_FALSE(tagPassRan(sink)) << "a failed run reads no tags";
    }
    foreigntest::MessageSink sink;
    ASSERT_EQ(import(path, &sink), Status::Status_Success);
    EXPECT_EQ(titleOf("a.wav"), "Alpha renamed");
    EXPECT_EQ(shown->_title.getValue(), "Alpha renamed");
    EXPECT_EQ(titleOf("c d.wav"), "Sea");
    EXPECT_EQ(sql("SELECT count(*) FROM Track WHERE filename = 'b.wav'"), "0");
    EXPECT_TRUE(tagPassRan(sink));
}

// Hostile files end Failed within bounded time, and the mirror is as it was.
TEST_F(ITunesImportTest, HostileFilesFailAndLeaveTheMirror)
{
    const std::vector<PlistPlaylist> lists = { { "Kept", "K1", {}, {}, false, {}, { 1, 2 } } };
    const QByteArray good = foreigntest::plist(threeTracks(), &lists);
    ASSERT_EQ(import(writePlist(good)), Status::Status_Success);
    const QString before = dump();
    ASSERT_TRUE(before.contains("Kept")) << before.toStdString();

    QByteArray latin1 = good;
    latin1.replace("Alpha", "Alph\xe9");
    QByteArray arrayTracks = good;
    arrayTracks.replace("<key>Tracks</key>\n\t<dict>", "<key>Tracks</key>\n\t<array>");
    // Without its track list a library would pass every playlist over and empty them all.
    QByteArray noTracks = good;
    noTracks.replace("<key>Tracks</key>", "<key>Trucks</key>");
    QByteArray wrongType = good;
    wrongType.replace("<key>Track ID</key><integer>1</integer>", "<key>Track ID</key><string>1</string>");
    QByteArray badDate = good;
    badDate.replace("2015-03-01T10:20:30Z", "yesterday");
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">\n";
    const char* previous = "a";
    const char* names[] = { "b", "c", "d", "e", "f", "g", "h", "i" };
    for (const char* name : names) {
        laughs += QByteArray("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += QByteArray("&") + previous + ";";
        laughs += "\">\n";
        previous = name;
    }
    laughs += "]>\n<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Name</key><string>&i;</string></dict>"
              "</dict></dict></plist>\n";
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "truncated inside Tracks", good.left(good.indexOf("<key>2</key>") + 20) },
        { "not UTF-8", latin1 },
        { "not a property list", "<?xml version=\"1.0\"?><library><track/></library>" },
        { "Tracks as an array", arrayTracks },
        { "no Tracks", noTracks },
        { "a key with the wrong value type", wrongType },
        { "a bad date", badDate },
        { "a billion laughs", laughs },
        { "empty", QByteArray() },
    };
    for (const auto& c : cases) {
        const QString path = writePlist(c.bytes, "hostile.xml");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(import(path), Status::Status_Failed) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(dump(), before) << c.what;
    }
    EXPECT_EQ(import(folder.file("does not exist.xml")), Status::Status_Failed);
    EXPECT_EQ(dump(), before);
    // A FIFO at the library's path fails at once instead of waiting for a writer.
    const QString fifo = folder.file("fifo.xml");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(import(fifo), Status::Status_Failed);
    EXPECT_EQ(dump(), before);
}

TEST_F(ITunesImportTest, AFileWithoutReadPermissionFails)
{
    const QString path = writePlist(foreigntest::plist(threeTracks(), nullptr), "locked.xml");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the tool's test runs this as another user";
    EXPECT_EQ(import(path), Status::Status_Failed);
    EXPECT_EQ(sql("SELECT count(*) FROM Track"), "0");
}

} // namespace
