// The library track data analysed end to end by real analyser processes on
// click tracks made by sox, with the results stored in a real library; and
// the rendering of a region on its own thread.

#include "testsupport/besideprogram.h"
#include "librarytrack/savingtestsupport.h"

#include "library/analysislink/analysismanager.h"

#include "trackdata/analysis/analysispreferences.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/metadata/metadatareader.h"

#include "testsupport/logcapture.h"

#include "ulvo/key.h"

#include <QThread>

namespace
{

using namespace librarytracktest;

class AnalysisTest : public SavingFixture
{
protected:
    ~AnalysisTest() override
    {
        m_trackData.reset();
        m_manager.reset();
    }

    void startAnalysers(int count)
    {
        AnalysisManager::Setup setup;
        setup.discardAnalyzerOutput = true;
        setup.analyzerPath = testsupport::besideProgram(ULVO_OFFLINE_ANALYZER_PATH);
        m_manager = std::make_unique<AnalysisManager>(count, setup);
        ASSERT_TRUE(pumpUntil([&] { return m_manager->idleAnalyzerCount() == count; }, std::chrono::seconds(60)));
    }

    // A click every beat at `bpm`, mono at 44100 Hz; an MP3 carries `tagTempo`
    // in its tags.
    QString clickTrack(const QString& relative, double bpm, double seconds, int tagTempo = 0)
    {
        const QString path = computer.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString wav = path.endsWith(QLatin1String(".wav")) ? path : path + QStringLiteral(".wav");
        const double beat = 60.0 / bpm;
        fixtures::run(QStringLiteral("/usr/bin/sox"),
            { "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.01", "sine", "1000", "pad", "0",
                QString::number(beat - 0.01), "repeat", QString::number(static_cast<int>(seconds / beat) - 1) });
        if (wav == path)
            return path;
        fixtures::encode(wav, path, { "-metadata", QStringLiteral("TBPM=%1").arg(tagTempo) });
        QFile::remove(wav);
        return path;
    }

    // Adds the file with the tempo of its tags, as adding tracks does.
    std::shared_ptr<librarian::Track> addTaggedTrack(const QString& path)
    {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path.toStdString());
        track->_filename.setValue(QFileInfo(path).fileName().toStdString());
        const ulvo::refptr<ulvoFile> file = librarian->getFileFactory()->createFile(path.toStdString(), false);
        EXPECT_TRUE(file && file->open(ulvoFile::in | ulvoFile::binary));
        const auto tags = MetaDataReader::fastLoadMetadata(file, false, false);
        if (tags && !tags->text(MetaData::Bpm).isEmpty())
            track->_bpm.setValue(tags->text(MetaData::Bpm).toInt());
        EXPECT_EQ(librarian->addTrack(*track), librarian::Ok);
        return librarian->getTrackByUniversalId(track->getUniversalId());
    }

    ulvo::refptr<LibrarianTrackData> makeAnalysedTrackData(
        const std::shared_ptr<librarian::Track>& track, const QString& path)
    {
        return ulvo::refptr<LibrarianTrackData>(
            new LibrarianTrackData(track, librarian, path, m_manager.get(), fileFormats, { 78.0, 155.0 },
                ulvo::weakptr<LibrarianController>(controller), LibrarianTrackDataEnums::NoHistory));
    }

    QString storedTrackValue(const librarian::Track& track, const char* column) const
    {
        const auto database = track.getDatabase().lock();
        return sqliteWaiting(
            QString::fromStdString(database->getPathToDatabase() + "/" + librarian::Database::kDatabaseNameMetaData),
            QStringLiteral("SELECT %1 FROM Track WHERE id = %2").arg(QLatin1String(column)).arg(track._id.getValue()));
    }

    // One analyser and the track data of the file, added to the library.
    std::shared_ptr<librarian::Track> trackDataOfLongTrack(const QString& path)
    {
        startAnalysers(1);
        const auto track = addTaggedTrack(path);
        m_trackData = makeAnalysedTrackData(track, path);
        return track;
    }

    std::unique_ptr<AnalysisManager> m_manager;
    ulvo::refptr<LibrarianTrackData> m_trackData;
};

