// The track information of the library track data: read from the library's
// record, edited into the library and the file's tags (also from the track
// list), keys in the user's notation, and the lighting identifier read in the
// background.
#include "librarytracktestsupport.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/librariancollectionmodel.h"

#include "trackdata/metadata/metadatareader.h"

#include "librarian/facade/device.h"
#include "librarian/lists/list.h"

#include "testsupport/logcapture.h"

#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"
#include "ulvo/key.h"

#include <QSignalSpy>
#include <QThreadPool>

using namespace librarytracktest;

namespace
{

class InfoTest : public LibraryTrackTest
{
protected:
    // An MP3 file (its tags take keys) in the computer's music folder.
    QString writeMp3(const QString& name, const QStringList& metadata = {})
    {
        QDir().mkpath(computer.path() + "/Music");
        const QString target = computer.path() + "/Music/" + name;
        QStringList arguments { "-c:a", "libmp3lame", "-b:a", "128k" };
        for (const QString& entry : metadata)
            arguments << "-metadata" << entry;
        return fixtures::encode(writeAudio("Music/source-" + name + ".wav"), target, arguments);
    }

    MetaData tagsOf(const QString& path)
    {
        const auto file = std::make_shared<ulvoFileFactory>(false)->createFile(path.toStdString(), false);
        MetaData metaData;
        EXPECT_TRUE(file->open(ulvoFile::binary | ulvoFile::in));
        EXPECT_TRUE(MetaDataReader::loadMetadata(file, metaData, 0));
        return metaData;
    }

    std::shared_ptr<librarian::Track> stored(const librarian::Track& track)
    {
        return librarian->getTrackByUniversalId(track.getUniversalId());
    }

    // The track list of a crate holding the given tracks, in that order.
    std::unique_ptr<LibrarianCollectionModel> trackListOf(const std::vector<std::shared_ptr<librarian::Track>>& tracks)
    {
        auto collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionCrate, false);
        std::vector<long long> ids;
        for (const auto& track : tracks)
            ids.push_back(track->getUniversalId());
        EXPECT_EQ(collection->setData(std::move(ids), librarian::DatabaseInterruptor()), librarian::Ok);
        auto model = std::make_unique<LibrarianCollectionModel>(ulvo::weakptr<LibrarianController>(controller));
        model->setLibrarian(librarian);
        model->setCollectionAndReportReordering(collection);
        EXPECT_EQ(model->rowCount(), static_cast<int>(tracks.size()));
        return model;
    }
};

} // namespace

TEST_F(InfoTest, TheInformationComesFromTheTrackRecord)
{
    const QString path = writeAudio("Music/info.wav");
    auto track = std::make_shared<librarian::Track>();
    track->_path.setValue(path.toStdString());
    track->_filename.setValue("info.wav");
    track->_title.setValue("Caf\xc3\xa9 Song");
    track->_artist.setValue("Artist");
    track->_genre.setValue("House");
    track->_key.setValue(5);
    track->_rating.setValue(3);
    track->_bpm.setValue(128);
    track->_length.setValue(215);
    track->_fileBytes.setValue(176444);
    track->_timeLastPlayed.setValue(1700000000);
    ASSERT_EQ(librarian->addTrack(*track), librarian::Ok);
    const auto trackData = makeTrackData(stored(*track), path);

    EXPECT_EQ(trackData->song(), QString::fromUtf8("Caf\u00e9 Song"));
    EXPECT_EQ(trackData->artist(), "Artist");
    EXPECT_EQ(trackData->genre(), "House");
    EXPECT_EQ(trackData->key(), 5);
    EXPECT_EQ(trackData->keyFormatted(), Key::getTextualRepresentation(5, Key::Standard, Key::Alphabetical));
    EXPECT_EQ(trackData->rating(), 3);
    EXPECT_DOUBLE_EQ(trackData->metaDataBpm(), 128.0);
    EXPECT_EQ(trackData->lengthInSeconds(), 215);
    EXPECT_EQ(trackData->fileBytes(), 176444);
    EXPECT_EQ(trackData->lastPlayed(), 1700000000);
    EXPECT_FALSE(trackData->hasAlbumArt());
    EXPECT_TRUE(trackData->getAlbumArt().empty());
    EXPECT_TRUE(trackData->isTrackValid());
    EXPECT_EQ(trackData->tempoRange(), std::make_pair(78.0, 155.0));
    EXPECT_EQ(trackData->path(), path);

    librarian->setFunctionToGetKeyDisplayMode([] { return int(Key::Camelot); });
    EXPECT_EQ(trackData->keyFormatted(), Key::getTextualRepresentation(5, Key::Camelot, Key::Alphabetical));
}

