#pragma once
// One track of the older controller's drive database in memory: the texts
// and numbers its indexes hold, 22 cue slots (cues, hot cues, loop and
// further memo values, in milliseconds), the waveform overview, the beats
// and beat-grid anchors, and the place of its memo file.

#include "legacy/waveform.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

namespace Legacy
{

// What a record built from the drive's indexes reads: the texts of the
// master selectors and the numbers of the browse selectors, by track id.
class TrackIndexReader
{
public:
    virtual ~TrackIndexReader() = default;
    virtual std::wstring masterText(int selector, unsigned identifier) const = 0;
    virtual unsigned browseNumber(int selector, unsigned identifier) const = 0;
};

// Times: the memo file counts 1/900 s. Single precision, halves away from
// zero; -1 stays -1 on the way back.
int convertMilliseconds2Frame(std::int64_t milliseconds);
// round(value) in its low 32 bits; 0 for NaN, infinities and what int64 cannot hold.
std::uint32_t roundedLowBits(float value);
int convertFrame2Milliseconds(int frames);

class Track
{
public:
    enum MetaDataStringKey {
        Title = 0,
        Artist = 1,
        Album = 2,
        Genre = 3,
        MusicKey = 4,
        Path = 5,
        Comment = 6,
        Label = 7,
    };
    enum MetaDataIntKey {
        Bpm = 0,
        Duration = 1,
        BitRate = 2,
        PlayCount = 3,
        RecordingYear = 4,
        DateAdded = 5,
        TrackNumber = 6,
    };
    static constexpr int kSlots = 22;
    static constexpr int kCueFlags = 10;

    Track() = default;
    Track(const TrackIndexReader* appli, unsigned identifier);
    explicit Track(const std::shared_ptr<Track>& other);

    std::wstring getStringMetadataValue(int key) const;
    // False when stored; true (nothing stored) for a key outside the table.
    bool setStringMetadataValue(int key, const std::wstring& text);
    unsigned getIntMetadataValue(int key) const;
    bool setIntMetadataValue(int key, unsigned value);

    // Cues 0 to 9: the slot's value when its flag is set, else 0xFFFFFFFF.
    unsigned getCuePoint(int index) const;
    bool setCuePoint(int index, unsigned value);
    void removeCuePoint(int index);
    Loop getLoop() const;
    bool setLoop(const Loop& loop);

    bool isAnalyzed() const { return m_analyzed; }
    void setAnalyzed(bool analyzed) { m_analyzed = analyzed; }
    static bool isCompatible() { return true; }
    std::wstring getAbsolutePath() const { return m_path; }
    const std::wstring& fileName() const { return m_fileName; }
    void setFileName(const std::wstring& name) { m_fileName = name; }
    float getAverageBPM() const { return m_averageBpm; }
    void setAverageBPM(float bpm) { m_averageBpm = bpm; }
    const std::wstring& driveRoot() const { return m_driveRoot; }
    void setDriveRoot(const std::wstring& root) { m_driveRoot = root; }
    const TrackIndexReader* appli() const { return m_appli; }

    std::shared_ptr<Waveform> getWaveform() const { return std::make_shared<Waveform>(m_waveform); }
    Waveform getWaveformCopy() const { return m_waveform; }
    void setWaveform(const std::shared_ptr<Waveform>& waveform)
    {
        if (waveform)
            m_waveform = *waveform;
    }
    void setWaveform(const Waveform& waveform) { m_waveform = waveform; }

    BeatPoints& beatPoints() { return m_beatPoints; }
    const BeatPoints& beatPoints() const { return m_beatPoints; }
    BeatPrime& beatAnchors() { return m_beatAnchors; }
    const BeatPrime& beatAnchors() const { return m_beatAnchors; }

    // The raw slots and flags, as the memo file reads and writes them.
    unsigned slot(int index) const { return index >= 0 && index < kSlots ? m_cueSlots[index] : 0xFFFFFFFFu; }
    void setSlot(int index, unsigned value)
    {
        if (index >= 0 && index < kSlots)
            m_cueSlots[index] = value;
    }
    bool cueFlag(int index) const { return index >= 0 && index < kCueFlags && m_cueSet[index]; }
    void setCueFlag(int index)
    {
        if (index >= 0 && index < kCueFlags)
            m_cueSet[index] = true;
    }
    Waveform& waveform() { return m_waveform; }
    const Waveform& waveform() const { return m_waveform; }

    // The memo file: the ".ZDJMEMO" folder beside the track, named by its
    // format. Also records whether it exists. Empty (with a warning) when
    // the path would not lie below the drive root.
    std::wstring getMemoFilePath();
    // Reads the memo file into the record; false when there is none.
    [[nodiscard]] bool getMemoData();
    // Writes the memo file: a new one whole, an existing one in place where
    // that is safe. False when nothing could be written.
    [[nodiscard]] bool setMemoData();

private:
    std::wstring m_comment;
    std::wstring m_path;
    std::wstring m_fileName;
    std::wstring m_title;
    std::wstring m_artist;
    std::wstring m_album;
    std::wstring m_genre;
    std::wstring m_musicKey;
    std::wstring m_label;
    unsigned m_playCount = 0;
    unsigned m_bpm = 0;
    unsigned m_recordingYear = 0;
    unsigned m_dateAdded = 0;
    unsigned m_duration = 0;
    unsigned m_trackNumber = 0;
    unsigned m_bitRate = 0;
    bool m_analyzed = false;
    std::array<unsigned, kSlots> m_cueSlots {};
    Waveform m_waveform;
    BeatPoints m_beatPoints;
    BeatPrime m_beatAnchors;
    float m_averageBpm = 0.0f;
    std::wstring m_driveRoot;
    const TrackIndexReader* m_appli = nullptr;
    std::bitset<kCueFlags> m_cueSet;

    std::wstring* text(int key);
    unsigned* number(int key);
};

// The memo path of a track below `driveRoot`, or empty when `path` or
// `fileName` would lead elsewhere ("..", a "/" in the file name, a NUL).
std::wstring memoFilePath(const std::wstring& driveRoot, const std::wstring& path, const std::wstring& fileName);

} // namespace Legacy
