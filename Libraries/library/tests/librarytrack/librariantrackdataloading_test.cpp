// The library track data over a real library: what a stored record loads
// into memory, the shift of cues and loops from other DJ programs, damaged
// blobs, the check of recordings, references to other libraries, reloads
// after remote changes and the wait for owed answers at destruction.
#include "librarytracktestsupport.h"

#include "library/librarycontrol/collectionroles.h"
#include "library/librarytrack/librariantrackdatatrackchangeobserver.h"

#include "trackdata/loudness/trackdatachunk.h"

#include "librarian/facade/device.h"

#include "testsupport/logcapture.h"
#include "testsupport/signalrecorder.h"

#include <QSignalSpy>

using namespace librarytracktest;
using librarian::PerformanceData;

namespace
{

QByteArray wrapped(PerformanceDataColumn column, const QByteArray& blob)
{
    return PerformanceDataColumns::wrap(column, blob);
}

// An analysed record: summary, a 120 BPM grid of `frames`, both waveforms,
// quick cue 2 at 44100 and loop 1 from 1000 to 5000.
void storeAnalysis(PerformanceData& record, double frames)
{
    record._isAnalyzed.setValue(true);
    record._trackData.setValue(bytesOf(wrapped(PerformanceDataColumn::TrackData,
        TrackDataChunk(44100.0, static_cast<unsigned long long>(frames), 0.5f, 7).serialize())));
    record._beatData.setValue(
        bytesOf(wrapped(PerformanceDataColumn::BeatData, BeatGrid(44100.0, frames, 0.0, 120.0, true).serialize())));
    const std::vector<TriBandRms> overview(4, TriBandRms(9));
    record._overviewWaveFormData.setValue(bytesOf(wrapped(PerformanceDataColumn::OverviewWaveFormData,
        WaveformData<TriBandRms>::serialize(overview.data(), overview.size(), TriBandRms(9), 4, 1024.0))));
    const std::vector<WaveformBlockRms> detail(6, WaveformBlockRms(TriBandRms(5)));
    record._highResolutionWaveFormData.setValue(bytesOf(wrapped(PerformanceDataColumn::HighResolutionWaveFormData,
        WaveformData<WaveformBlockRms>::serialize(
            detail.data(), detail.size(), WaveformBlockRms(TriBandRms(5)), 6, 64.0))));
    CueData cues(8);
    cues.setQuickCuePosition(2, 44100.0);
    record._quickCues.setValue(bytesOf(wrapped(PerformanceDataColumn::QuickCues, cues.serialize())));
    LoopData loops(8);
    loops.setLoopRegion(1, 1000.0, 5000.0, true);
    record._loops.setValue(loops.serialize());
}

} // namespace

TEST_F(LibraryTrackTest, TheStoredAnalysisIsLoadedIntoMemory)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    storePerformanceData(*track, [](PerformanceData& record) { storeAnalysis(record, 88200.0); });

    const auto trackData = makeTrackData(track, path);
    EXPECT_EQ(trackData->trackID(), track->getUniversalId());
    EXPECT_TRUE(trackData->isAnalyzed());
    EXPECT_TRUE(trackData->canBeSynchronized());
    EXPECT_FALSE(trackData->isRendered());
    EXPECT_FLOAT_EQ(trackData->maxRms(), 0.5f);
    EXPECT_EQ(trackData->detectedKey(), 7);
    EXPECT_TRUE(trackData->beatGrid()->isValid());
    EXPECT_DOUBLE_EQ(trackData->beatGrid()->getMeanTempoInBpm(), 120.0);
    EXPECT_EQ(trackData->overviewWaveform()->entries().size(), 4u);
    EXPECT_EQ(trackData->highResWaveform()->entries().size(), 6u);
    EXPECT_DOUBLE_EQ(trackData->highResolutionBlockLen(), 64.0);
    EXPECT_TRUE(trackData->cueData()->exists(2));
    EXPECT_DOUBLE_EQ(trackData->cueData()->quickCuePosition(2), 44100.0);
    EXPECT_TRUE(trackData->loopData()->isFilled(1));
    EXPECT_DOUBLE_EQ(trackData->loopData()->loopIn(1), 1000.0);
    EXPECT_DOUBLE_EQ(trackData->loopData()->loopOut(1), 5000.0);
    EXPECT_EQ(trackData->pendingLibrarianResponses(), 0);
    ASSERT_TRUE(trackData->performanceData());
    EXPECT_EQ(trackData->performanceData()->getId(), track->_id.getValue());
}