TEST_F(InfoTest, WithoutATrackTheDefaultsAnswer)
{
    const auto trackData = makeTrackData(nullptr, writeAudio("Music/none.wav"));
    EXPECT_EQ(trackData->song(), QString());
    EXPECT_EQ(trackData->key(), -1);
    EXPECT_EQ(trackData->keyFormatted(), QString());
    EXPECT_EQ(trackData->rating(), 0);
    EXPECT_DOUBLE_EQ(trackData->metaDataBpm(), -1.0);
    EXPECT_EQ(trackData->lengthInSeconds(), 0);
    EXPECT_EQ(trackData->fileBytes(), 0);
    EXPECT_EQ(trackData->lastPlayed(), 0);
    trackData->setSong("ignored");
    EXPECT_EQ(trackData->song(), QString());
}

TEST_F(InfoTest, EditsGoToTheLibraryAndToTheFileTags)
{
    librarian->setFunctionToGetKeyDisplayMode([] { return int(Key::OpenKey); });
    const QString path = writeMp3("edited.mp3");
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    trackData->setSong("New Title");
    trackData->setArtist("New Artist");
    trackData->setGenre("Techno");
    trackData->setKey(5);
    trackData->setRating(4);
    controller->waitForEdits();

    const auto record = stored(*track);
    EXPECT_EQ(record->_title.getValue(), "New Title");
    EXPECT_EQ(record->_artist.getValue(), "New Artist");
    EXPECT_EQ(record->_genre.getValue(), "Techno");
    EXPECT_EQ(record->_key.getValue(), 5);
    EXPECT_EQ(record->_rating.getValue(), 4);

    const MetaData tags = tagsOf(path);
    EXPECT_EQ(tags.text(MetaData::Title), "New Title");
    EXPECT_EQ(tags.text(MetaData::Artist), "New Artist");
    EXPECT_EQ(tags.text(MetaData::Genre), "Techno");
    EXPECT_EQ(tags.text(MetaData::Key), Key::getTextualRepresentation(5, Key::OpenKey, Key::Alphabetical));
}

// The file held by a reader (as a deck holds the track it plays): the record
// takes the edits at once, the tags wait; the last edit of a field wins, and
// what is still kept when the controller ends is written then.
TEST_F(InfoTest, TagEditsOfAFileInUseWaitForItAndTheLastOneIsWrittenAtTheEnd)
{
    const QString path = writeMp3("held.mp3", { "title=Before", "artist=Someone" });
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    int failed = 0;
    QObject::connect(controller.get(), &LibrarianController::fileMetaDataUpdated,
        [&failed](const QString&, int, bool written) { failed += written ? 0 : 1; });
    // Through the library's file factory: its handles of one path share their lock levels.
    const ulvo::refptr<ulvoFile> reader = librarian->getFileFactory()->createFile(path.toStdString(), false);
    ASSERT_TRUE(reader->open(ulvoFile::binary | ulvoFile::in));
    {
        const ulvoFileLocker reading(reader, ulvoFileLock::Level::SHARED);
        trackData->setSong("First Edit");
        trackData->setArtist("New Artist");
        trackData->setSong("Second Edit");
        controller->waitForEdits();
        EXPECT_EQ(stored(*track)->_title.getValue(), "Second Edit");
        EXPECT_EQ(stored(*track)->_artist.getValue(), "New Artist");
        EXPECT_EQ(controller->deferredTagCount(), 2u);
        EXPECT_EQ(tagsOf(path).text(MetaData::Title), "Before");
    }
    // Let go, and the controller ends before any later try: its end writes them.
    controller.reset();
    const MetaData tags = tagsOf(path);
    EXPECT_EQ(tags.text(MetaData::Title), "Second Edit");
    EXPECT_EQ(tags.text(MetaData::Artist), "New Artist");
    EXPECT_EQ(failed, 0);
}

