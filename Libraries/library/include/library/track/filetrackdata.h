#pragma once
// The track data of an audio file known only by its path, outside any
// library: what the analyser program and the developer tools analyse. It
// reads the file through the shared reader registry; tags, cues, loops and
// analysis results live in memory only and start empty, and it starts no
// analysis or render of its own (a runner analyses it).

#include "library/track/holdercount.h"
#include "library/track/itrackdata.h"

class FileTrackData : public ITrackData
{
    Q_OBJECT

public:
    // Cue and loop slots of a new track.
    static constexpr unsigned long kSlotCount = 8;

    FileTrackData(const QString& path, std::shared_ptr<ulvoFileFormats> fileFormats, QObject* parent = nullptr);
    ~FileTrackData() override;

    qint64 trackID() override { return -1; }
    QString path() const override { return filePath(); }
    bool hasAlbumArt() const override { return false; }
    std::vector<unsigned char> getAlbumArt() const override { return {}; }
    QString song() const override { return m_song; }
    void setSong(const QString& song) override;
    QString artist() const override { return m_artist; }
    void setArtist(const QString& artist) override;
    QString genre() const override { return m_genre; }
    void setGenre(const QString& genre) override;
    QString brightwhirlGuid() const override { return {}; }
    QString keyFormatted() const override;
    int key() const override { return m_key; }
    void setKey(int key) override;
    double metaDataBpm() const override { return -1.0; }
    int rating() const override { return m_rating; }
    void setRating(int rating) override;
    long lastPlayed() const override { return m_lastPlayed; }
    void setLastPlayed(long time) override;
    int lengthInSeconds() const override;
    ulvo::refptr<WaveformData<TriBandRms>> overviewWaveform() const override { return m_overview; }
    ulvo::refptr<WaveformData<WaveformBlockRms>> highResWaveform() const override { return m_highResolution; }
    ulvo::refptr<BeatGrid> beatGrid() const override { return m_beatGrid; }
    void setBeatGrid(ulvo::refptr<BeatGrid> beatGrid, bool save) override;
    std::pair<double, double> tempoRange() const override;
    ulvo::refptr<CueData> cueData() const override { return m_cues; }
    ulvo::refptr<LoopData> loopData() const override { return m_loops; }
    bool runBeatDetection(const AnalysisPreferences&) override { return false; }
    void abortBeatDetectionIfRunning() override { }
    bool isBeatDetectionRunning() const override { return false; }
    void setDetectionLocked(bool locked) override { m_detectionHolders.set(locked); }
    bool detectionLocked() const override { return m_detectionHolders.held(); }
    float maxRms() const override;
    int detectedKey() const override { return -1; }
    double highResolutionBlockLen() const override { return m_highResolution->blockLength(); }
    bool canBeSynchronized() const override { return false; }
    void render(std::shared_ptr<ulvoAudioFormatReader>, double, double) override { emit renderingError(); }
    void abortRenderingIfRunnging() override { }
    bool isRendering() const override { return false; }
    bool isRendered() const override { return false; }
    void resetDetectedKey() override { }
    void removeAnalysisData() override { }
    bool isTrackValid() override { return false; }
    void saveTrackInfo() override { }
    qint64 fileBytes() const override;

private:
    QString m_song;
    QString m_artist;
    QString m_genre;
    int m_key = -1;
    int m_rating = 0;
    long m_lastPlayed = 0;
    HolderCount m_detectionHolders;
    ulvo::refptr<WaveformData<TriBandRms>> m_overview;
    ulvo::refptr<WaveformData<WaveformBlockRms>> m_highResolution;
    ulvo::refptr<BeatGrid> m_beatGrid;
    ulvo::refptr<CueData> m_cues;
    ulvo::refptr<LoopData> m_loops;
};
