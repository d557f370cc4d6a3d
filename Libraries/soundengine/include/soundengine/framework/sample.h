#pragma once
// The engine's loaded audio sample: interleaved frames as 16-bit integers or
// 32-bit floats with their format, loop points, root key and tuning, tempo
// and slices, the maker chunk's bytes and a chain of analysis records. A
// sample is a map of one zone, so a player asks a map or a single sample for
// the zone of a note in the same way.
//
// Threads: built and changed on the control side (loading, restoring);
// players read the frames on the audio thread once it is published.

#include "soundengine/framework/zqcontent.h"

#include <cstdint>
#include <memory>
#include <vector>

class BeatAnalysis;
class PitchAnalysis;
class WaveformOverview;
class Sample;

class SampleMap : public ZqContentItem
{
public:
    struct Zone {
        Sample* sample = nullptr;
        int rootKey = 60;
        float tune = 0.0f;
        float gain = 1.0f;
        int reserved = 0;
        std::int8_t loKey = 0;
        std::int8_t hiKey = 127;
        std::int8_t loVel = 0;
        std::int8_t hiVel = 127;
        Zone* next = nullptr;
    };

    using ZqContentItem::ZqContentItem;
    virtual Zone* getSampleZone(int key, int velocity) = 0;
};

class Sample : public SampleMap
{
public:
    // One entry of the chain of analysis records, newest first.
    class Metadata
    {
    public:
        Metadata(std::int32_t kind, std::unique_ptr<Metadata> next);
        // Destroys the rest of the chain.
        virtual ~Metadata();
        Metadata(const Metadata&) = delete;
        Metadata& operator=(const Metadata&) = delete;
        // The stored form (`kind` and its byte length), or null: the base stores nothing.
        virtual const char* serialize(std::int32_t& kind, int& length) const;

        std::int32_t kind() const noexcept { return m_kind; }
        Metadata* next() const noexcept { return m_next.get(); }

    private:
        friend class Sample;
        const std::int32_t m_kind;
        std::unique_ptr<Metadata> m_next;
    };

    struct Slice {
        std::int32_t frame = 0;
        float beat = 0.0f;
    };

    explicit Sample(const char* path, ZqContent* owner = nullptr);
    ~Sample() override;

    // Its own zone, whatever key and velocity.
    Zone* getSampleZone(int key, int velocity) override;
    const Zone& zone() const noexcept { return m_zone; }

    // "%d bit, %d channel, %d Hz, %.1f sec (%d frames)" [", %.1f bpm"].
    std::string getInfoText() const;
    // The first record of `kind`, or null.
    Metadata* getMetadata(std::int32_t kind) const noexcept;
    const BeatAnalysis* beatAnalysis() const noexcept;
    const PitchAnalysis* pitchAnalysis() const noexcept;
    const WaveformOverview* waveformOverview() const noexcept;
    // Takes a record of the analyses of this sample (a usable one; another is dropped).
    void addBeatAnalysis(std::unique_ptr<BeatAnalysis> analysis);
    void addPitchAnalysis(std::unique_ptr<PitchAnalysis> analysis);
    void addWaveformOverview(std::unique_ptr<WaveformOverview> overview);
    // Restores a stored record ('PitA', 'B3ta'; others are ignored).
    void deserializeMetadata(std::int32_t kind, int length, const char* bytes, bool swapped);
    Metadata* metadata() const noexcept { return m_metadata.get(); }

    // 16- and 24-bit data to 32-bit float (one spare frame).
    void convertTo32bitFloat();
    // 32-bit data to another rate by linear interpolation.
    void convertSampleRate(float newRate);
    // 32-bit data cut to `maxSeconds` with a fade over the last `fadeSeconds`.
    void limitSampleLength(float maxSeconds, float fadeSeconds);

    // Takes `data` (`size` bytes) as the frames.
    void setFrames(std::unique_ptr<char[]> data, std::int64_t size) noexcept { setData(std::move(data), size); }
    const float* floatFrames() const noexcept { return reinterpret_cast<const float*>(data()); }
    const std::int16_t* shortFrames() const noexcept { return reinterpret_cast<const std::int16_t*>(data()); }

    float sampleRate = 44100.0f;
    int channels = 0;
    int frames = 0;
    std::int8_t bits = 0;
    std::int8_t fileBits = 0;
    int framesNotLoaded = 0;
    int loopEnd = 0;
    int loopLength = 0;
    float loopFraction = 0.0f;
    int rootKey = 60;
    float fineTune = 0.0f;
    float tempo = 0.0f;
    int sliceCount = 0;
    std::vector<Slice> slices; // sliceCount + 1 records when there are slices
    int hasMinf = 0;
    std::vector<char> makerChunk;

private:
    void push(std::unique_ptr<Metadata> record);

    Zone m_zone;
    std::unique_ptr<Metadata> m_metadata;
};