// A title edited in the track list: for a track a deck plays (its file held)
// the tag waits until the deck lets the file go, for another it is written at
// once; neither write fails.
TEST_F(InfoTest, ATrackListEditOfATrackADeckPlaysKeepsItsTagUntilTheFileIsLetGo)
{
    const QString playing = writeMp3("playing.mp3", { "title=Before" });
    const QString resting = writeMp3("resting.mp3", { "title=Before" });
    const auto playingTrack = addTrack(playing);
    const auto restingTrack = addTrack(resting);
    const auto list = trackListOf({ playingTrack, restingTrack });
    ASSERT_EQ(list->rowCount(), 2);
    LibrarianCollectionModel& model = *list;
    const auto rowOf = [&](const QString& path) {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row, 0), int(AbstractCollectionModel::Roles::AbsolutePath)).toString() == path)
                return row;
        return -1;
    };
    int failed = 0;
    QObject::connect(controller.get(), &LibrarianController::fileMetaDataUpdated,
        [&failed](const QString&, int, bool written) { failed += written ? 0 : 1; });

    controller->setLoadedTrackUniversalId(1, playingTrack->getUniversalId());
    const ulvo::refptr<ulvoFile> reader = librarian->getFileFactory()->createFile(playing.toStdString(), false);
    ASSERT_TRUE(reader->open(ulvoFile::binary | ulvoFile::in));
    {
        const ulvoFileLocker reading(reader, ulvoFileLock::Level::SHARED);
        ASSERT_TRUE(model.setData(
            model.index(rowOf(playing), 0), QStringLiteral("Played Edit"), int(AbstractCollectionModel::Roles::Song)));
        ASSERT_TRUE(model.setData(
            model.index(rowOf(resting), 0), QStringLiteral("Resting Edit"), int(AbstractCollectionModel::Roles::Song)));
        controller->waitForEdits();
        EXPECT_EQ(stored(*playingTrack)->_title.getValue(), "Played Edit");
        EXPECT_EQ(tagsOf(playing).text(MetaData::Title), "Before");
        EXPECT_EQ(tagsOf(resting).text(MetaData::Title), "Resting Edit");
        EXPECT_EQ(controller->deferredTagCount(), 1u);
    }
    // The deck lets go (its load of another track asks for the kept tags).
    controller->setLoadedTrackUniversalId(1, -1);
    controller->writeDeferredTags();
    controller->waitForEdits();
    EXPECT_EQ(tagsOf(playing).text(MetaData::Title), "Played Edit");
    EXPECT_EQ(controller->deferredTagCount(), 0u);
    EXPECT_EQ(failed, 0);
}

// A rating edited in the track list, which no tag holds, goes to the
// library's record only: no tag write is asked for, of a track a deck plays
// or of another.
TEST_F(InfoTest, ATrackListRatingIsStoredWithoutATagWrite)
{
    const QString playing = writeMp3("rated-playing.mp3", { "title=Kept" });
    const QString resting = writeMp3("rated-resting.mp3", { "title=Kept" });
    const auto playingTrack = addTrack(playing);
    const auto restingTrack = addTrack(resting);
    const auto list = trackListOf({ playingTrack, restingTrack });
    ASSERT_EQ(list->rowCount(), 2);
    LibrarianCollectionModel& model = *list;
    int tagWrites = 0;
    QObject::connect(controller.get(), &LibrarianController::fileMetaDataUpdated,
        [&tagWrites](const QString&, int, bool) { ++tagWrites; });
    controller->setLoadedTrackUniversalId(1, playingTrack->getUniversalId());

    for (int row = 0; row < model.rowCount(); ++row)
        ASSERT_TRUE(model.setData(model.index(row, 0), 4, int(AbstractCollectionModel::Roles::Rating)));
    controller->waitForEdits();
    for (const auto& track : { playingTrack, restingTrack }) {
        EXPECT_EQ(stored(*track)->_rating.getValue(), 4);
    }
    EXPECT_EQ(tagWrites, 0);
    EXPECT_EQ(controller->deferredTagCount(), 0u);
    EXPECT_EQ(tagsOf(playing).text(MetaData::Title), "Kept");
}

