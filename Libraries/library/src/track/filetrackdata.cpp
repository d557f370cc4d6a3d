#include "library/track/filetrackdata.h"

#include "trackdata/analysis/analysispreferences.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/metadata/metadata.h"

#include "ulvo/key.h"

#include <QFileInfo>

#include <cmath>

FileTrackData::FileTrackData(const QString& path, std::shared_ptr<ulvoFileFormats> fileFormats, QObject* parent)
    : ITrackData(path, std::move(fileFormats), parent)
    , m_overview(new WaveformData<TriBandRms>())
    , m_highResolution(new WaveformData<WaveformBlockRms>())
    , m_beatGrid(BeatGrid::createDummyBeatGrid())
    , m_cues(new CueData(kSlotCount))
    , m_loops(new LoopData(kSlotCount))
{
}

FileTrackData::~FileTrackData() = default;

void FileTrackData::setSong(const QString& song)
{
    if (song != m_song) {
        m_song = song;
        emit trackChanged();
    }
}

void FileTrackData::setArtist(const QString& artist)
{
    if (artist != m_artist) {
        m_artist = artist;
        emit trackChanged();
    }
}

void FileTrackData::setGenre(const QString& genre)
{
    if (genre != m_genre) {
        m_genre = genre;
        emit trackChanged();
    }
}

QString FileTrackData::keyFormatted() const
{
    return m_key < 0 ? QString() : Key::getTextualRepresentation(m_key, Key::Standard, Key::Alphabetical);
}

void FileTrackData::setKey(int key)
{
    if (key != m_key) {
        m_key = key;
        emit trackChanged();
    }
}

void FileTrackData::setRating(int rating)
{
    if (rating != m_rating) {
        m_rating = rating;
        emit trackChanged();
    }
}

void FileTrackData::setLastPlayed(long time)
{
    if (time != m_lastPlayed) {
        m_lastPlayed = time;
        emit trackChanged();
    }
}

int FileTrackData::lengthInSeconds() const
{
    // The rule the library keeps a track's length by.
    return MetaData::wholeSecondsOf(static_cast<double>(lengthInSamples()) / sampleRate());
}

void FileTrackData::setBeatGrid(ulvo::refptr<BeatGrid> beatGrid, bool)
{
    m_beatGrid = beatGrid ? std::move(beatGrid) : BeatGrid::createDummyBeatGrid();
    emit beatDataChanged();
}

std::pair<double, double> FileTrackData::tempoRange() const
{
    const AnalysisPreferences defaults;
    return { static_cast<double>(defaults.minimumTempo), static_cast<double>(defaults.maximumTempo) };
}

float FileTrackData::maxRms() const
{
    return TrackDataChunk::kMaxRmsDefaultValue;
}

qint64 FileTrackData::fileBytes() const
{
    return QFileInfo(filePath()).size();
}