TEST_F(AnalysisTest, ClickTracksAreAnalysedFittedToTheirTagTempoAndStored)
{
    startAnalysers(2);
    struct Case {
        int tagTempo;
        double expected;
    };
    const Case cases[] = { { 120, 120.0 }, { 240, 240.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tagTempo);
        const QString path = clickTrack(QStringLiteral("Music/click%1.mp3").arg(c.tagTempo), 120.0, 20.0, c.tagTempo);
        const auto track = addTaggedTrack(path);
        ASSERT_EQ(track->_bpm.getValue(), c.tagTempo);
        const auto trackData = makeAnalysedTrackData(track, path);

        // Whoever hears the end finds the track analysed and its tempo checked.
        bool finished = false;
        double gridTempoAtFinish = 0.0;
        bool analysedAtFinish = false;
        QObject::connect(trackData.get(), &ITrackData::detectionFinished, [&](double) {
            finished = true;
            analysedAtFinish = trackData->isAnalyzed();
            gridTempoAtFinish = trackData->beatGrid()->getMeanTempoInBpm();
        });
        ASSERT_TRUE(trackData->runBeatDetection(AnalysisPreferences()));
        EXPECT_TRUE(trackData->isBeatDetectionRunning());
        EXPECT_FALSE(trackData->runBeatDetection(AnalysisPreferences()));
        ASSERT_TRUE(pumpUntil([&] { return finished; }, std::chrono::seconds(120)));
        EXPECT_TRUE(analysedAtFinish);
        EXPECT_NEAR(gridTempoAtFinish, c.expected, 0.05);

        // The record and the track reach the library in the background.
        ASSERT_TRUE(pumpUntil([&] { return storedColumn(*track, "isAnalyzed") == QStringLiteral("1"); }));
        ASSERT_TRUE(pumpUntil([&] { return !storedTrackValue(*track, "bpmAnalyzed").isEmpty(); }));
        EXPECT_NEAR(storedTrackValue(*track, "bpmAnalyzed").toDouble(), c.expected, 0.05);
        const QByteArray summary = storedBlob(*track, PerformanceDataColumn::TrackData);
        EXPECT_EQ(summary.size(), 28);
        const TrackDataChunk chunk(summary);
        EXPECT_EQ(chunk.sampleRate(), 44100.0);
        EXPECT_EQ(chunk.trackLengthInSamples(), trackData->lengthInSamples());
        const BeatGrid grid(storedBlob(*track, PerformanceDataColumn::BeatData));
        EXPECT_TRUE(grid.isValid());
        EXPECT_NEAR(grid.getMeanTempoInBpm(), c.expected, 0.05);
        EXPECT_FALSE(storedBlob(*track, PerformanceDataColumn::OverviewWaveFormData).isEmpty());
        EXPECT_FALSE(storedBlob(*track, PerformanceDataColumn::HighResolutionWaveFormData).isEmpty());
        EXPECT_FALSE(trackData->runBeatDetection(AnalysisPreferences())) << "analysed already";

        // A quick cue set afterwards follows shortly.
        trackData->cueData()->setQuickCuePosition(0, 44100.0);
        ASSERT_TRUE(pumpUntil([&] { return storedCues(*track)->exists(0); }));
        EXPECT_DOUBLE_EQ(storedCues(*track)->quickCuePosition(0), 44100.0);
        ASSERT_TRUE(pumpUntil([&] { return trackData->pendingLibrarianResponses() == 0; }));
    }
}

TEST_F(AnalysisTest, AFileDeletedDuringItsAnalysisEndsNotAnalysed)
{
    const QString path = clickTrack(QStringLiteral("Music/long.wav"), 120.0, 300.0);
    const auto track = trackDataOfLongTrack(path);
    bool progressed = false;
    bool ended = false;
    QObject::connect(m_trackData.get(), &ITrackData::detectionProgress, [&](double) { progressed = true; });
    for (auto signal : { &ITrackData::detectionStopped, &ITrackData::detectionError })
        QObject::connect(m_trackData.get(), signal, [&] { ended = true; });
    QObject::connect(m_trackData.get(), &ITrackData::detectionFinished, [&](double) { ended = true; });
    ASSERT_TRUE(m_trackData->runBeatDetection(AnalysisPreferences()));
    ASSERT_TRUE(pumpUntil([&] { return progressed; }, std::chrono::seconds(60)));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(pumpUntil([&] { return ended; }, std::chrono::seconds(120)));
    EXPECT_TRUE(m_trackData->isNotAnalyzed());
    pumpUntil([&] { return m_trackData->pendingLibrarianResponses() == 0 && allJobsDone(); });
    EXPECT_NE(storedColumn(*track, "isAnalyzed"), QStringLiteral("1"));
}

