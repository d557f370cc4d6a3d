#pragma once
// One audio track as decks, waveform views, the library browser, the analysis
// queue and the export code see it: its file reader, sample rate and length,
// the tags shown in the interface, beat grid, quick cues, saved loops, both
// waveforms, and the analysis and rendering of the track. The library's
// track data is the implementation; this class keeps what all share: the
// file path and a reader made on first use.
//
// The reader is made lazily (from the owner's thread as a rule); threads that
// decode take their own copy through newReader().

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"
#include "trackdata/readers/audioformatreader.h"
#include "trackdata/values/tribandvalues.h"
#include "trackdata/waveform/waveformdata.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ulvoFileFormats;
struct AnalysisPreferences;

class ITrackData : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    // The rate and length reported by a track without a reader.
    static constexpr double kDefaultSampleRate = 44100.0;

    ITrackData(const QString& path, std::shared_ptr<ulvoFileFormats> fileFormats, QObject* parent = nullptr);
    ~ITrackData() override;

    virtual qint64 trackID() = 0;
    virtual QString path() const = 0;
    virtual bool hasAlbumArt() const = 0;
    virtual std::vector<unsigned char> getAlbumArt() const = 0;
    virtual QString song() const = 0;
    virtual void setSong(const QString& song) = 0;
    virtual QString artist() const = 0;
    virtual void setArtist(const QString& artist) = 0;
    virtual QString genre() const = 0;
    virtual void setGenre(const QString& genre) = 0;
    virtual QString brightwhirlGuid() const = 0;
    virtual QString keyFormatted() const = 0;
    virtual int key() const = 0;
    virtual void setKey(int key) = 0;
    virtual double metaDataBpm() const = 0;
    virtual int rating() const = 0;
    virtual void setRating(int rating) = 0;
    virtual long lastPlayed() const = 0;
    virtual void setLastPlayed(long time) = 0;
    // The reader's; kDefaultSampleRate without one.
    virtual double sampleRate() const;
    // The reader's frame count; 0 without one.
    virtual std::uint64_t lengthInSamples() const;
    virtual int lengthInSeconds() const = 0;
    virtual ulvo::refptr<WaveformData<TriBandRms>> overviewWaveform() const = 0;
    virtual ulvo::refptr<WaveformData<WaveformBlockRms>> highResWaveform() const = 0;
    virtual ulvo::refptr<BeatGrid> beatGrid() const = 0;
    virtual void setBeatGrid(ulvo::refptr<BeatGrid> beatGrid, bool save) = 0;
    virtual std::pair<double, double> tempoRange() const = 0;
    virtual ulvo::refptr<CueData> cueData() const = 0;
    virtual ulvo::refptr<LoopData> loopData() const = 0;
    virtual bool runBeatDetection(const AnalysisPreferences& preferences) = 0;
    virtual void abortBeatDetectionIfRunning() = 0;
    virtual bool isBeatDetectionRunning() const = 0;
    // Keeps the track from analysis while a deck holds it: true adds one
    // holder; false releases one hold (never below none) and is never a
    // forced unlock, so the track stays locked while any other holder is
    // left. Each holder locks once and unlocks once. Any thread.
    virtual void setDetectionLocked(bool locked) = 0;
    virtual bool detectionLocked() const = 0;
    // Whether the last analysis failed for a reason in the file itself (not
    // audio, too short, cut off), so the same file would fail again; false
    // after any other end and while an analysis runs. Any thread.
    virtual bool lastAnalysisFailedForGood() const { return false; }
    virtual float maxRms() const = 0;
    virtual int detectedKey() const = 0;
    virtual double highResolutionBlockLen() const = 0;
    virtual bool canBeSynchronized() const = 0;
    // Sets `mode` to 0 and answers 0.
    virtual int getKeyInfo(int& mode);
    virtual void render(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end) = 0;
    // As render(), into the empty file the caller created at this track's
    // path to claim the name. Without support for that, a plain render,
    // which refuses the existing file.
    virtual void renderIntoReservedFile(std::shared_ptr<ulvoAudioFormatReader> reader, double start, double end);
    virtual void abortRenderingIfRunnging() = 0;
    virtual bool isRendering() const = 0;
    virtual bool isRendered() const = 0;
    virtual void resetDetectedKey() = 0;
    virtual void removeAnalysisData() = 0;
    virtual bool isTrackValid() = 0;
    virtual void saveTrackInfo() = 0;
    virtual qint64 fileBytes() const = 0;

    // The track's reader, made through the registry on first use and kept;
    // none without a registry or when no reader opens the file (then the
    // next call asks the registry again).
    std::shared_ptr<ulvoAudioFormatReader> audioFormatReader() const;
    // A private copy of the reader for a caller that decodes on its own
    // thread; none when there is no reader. Before any reader was made,
    // `allowCreation` false throws std::runtime_error("Reader creation not
    // allowed here.").
    std::shared_ptr<ulvoAudioFormatReader> newReader(bool allowCreation) const;

    const QString& filePath() const { return m_filePath; }
    const std::shared_ptr<ulvoFileFormats>& fileFormats() const { return m_fileFormats; }

signals:
    void detectionStarted();
    void detectionStopped();
    void detectionFinished(double bpm);
    void detectionProgress(double progress);
    void detectionError();
    void waveformDataChanged();
    void beatDataChanged();
    void renderingStarted();
    void renderingProgress(double progress);
    void renderingFinished();
    void renderingError();
    void beatDataUpdated(const QByteArray& chunk);
    // The track data took a grid that another writer (a job) stored: a deck
    // holding it takes it too.
    void storedBeatGridTaken();
    void trackDataUpdated(const QByteArray& chunk);
    void overviewWaveUpdated(const QByteArray& chunk);
    void highResolutionWaveUpdated(const QByteArray& chunk);
    void trackChanged();

private:
    const QString m_filePath;
    // Guards the lazy creation only: analysis and load threads may ask for
    // their copy while the owner makes the reader.
    mutable std::mutex m_readerMutex;
    mutable std::shared_ptr<ulvoAudioFormatReader> m_reader;
    const std::shared_ptr<ulvoFileFormats> m_fileFormats;
};
