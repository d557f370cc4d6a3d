#pragma once
// Standard MIDI files: ReadSMF turns a file ('MThd' and 'MTrk' chunks of
// delta-timed events) into per-track event lists with times in quarter
// notes, and can merge the tracks into one; WriteSMF builds a file image in a
// fixed-size buffer for the sequencer parts' exports.
//
// The reader works on its own copy of the image (with a spare zero byte
// behind it) and checks every length against its chunk: a damaged file gives
// fewer tracks or events, never a read outside the image.

#include <cstdint>
#include <string>
#include <vector>

class ReadSMF
{
public:
    static constexpr int kMaxTracks = 32;
    static constexpr long kMaxFileBytes = 16L << 20;

    struct Event {
        double time = 0.0; // quarter notes since the track's start
        std::uint32_t ticks = 0;
        // A channel status 0x80–0xEF, a meta type 0x00–0x7F or 0xF0 for system exclusive.
        std::uint8_t status = 0;
        std::uint8_t data[3] = {};
        // Meta data, or the whole system-exclusive message from its 0xF0, in the reader's image.
        const std::uint8_t* payload = nullptr;
        std::int32_t length = 0;
        // Tempo (0x51): the file's first tempo; time signature (0x58): the first bar length.
        float value = 0.0f;
    };

    ReadSMF() = default;
    // Reads the file (at most kMaxFileBytes); a file that cannot be read leaves the reader empty.
    explicit ReadSMF(const std::string& path);
    // Parses a copy of `length` bytes; on failure the reader is empty.
    ReadSMF(const std::uint8_t* image, long length);

    int format() const noexcept { return m_format; }
    int numTracks() const noexcept { return static_cast<int>(m_tracks.size()); }
    int ticksPerQuarter() const noexcept { return m_ticksPerQuarter; }
    float tempo() const noexcept { return m_tempo; }
    float barLength() const noexcept { return m_barLength; }
    // The first sequence or track name, empty when there is none.
    const std::string& title() const noexcept { return m_title; }
    const std::vector<Event>& events(int track) const { return m_tracks.at(static_cast<size_t>(track)); }

    // All tracks in time order into track 0 (ties to the lower track),
    // ended by track 0's end-of-track event when it has one.
    void mergeTracks();

    // The byte count the header and its track chunks cover, −1 when the
    // image (of `size` bytes) does not hold them as 'MThd' then 'MTrk' chunks.
    static long readLength(const std::uint8_t* image, long size);

private:
    bool parse();
    bool parseTrack(long start, long length, std::vector<Event>& events);
    void clear();

    std::vector<std::uint8_t> m_image;
    int m_format = 0;
    int m_ticksPerQuarter = 0;
    float m_tempo = 0.0f;
    float m_barLength = 0.0f;
    std::string m_title;
    std::vector<std::vector<Event>> m_tracks;
};

class WriteSMF
{
public:
    // A buffer of `capacity` bytes that never grows; writes that would pass
    // capacity − 32 are dropped.
    explicit WriteSMF(int capacity);

    // The header, the first track, the notice (meta 2) and the name (meta 3);
    // null texts are left out.
    void init(const char* name, const char* notice, int ticksPerQuarter);
    void text(const char* text, int type);
    void nextTrack(const char* name);
    // A tempo event and, with a numerator, a time signature.
    void tempo(double bpm, int numerator, int denominator);
    void event(int status, int data1, int data2);
    // The bytes as given, behind the current delta time.
    void sysex(const std::uint8_t* bytes, int count);
    void addTime(double beats) noexcept
    {
        m_tickAccumulator += beats * m_ticksPerQuarter;
        m_elapsedBeats += beats;
    }
    double elapsedBeats() const noexcept { return m_elapsedBeats; }

    // The finished image (valid until the next write), or null when nothing
    // but the chunk headers was written.
    const std::uint8_t* getFile(long& size);
    // Whether a write was dropped for want of space since init: the image is incomplete.
    bool overflowed() const noexcept { return m_overflowed; }
    // Writes the finished image; the bytes written, 0 when the file cannot be
    // made or written whole (an empty file when there is nothing to write).
    long save(const std::string& path);

    // The variable-length quantity of `value` (at most 4 bytes).
    static std::vector<std::uint8_t> quantity(std::uint32_t value);

private:
    bool fits(long bytes) noexcept
    {
        const bool room = m_limit >= 0 && m_length + bytes <= m_limit;
        m_overflowed = m_overflowed || !room;
        return room;
    }
    void put(std::uint8_t byte) noexcept { m_buffer[static_cast<size_t>(m_length++)] = byte; }
    void putQuantity(std::uint32_t value);
    void deltaTime();
    // Writes the closing event; the image's length.
    long finishImage();

    std::vector<std::uint8_t> m_buffer;
    long m_length = 0;
    long m_limit = 0;
    int m_runningStatus = 0;
    std::uint32_t m_pendingTicks = 0;
    double m_tickAccumulator = 0.5;
    double m_elapsedBeats = 0.0;
    double m_ticksPerQuarter = 480.0;
    long m_trackStart = 0;
    bool m_overflowed = false;
};