TEST_F(AnalysisTest, AnAbortedAnalysisLeavesTheTrackNotAnalysed)
{
    trackDataOfLongTrack(clickTrack(QStringLiteral("Music/long.wav"), 120.0, 300.0));
    bool stopped = false;
    QObject::connect(m_trackData.get(), &ITrackData::detectionStopped, [&] { stopped = true; });
    ASSERT_TRUE(m_trackData->runBeatDetection(AnalysisPreferences()));
    m_trackData->abortBeatDetectionIfRunning();
    EXPECT_TRUE(m_trackData->isNotAnalyzed());
    ASSERT_TRUE(pumpUntil([&] { return stopped; }, std::chrono::seconds(60)));
    EXPECT_TRUE(m_trackData->isNotAnalyzed());
}

// A job stores cues into the record the track data holds (an import again, the
// modified-tracks sync): the store that follows the analysis writes the
// analysis and leaves those cues.
TEST_F(AnalysisTest, TheStoreAfterAnAnalysisKeepsTheCuesAJobStoredSinceTheRecordWasRead)
{
    const auto track = trackDataOfLongTrack(clickTrack(QStringLiteral("Music/click.wav"), 120.0, 20.0));
    storePerformanceData(*track, [](librarian::PerformanceData& record) {
        record._quickCues.setValue({ 0xC0, 0xE5 });
    });
    bool finished = false;
    QObject::connect(m_trackData.get(), &ITrackData::detectionFinished, [&](double) { finished = true; });
    ASSERT_TRUE(m_trackData->runBeatDetection(AnalysisPreferences()));
    ASSERT_TRUE(pumpUntil([&] { return finished; }, std::chrono::seconds(120)));
    ASSERT_TRUE(m_trackData->isAnalyzed());
    ASSERT_TRUE(pumpUntil([&] { return m_trackData->pendingLibrarianResponses() == 0 && allJobsDone(); }));
    EXPECT_EQ(storedColumn(*track, "isAnalyzed").toStdString(), "1");
    EXPECT_NEAR(BeatGrid(storedBlob(*track, PerformanceDataColumn::BeatData)).getMeanTempoInBpm(), 120.0, 0.05);
    EXPECT_EQ(storedColumn(*track, "quickCues").toStdString(), "X'C0E5'");
}

TEST_F(AnalysisTest, WithoutAnAnalysisManagerNothingStarts)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    EXPECT_FALSE(trackData->runBeatDetection(AnalysisPreferences()));
    EXPECT_TRUE(trackData->isNotAnalyzed());
}

TEST_F(AnalysisTest, KeyInformationOfTheDetectedKey)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    // The library numbers keys like the circle of fifths: each major key followed by its relative minor.
    trackData->onNewTrackDataChunk(TrackDataChunk(44100.0, 88200, 0.5f, 1).serialize());
    int mode = 0;
    const int normalized = trackData->getKeyInfo(mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(normalized, Key::translateIndex(1, Key::Alphabetical, Key::Normalized));
    trackData->onNewTrackDataChunk(TrackDataChunk(44100.0, 88200, 0.5f, 0).serialize());
    trackData->getKeyInfo(mode);
    EXPECT_EQ(mode, 1);
    // A summary without a key keeps the one detected before.
    trackData->onNewTrackDataChunk(TrackDataChunk(44100.0, 88200, 0.5f, -1).serialize());
    EXPECT_EQ(trackData->detectedKey(), 0);
}

TEST_F(AnalysisTest, ARenderRunsOnItsOwnThreadAndEndsInvalidWithoutAWriter)
{
    const QString path = writeAudio("Music/a.wav", 88200);
    const auto track = addTrack(path);
    const auto trackData = makeTrackData(track, path);
    testsupport::LogCapture capture;
    int errors = 0;
    QObject::connect(trackData.get(), &ITrackData::renderingError, [&] { ++errors; });
    trackData->render(trackData->newReader(true), 0.0, 44100.0);
    EXPECT_TRUE(trackData->isRendering());
    // A second render while one runs does nothing.
    trackData->render(trackData->newReader(true), 0.0, 44100.0);
    ASSERT_TRUE(pumpUntil([&] { return errors > 0; }));
    EXPECT_TRUE(capture.contains(QStringLiteral("TrackRenderingJob::render() Invalid rendering job!")));
    EXPECT_TRUE(trackData->isNotRendered());
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(errors, 1);
    // After an error a new render may start; without a reader none does.
    trackData->render(nullptr, 0.0, 44100.0);
    EXPECT_TRUE(trackData->isNotRendered());
    trackData->render(trackData->newReader(true), 0.0, 44100.0);
    EXPECT_TRUE(trackData->isRendering());
    trackData->abortRenderingIfRunnging();
    ASSERT_TRUE(pumpUntil([&] { return errors == 2; }));
}

} // namespace