TEST_F(LibraryTrackTest, ANotAnalysedRecordKeepsItsGridButNoWaveforms)
{
    const QString path = writeAudio("Music/b.wav", 88200);
    const auto track = addTrack(path);
    storePerformanceData(*track, [](PerformanceData& record) {
        storeAnalysis(record, 88200.0);
        record._isAnalyzed.setValue(false);
        record._isRendered.setValue(true);
    });
    const auto trackData = makeTrackData(track, path);
    EXPECT_TRUE(trackData->isNotAnalyzed());
    EXPECT_TRUE(trackData->isRendered());
    EXPECT_TRUE(trackData->beatGrid()->isValid());
    EXPECT_EQ(trackData->detectedKey(), -1);
    EXPECT_TRUE(trackData->overviewWaveform()->entries().empty());
    EXPECT_DOUBLE_EQ(trackData->highResolutionBlockLen(), 70.0);
}

TEST_F(LibraryTrackTest, CuesAndLoopsOfOtherProgramsAreShiftedOnceByTheFirstFlaggedProgram)
{
    // The MP3 reader gives Serato and Traktor -2210 frames, Rekordbox -2292.
    const QString path = computer.path() + "/Music/shifted.mp3";
    QDir().mkpath(computer.path() + "/Music");
    ASSERT_TRUE(QFile::copy(fixtures::files().mp3Stereo, path));
    const auto track = addTrack(path);

    struct Case {
        const char* name;
        bool serato, rekordbox, traktor;
        double offset;
    };
    const Case cases[] = {
        { "Serato and Traktor", true, false, true, -2210.0 },
        { "Rekordbox and Traktor", false, true, true, -2292.0 },
        { "Traktor", false, false, true, -2210.0 },
        { "none", false, false, false, 0.0 },
    };
    for (const Case& c : cases) {
        storePerformanceData(*track, [&](PerformanceData& record) {
            CueData cues(8);
            cues.setQuickCuePosition(0, 100000.0);
            record._quickCues.setValue(bytesOf(wrapped(PerformanceDataColumn::QuickCues, cues.serialize())));
            LoopData loops(8);
            loops.setLoopRegion(0, 200000.0, 300000.0, true);
            loops.setLoopIn(5, 400000.0);
            record._loops.setValue(loops.serialize());
            record._hasSeratoValues.setValue(c.serato);
            record._hasRekordboxValues.setValue(c.rekordbox);
            record._hasTraktorValues.setValue(c.traktor);
        });
        const auto trackData = makeTrackData(track, path);
        const auto cues = trackData->cueData();
        const auto loops = trackData->loopData();
        EXPECT_DOUBLE_EQ(cues->quickCuePosition(0), 100000.0 + c.offset) << c.name;
        EXPECT_FALSE(cues->exists(1)) << c.name;
        EXPECT_DOUBLE_EQ(loops->loopIn(0), 200000.0 + c.offset) << c.name;
        EXPECT_DOUBLE_EQ(loops->loopOut(0), 300000.0 + c.offset) << c.name;
        EXPECT_FALSE(loops->isFilled(5)) << c.name;
        EXPECT_DOUBLE_EQ(loops->loopIn(5), 400000.0) << c.name;
        const auto record = trackData->performanceData();
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->_hasSeratoValues.getValue()) << c.name;
        EXPECT_FALSE(record->_hasRekordboxValues.getValue()) << c.name;
        EXPECT_FALSE(record->_hasTraktorValues.getValue()) << c.name;
        EXPECT_EQ(record->_hasSeratoValues.hasChanged() || record->_hasTraktorValues.hasChanged()
                || record->_hasRekordboxValues.hasChanged(),
            c.serato || c.rekordbox || c.traktor)
            << c.name;
    }
}

