#pragma once
// The track data of one audio file over the music library: what the library
// stores for the track (analysis flags, track summary, beat grid, both
// waveforms, quick cues, saved loops) held in memory, the track's tags as the
// library knows them, and the analysis and rendering of the track. Made by
// the library track-data factory from the track's library record.
//
// The object lives on the main thread (it moves itself there when made
// elsewhere): every signal is handled there, and edits of cues, loops and the
// beat grid are saved 10 ms later in the background. Its library record is
// a registered copy of this thread: saves in the background take copies of
// it, and what they store comes back to it as the saver's snapshot, applied
// on this thread. The record is shared with the library's jobs, which write
// it without telling this object: a refresh stores only the parts whose view
// in memory changed since it read the record or stored them. When a job
// announces its store, or one second after another process announced a
// change, the parts whose column changed are read again, but the part the
// DJ changed and has not stored. Answers owed by background
// library work are counted, and the destructor waits (about one second at
// most) for them.
//
// Stored data comes from libraries that travel between computers: blobs that
// do not decode leave empty cues or loops and a warning, never a crash.

#include "library/librarytrack/librariantrackdataenums.h"
#include "library/librarytrack/performancedataviewbases.h"
#include "library/track/holdercount.h"
#include "library/track/itrackdata.h"

#include "trackdata/metadata/metadata.h"
#include "trackdata/readers/audioformatwriter.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace librarian
{
class Database;
class Librarian;
class Track;
class PerformanceData;
} // namespace librarian

class AnalysisJob;
class AnalysisManager;
class LibrarianController;
class LibrarianTrackDataTrackChangeObserver;
class QThread;
class TrackRenderingJob;
struct AnalysisPreferences;

class LibrarianTrackData : public ITrackData
{
    Q_OBJECT

public:
    enum AnalysisState : std::int32_t {
        NotAnalyzed = 0,
        Analysing = 1,
        Analyzed = 2,
    };
    Q_ENUM(AnalysisState)

    enum RenderingState : std::int32_t {
        NotRendered = 0,
        Rendering = 1,
        Rendered = 2,
    };
    Q_ENUM(RenderingState)

    static constexpr unsigned long kQuickCueCount = 8;
    static constexpr unsigned long kLoopCount = 8;
    // Delay between an edit of cues or loops and its save.
    static constexpr int kSaveDelayMs = 10;
    // Delay between a change by another process and the reload.
    static constexpr int kRemoteReloadDelayMs = 1000;
    // The destructor waits this many times this long for owed answers.
    static constexpr int kResponseWaitRounds = 100;
    static constexpr int kResponseWaitMs = 10;
    // brightwhirlGuid() while no identifier was read.
    static constexpr const char* kNullGuid = "{00000000-0000-0000-0000-000000000000}";

    LibrarianTrackData(std::shared_ptr<librarian::Track> track, std::shared_ptr<librarian::Librarian> librarian,
        const QString& path, AnalysisManager* analysisManager, std::shared_ptr<ulvoFileFormats> fileFormats,
        std::pair<double, double> tempoRange, ulvo::weakptr<LibrarianController> controller,
        LibrarianTrackDataEnums::HistoryHandling historyHandling, QObject* parent = nullptr);
    ~LibrarianTrackData() override;

    // --- Track information -------------------------------------------------

    qint64 trackID() override;
    QString path() const override;
    bool hasAlbumArt() const override;
    std::vector<unsigned char> getAlbumArt() const override;
    QString song() const override;
    void setSong(const QString& song) override;
    QString artist() const override;
    void setArtist(const QString& artist) override;
    QString genre() const override;
    void setGenre(const QString& genre) override;
    QString brightwhirlGuid() const override;
    QString keyFormatted() const override;
    int key() const override;
    void setKey(int key) override;
    double metaDataBpm() const override;
    int rating() const override;
    void setRating(int rating) override;
    long lastPlayed() const override;
    void setLastPlayed(long time) override;
    int lengthInSeconds() const override;
    std::pair<double, double> tempoRange() const override;
    bool isTrackValid() override;
    bool isTrackStillValid() const;
    qint64 fileBytes() const override;

    // Sends a record edit (by collection role) to the librarian controller;
    // dropped when the controller is gone.
    void updateTrackMetaData(qint64 universalId, int role, const QVariant& value);
    // A record edit whose tag `field` of the track's file follows once it
    // is stored and the file is free (the deck that edits holds it; its end
    // asks for the kept tags again); dropped when the controller is gone.
    void updateTrackAndTag(
        qint64 universalId, int role, const QVariant& value, MetaData::MetaDataField field, const QVariant& tagValue);
    // The key as text in the user's notation (the standard one when the
    // library has no notation setting); empty without a librarian.
    QString formatKey(int key) const;