TEST_F(InfoTest, EditsWithoutAControllerAreDropped)
{
    const QString path = writeMp3("dropped.mp3", { "title=Kept" });
    const auto track = addTrack(path);
    const auto trackData = ulvo::refptr<LibrarianTrackData>(new LibrarianTrackData(track, librarian, path, nullptr,
        fileFormats, { 78.0, 155.0 }, ulvo::weakptr<LibrarianController>(), LibrarianTrackDataEnums::NoHistory));
    trackData->setSong("Lost");
    controller->waitForEdits();
    EXPECT_EQ(tagsOf(path).text(MetaData::Title), "Kept");
}

TEST_F(InfoTest, TheLightingIdentifierIsReadInTheBackground)
{
    const QString tagged = writeMp3("tagged.mp3", { "BRIGHTWHIRL_ID={12345678-9abc-def0-1234-56789abcdef0}" });
    const auto trackData = makeTrackData(addTrack(tagged), tagged);
    QSignalSpy changes(trackData.get(), &ITrackData::trackChanged);
    ASSERT_TRUE(pumpUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(trackData->brightwhirlGuid(), "{12345678-9abc-def0-1234-56789abcdef0}");

    const QString plain = writeMp3("plain.mp3");
    const auto untagged = makeTrackData(addTrack(plain), plain);
    QSignalSpy none(untagged.get(), &ITrackData::trackChanged);
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(untagged->brightwhirlGuid(), LibrarianTrackData::kNullGuid);

    // Released before its read ends: the answer is dropped.
    const QString again = writeMp3("again.mp3", { "BRIGHTWHIRL_ID={0}" });
    makeTrackData(addTrack(again), again).reset();
    pumpFor(std::chrono::milliseconds(300));
}

TEST_F(InfoTest, APlayIsSavedOnceAndEnteredInTheChosenHistoryList)
{
    struct Case {
        const char* file;
        LibrarianTrackDataEnums::HistoryHandling history;
        int entries;
    };
    const Case cases[] = {
        { "Music/none.wav", LibrarianTrackDataEnums::NoHistory, 0 },
        { "Music/current.wav", LibrarianTrackDataEnums::AddToCurrentHistorylist, 2 },
    };
    int entriesSoFar = 0;
    for (const Case& c : cases) {
        const QString path = writeAudio(c.file);
        const auto track = addTrack(path);
        const auto trackData = makeTrackData(track, path, c.history);
        trackData->setLastPlayed(1700000100);
        trackData->setLastPlayed(1700000100);
        trackData->setLastPlayed(1700000200);
        AsynchronousLibrarianRunner::getSavePool()->waitForDone();

        EXPECT_EQ(trackData->lastPlayed(), 1700000200) << c.file;
        const auto record = stored(*track);
        EXPECT_EQ(record->_timeLastPlayed.getValue(), 1700000200) << c.file;
        EXPECT_TRUE(record->_trackPlayed.getValue()) << c.file;
        EXPECT_EQ(record->_playedIndicator.getValue(),
            librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase)->getCurrentPlayedIndicator())
            << c.file;
        entriesSoFar += c.entries;
        const auto database = track->getDatabase().lock();
        const QString file
            = QString::fromStdString(database->getPathToDatabase() + "/" + librarian::Database::kDatabaseNameMetaData);
        EXPECT_EQ(sqliteWaiting(file, "SELECT count(*) FROM ListTrackList").toInt(), entriesSoFar) << c.file;
    }
    ASSERT_TRUE(librarian->getCurrentHistorylist());
    EXPECT_TRUE(QString::fromStdString(librarian->getCurrentHistorylist()->getTitle())
                    .startsWith(LibrarianController::kTitleNotEditedMarker));
}

TEST_F(InfoTest, APlayOnTheTracksDeviceNeedsItsHistoryList)
{
    const QString path = writeAudio("Music/device.wav");
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path, LibrarianTrackDataEnums::AddToHistorylistOfTracksDevice);
    const testsupport::LogCapture log;
    trackData->setLastPlayed(1700000300);
    AsynchronousLibrarianRunner::getSavePool()->waitForDone();
    EXPECT_TRUE(log.contains(QStringLiteral("Failed addTrackToCurrentHistorylistOfTracksDevice errorCode: 60")))
        << log.captured().join('\n').toStdString();
    EXPECT_EQ(stored(*track)->_timeLastPlayed.getValue(), 1700000300);
}