TEST_F(LibraryTrackTest, DamagedCueAndLoopBlobsGiveEmptyOnesAndAWarning)
{
    const QString path = writeAudio("Music/damaged.wav");
    const auto track = addTrack(path);
    storePerformanceData(*track, [](PerformanceData& record) { storeAnalysis(record, 44100.0); });
    const QString file = performanceDatabaseFile(*track);
    sqliteWaiting(file,
        QStringLiteral("UPDATE PerformanceData SET quickCues = x'00', loops = x'0102' WHERE id = %1")
            .arg(track->_id.getValue()));
    ASSERT_EQ(
        sqliteWaiting(file,
            QStringLiteral("SELECT hex(quickCues) FROM PerformanceData WHERE id = %1").arg(track->_id.getValue())),
        QStringLiteral("00"));

    const testsupport::LogCapture log;
    const auto trackData = makeTrackData(track, path);
    const auto cues = trackData->cueData();
    EXPECT_EQ(cues->count(), 8u);
    for (unsigned int i = 0; i < 8; ++i)
        EXPECT_FALSE(cues->exists(i)) << i;
    EXPECT_EQ(trackData->loopData()->count(), 8u);
    EXPECT_FALSE(trackData->loopData()->isFilled(1));
    EXPECT_TRUE(log.contains(QStringLiteral("ulvo.library: Wrong number of quick cues in database")))
        << log.captured().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ulvo.library: Wrong number of loop regions in database")))
        << log.captured().join('\n').toStdString();
    // The fresh objects are the track data's own: edits reach it.
    QSignalSpy cueChanges(cues.get(), &CueData::changed);
    cues->setQuickCuePosition(1, 10.0);
    EXPECT_EQ(cueChanges.count(), 1);
    EXPECT_EQ(trackData->pendingLibrarianResponses(), 0);
}

TEST_F(LibraryTrackTest, ARecordingWhoseLengthChangedLosesItsStoredAnalysis)
{
    const std::string drive = roots.path().toStdString() + "/USB";
    QDir().mkpath(QString::fromStdString(drive));
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(drive, true));

    struct Case {
        const char* file;
        bool onDrive;
        double storedFrames;
        bool keepsAnalysis;
    };
    const Case cases[] = {
        { "USB/Sessions/overwritten.wav", true, 88200.0, false },
        { "USB/Sessions/same.wav", true, 44100.0, true },
        { "USB/Sessions2/other.wav", true, 88200.0, true },
        { "USB/Music/elsewhere.wav", true, 88200.0, true },
        { "Sessions/computer.wav", false, 88200.0, true },
    };
    for (const Case& c : cases) {
        const QString path = writeAudio(c.file, 44100, c.onDrive);
        const auto track = addTrack(path);
        ASSERT_TRUE(track) << c.file;
        storePerformanceData(*track, [&](PerformanceData& record) { storeAnalysis(record, c.storedFrames); });
        // Told on the save pool's thread.
        const testsupport::SignalRecorder keyEdits(controller.get(), &LibrarianController::metaDataUpdated);
        const testsupport::SignalRecorder reimports(
            controller.get(), &LibrarianController::tracksMetadataReimportRequested);

        const auto trackData = makeTrackData(track, path);
        EXPECT_EQ(trackData->isAnalyzed(), c.keepsAnalysis) << c.file;
        EXPECT_EQ(trackData->cueData()->exists(2), c.keepsAnalysis) << c.file;
        EXPECT_EQ(trackData->loopData()->isFilled(1), c.keepsAnalysis) << c.file;
        EXPECT_EQ(trackData->detectedKey(), c.keepsAnalysis ? 7 : -1) << c.file;
        EXPECT_EQ(trackData->beatGrid()->isValid(), c.keepsAnalysis) << c.file;
        if (c.keepsAnalysis) {
            pumpFor(std::chrono::milliseconds(50));
            EXPECT_EQ(reimports.count(), 0) << c.file;
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return keyEdits.count() == 1 && reimports.count() == 1; })) << c.file;
        EXPECT_EQ(keyEdits.at(0).at(0).toLongLong(), track->getUniversalId());
        EXPECT_EQ(keyEdits.at(0).at(1).toInt(), int(CollectionRoles::Key));
        EXPECT_TRUE(keyEdits.at(0).at(2).toBool());
        EXPECT_EQ(reimports.at(0).at(0).value<QVector<int64_t>>(), QVector<int64_t> { track->getUniversalId() });
        EXPECT_TRUE(reimports.at(0).at(1).toBool());
        EXPECT_EQ(librarian->getTrackByUniversalId(track->getUniversalId())->_key.getValue(), -1);
    }
}