    // --- Performance data in memory ---------------------------------------

    ulvo::refptr<WaveformData<TriBandRms>> overviewWaveform() const override;
    ulvo::refptr<WaveformData<WaveformBlockRms>> highResWaveform() const override;
    ulvo::refptr<BeatGrid> beatGrid() const override;
    void setBeatGrid(ulvo::refptr<BeatGrid> grid, bool save) override;
    ulvo::refptr<CueData> cueData() const override;
    ulvo::refptr<LoopData> loopData() const override;
    float maxRms() const override;
    int detectedKey() const override;
    void resetDetectedKey() override;
    double highResolutionBlockLen() const override;
    void setDetectionLocked(bool locked) override;
    bool detectionLocked() const override;
    bool canBeSynchronized() const override;
    // Forgets every analysis result but cues and loops; stores nothing.
    void removeAnalysisData() override;

    // Whether the stored analysis still fits the file: a recording (a file in
    // the Sessions folder at its drive's root) whose length changed does not.
    bool databaseEntryMatchesLoadedTrack() const;
    // Makes the record the current one, nothing else.
    void setPerformanceData(std::shared_ptr<librarian::PerformanceData> performanceData);
    std::shared_ptr<librarian::PerformanceData> performanceData() const;
    std::shared_ptr<librarian::Track> track() const;

    // What render() writes its file with; without one the format registry's
    // ".wav" writer (none in this system, so such renders end in an error).
    using RenderWriterFactory = std::function<std::unique_ptr<ulvoAudioFormatWriter>()>;
    void setRenderWriterFactory(RenderWriterFactory factory) { m_renderWriterFactory = std::move(factory); }

    AnalysisState analysisState() const { return m_analysisState; }
    RenderingState renderingState() const { return m_renderingState; }
    void setAnalysisState(AnalysisState state) { m_analysisState = state; }
    void setRenderingState(RenderingState state) { m_renderingState = state; }
    bool isAnalysing() const { return m_analysisState == Analysing; }
    bool isNotAnalyzed() const { return m_analysisState == NotAnalyzed; }
    bool isAnalyzed() const { return m_analysisState == Analyzed; }
    bool isNotRendered() const { return m_renderingState == NotRendered; }

    // --- Saving ------------------------------------------------------------

    // Stores the record when a column changed: on this thread or through a
    // "Saving track data" job.
    bool savePerformanceData(bool asynchronously);
    // Refreshes from memory every column whose view changed since the record
    // was read or the column stored, then savePerformanceData().
    bool updatePerformanceData(bool asynchronously);
    // The same, on this thread; false without a record.
    bool updatePerformanceData();
    void updateTrackData();
    void updateIsAnalyzed();
    void updateIsRendered();
    void updateBeatGrid();
    void updateWaveformData();
    void updateCueData();
    void updateLoopData();
    bool isDiskSpaceForWaveformDataAvailable();
    void saveTrackInfo() override;
    // Fits the analysed tempo to the file's tag tempo.
    void verifyAnalyzedBpm();
    void updateTrackAsPerformanceDataChangedIfPacked(bool save);
    void removeCuesAndLoops();

    // Counting of the answers background library work still owes: false
    // (nothing counted) once the object is being destroyed.
    bool registerPendingLibrarianResponse();
    void registerReceivedLibrarianResponses();
    int pendingLibrarianResponses() const;

    // --- Analysis and rendering -------------------------------------------

    bool runBeatDetection(const AnalysisPreferences& preferences) override;
    void abortBeatDetectionIfRunning() override;
    bool isBeatDetectionRunning() const override;
    bool lastAnalysisFailedForGood() const override { return m_failedForGood.load(std::memory_order_acquire); }
    int getKeyInfo(int& mode) override;
    void connectToAnalysisJob(AnalysisJob* job);
    void render(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end) override;
    void renderIntoReservedFile(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end) override;
    void connectToRenderingJob(TrackRenderingJob* job);
    void startRendering(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end, bool reserved);
    void abortRenderingIfRunnging() override;
    bool isRendering() const override;
    bool isRendered() const override;

public slots:
    // Results as they arrive from an analysis, and stored blobs as they load.
    void onNewBeatDataChunk(const QByteArray& chunk);
    void onNewTrackDataChunk(const QByteArray& chunk);
    void onNewOverviewWaveChunk(const QByteArray& chunk);
    void onNewHighResolutionWaveChunk(const QByteArray& chunk);

private slots:
    // Loads the record into memory: true when it carried cues or loops of
    // another DJ program (shifted now, flags cleared: the caller saves it).
    bool loadTrackInformationFromPerformanceData(LibrarianPerformanceDataPointer performanceData);
    void loadTrackInfoAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData);
    void loadBeatDataAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData);
    void loadWaveformDataAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData);
    void loadQuickCuesAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData);
    void loadLoopRegionsAfterPerformanceDataLoaded(LibrarianPerformanceDataPointer performanceData);
    void onDetectionFinished();
    void onDetectionStopped();
    void onDetectionError();
    void onRenderingFinished();
    void onRenderingError();
    void onRenderingThreadDestroyed(QObject* thread);
    void onCueDataChanged();
    void onLoopDataChanged();
    void onMainCueDataChanged();
    void onPerformanceDataChangedRemotely(int64_t universalId);
    // A save of this program stored the track's record (this object's own
    // saves among them): the parts another writer changed are shown.
    void onPerformanceDataStored(int64_t universalId);
    void onTrackChanged(int64_t universalId);
    void triggerMetadataReadingJob();