TEST_F(LibraryTrackTest, AReferenceShowsTheTrackItRefersTo)
{
    const std::string drive = roots.path().toStdString() + "/USB";
    QDir().mkpath(QString::fromStdString(drive));
    ASSERT_TRUE(librarian->findOrCreateDeviceForPath(drive, true));
    const QString path = writeAudio("USB/Music/referenced.wav", 88200, true);
    const auto track = addTrack(path);
    storePerformanceData(*track, [](PerformanceData& record) { storeAnalysis(record, 88200.0); });
    const auto computerLibrary = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
    ASSERT_TRUE(computerLibrary);
    long long rowId = -1;
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(computerLibrary, *track, rowId), librarian::Ok);
    const auto reference = computerLibrary->getTrackByUniversalId(computerLibrary->convertIdToUniversalId(rowId));
    ASSERT_TRUE(reference);
    ASSERT_TRUE(reference->_isExternalTrack.getValue());
    ASSERT_NE(reference->getUniversalId(), track->getUniversalId());

    const auto trackData = makeTrackData(reference, path);
    EXPECT_EQ(trackData->trackID(), track->getUniversalId());
    EXPECT_TRUE(trackData->isAnalyzed());
    EXPECT_TRUE(trackData->cueData()->exists(2));
}

TEST_F(LibraryTrackTest, ARemoteChangeOfTheTrackReloadsItsRecord)
{
    const QString path = writeAudio("Music/remote.wav", 88200);
    const auto track = addTrack(path);
    const auto other = addTrack(writeAudio("Music/other.wav"));
    storePerformanceData(*track, [](PerformanceData& record) { storeAnalysis(record, 88200.0); });
    const auto trackData = makeTrackData(track, path);
    QSignalSpy cueReloads(trackData->cueData().get(), &CueData::changedRemotely);
    QSignalSpy loopReloads(trackData->loopData().get(), &LoopData::changedRemotely);

    storePerformanceData(*track, [](PerformanceData& record) {
        CueData cues(8);
        cues.setQuickCuePosition(6, 777.0);
        record._quickCues.setValue(bytesOf(wrapped(PerformanceDataColumn::QuickCues, cues.serialize())));
    });
    // Another track's changes are not read.
    librarian->notifyPerformanceDataChangeObservers(other->getUniversalId(), true);
    librarian->notifyPerformanceDataChangeObservers(other->getUniversalId(), false);
    pumpFor(std::chrono::milliseconds(1300));
    EXPECT_EQ(cueReloads.count(), 0);
    EXPECT_FALSE(trackData->cueData()->exists(6));

    librarian->notifyPerformanceDataChangeObservers(track->getUniversalId(), true);
    ASSERT_TRUE(pumpUntil([&] { return cueReloads.count() == 1; }));
    // The loops, unchanged, are not read again.
    EXPECT_EQ(loopReloads.count(), 0);
    EXPECT_DOUBLE_EQ(trackData->cueData()->quickCuePosition(6), 777.0);
    EXPECT_FALSE(trackData->cueData()->exists(2));
    EXPECT_EQ(trackData->pendingLibrarianResponses(), 0);

    // Its own save, announced as every save of this program, reads nothing.
    trackData->cueData()->setQuickCuePosition(2, 500.0);
    ASSERT_TRUE(trackData->updatePerformanceData());
    // The announcement was posted by the save: delivered now.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(cueReloads.count(), 1);
    EXPECT_EQ(loopReloads.count(), 0);
    EXPECT_DOUBLE_EQ(trackData->cueData()->quickCuePosition(2), 500.0);
}

TEST_F(LibraryTrackTest, AChangeOfTheTrackRecordIsAnnounced)
{
    const QString path = writeAudio("Music/changed.wav");
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    QSignalSpy changes(trackData.get(), &ITrackData::trackChanged);
    librarian->notifyTrackChangeObserversTrackChanged(track->getUniversalId() + 1000, false);
    EXPECT_EQ(changes.count(), 0);
    librarian->notifyTrackChangeObserversTrackChanged(track->getUniversalId(), false);
    ASSERT_TRUE(pumpUntil([&] { return changes.count() >= 1; }));
}

TEST_F(LibraryTrackTest, ATrackDataDestroyedWithAnswersOutstandingGivesUpWithAWarning)
{
    const QString path = writeAudio("Music/owed.wav");
    auto trackData = makeTrackData(addTrack(path), path);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(trackData->registerPendingLibrarianResponse());
    const testsupport::LogCapture log;
    trackData.reset();
    EXPECT_TRUE(log.contains(QStringLiteral("virtual LibrarianTrackData::~LibrarianTrackData() still awaiting "
                                            "response(s) from AsynchronousLibrarianRunner")))
        << log.captured().join('\n').toStdString();
}

TEST_F(LibraryTrackTest, ATrackDataWithoutATrackHasNoRecord)
{
    const QString path = writeAudio("Music/loose.wav");
    const auto trackData = makeTrackData(nullptr, path);
    EXPECT_EQ(trackData->trackID(), -1);
    EXPECT_FALSE(trackData->performanceData());
    EXPECT_FALSE(trackData->isTrackValid());
    EXPECT_EQ(trackData->lengthInSamples(), 44100u);
    EXPECT_TRUE(trackData->databaseEntryMatchesLoadedTrack());
}

TEST(LibrarianTrackDataTrackChangeObserverTest, PassesOnTrackChangesAndRemotePerformanceDataChanges)
{
    LibrarianTrackDataTrackChangeObserver observer;
    QSignalSpy tracks(&observer, &LibrarianTrackDataTrackChangeObserver::trackChanged);
    QSignalSpy remote(&observer, &LibrarianTrackDataTrackChangeObserver::performanceDataChangedRemotely);
    QSignalSpy stored(&observer, &LibrarianTrackDataTrackChangeObserver::performanceDataStored);
    observer.notifyPerformanceDataChanged(7, false);
    EXPECT_EQ(remote.count(), 0);
    ASSERT_EQ(stored.count(), 1);
    EXPECT_EQ(stored.at(0).at(0).value<int64_t>(), 7);
    observer.notifyPerformanceDataChanged(7, true);
    ASSERT_EQ(remote.count(), 1);
    EXPECT_EQ(remote.at(0).at(0).value<int64_t>(), 7);
    EXPECT_EQ(stored.count(), 1);
    observer.notifyTrackChanged(9, true);
    librarian::Track track;
    track.setUniversalId(11);
    observer.notifyTrackChanged(track, false);
    observer.notifyTracksRemoved({ 9 });
    observer.notifyTrackMovedToLibrarian(9, 12);
    ASSERT_EQ(tracks.count(), 2);
    EXPECT_EQ(tracks.at(0).at(0).value<int64_t>(), 9);
    EXPECT_EQ(tracks.at(1).at(0).value<int64_t>(), 11);
}