private:
    // The answers of the save pool.
    void updatePerformanceDataDelayed(LibrarianPerformanceDataPointer performanceData);
    void onUpdateTrackAsPerformanceDataChangedIfPackedFinished();
    // Moves cue data to the main thread and connects its change handlers.
    void attachCueData();
    void attachLoopData();
    // The sample offset of the other DJ program the record's values came
    // from (Serato before Rekordbox before Traktor); 0 for none.
    std::int32_t foreignSampleOffset(const librarian::PerformanceData& performanceData) const;
    void saveShiftedPositions();
    // Each part's view once a record is loaded: the bases its refreshes
    // compare with.
    void takeViewBases();
    // What the record's columns hold now is what this object knows of them.
    void takeColumnBases(const librarian::PerformanceData& record);
    // The parts whose column another writer changed since this object read
    // or stored it are read again, unless the DJ's edit of the part is still
    // to be saved.
    void takeWhatAnotherWriterStored();
    // The library's record of the track, with this object's changes not
    // stored yet; this object's from now on.
    std::shared_ptr<librarian::PerformanceData> libraryRecordWithOwnChanges();
    // Clears the marks of another DJ program's positions (shifted by the
    // load): true when there were any, and the positions are to be stored.
    bool clearForeignFlags(librarian::PerformanceData& record);
    QByteArray viewOf(PerformanceDataViewBases::Part part) const;
    // The summary's view: this object's loudness and key, not the file's
    // facts (read from the file as they are asked for).
    QByteArray summaryView() const;
    QByteArray loopView() const;

    const QString m_path;
    // Asked for on the analysis queue's thread, ended on this object's.
    std::atomic<AnalysisState> m_analysisState { NotAnalyzed };
    RenderingState m_renderingState = NotRendered;
    QThread* m_renderThread = nullptr;
    RenderWriterFactory m_renderWriterFactory;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<librarian::Track> m_track;
    // The record's library, set once at construction: read from any thread
    // (the analysis queue's), unlike the record, which is its owner's.
    std::weak_ptr<librarian::Database> m_database;
    std::shared_ptr<librarian::PerformanceData> m_performanceData;
    PerformanceDataViewBases m_viewBases;
    AnalysisManager* const m_analysisManager;
    ulvo::refptr<BeatGrid> m_beatGrid;
    ulvo::refptr<WaveformData<TriBandRms>> m_overviewWaveform;
    ulvo::refptr<WaveformData<WaveformBlockRms>> m_highResWaveform;
    ulvo::refptr<CueData> m_cueData;
    ulvo::refptr<LoopData> m_loopData;
    HolderCount m_detectionHolders;
    // Set on the track data's thread, read by the analysis queue's.
    std::atomic<bool> m_failedForGood { false };
    // Whether the running analysis has delivered its beat grid (one that is
    // not valid when the track has no beat).
    bool m_gridFromAnalysis = false;
    // Set by every loop load: the change signal the load itself causes is
    // no user edit.
    bool m_ignoreNextLoopChange = false;
    const double m_minTempo;
    const double m_maxTempo;
    float m_maxRms;
    int m_detectedKey = -1;
    long m_lastPlayed = 0;
    // The importKeys flag of the last analysis start.
    bool m_importKeys = true;
    // Guards the next two members only; never held across a library call.
    mutable std::mutex m_responseMutex;
    int m_pendingLibrarianResponses = 0;
    bool m_destroyed = false;
    const ulvo::weakptr<LibrarianController> m_librarianController;
    const LibrarianTrackDataEnums::HistoryHandling m_historyHandling;
    // The first mainCueChanged after construction is no user edit.
    bool m_mainCueSeen = false;
    QMutex m_mainCueMutex;
    QString m_brightwhirlGuid;
    std::shared_ptr<LibrarianTrackDataTrackChangeObserver> m_trackChangeObserver;
};
