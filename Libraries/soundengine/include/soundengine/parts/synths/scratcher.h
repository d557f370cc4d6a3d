#pragma once
// Turntable scratches on one loaded sample: each of the 128 notes may hold a
// scratch, a record-position curve and a cross-fader curve over musical time.
// A note starts its scratch at the `Start` point of the sample; the scratch
// clock runs in beats at the stream's tempo, the slope of the position curve
// moves the playback head forwards and backwards, a speed-dependent low-pass
// darkens slow movements and the fader curve gates the level. One playback
// head: a new note restarts it. Notes 60, 62 and 64 hold built-in scratches.
//
// Parameters: 5 numeric ones, `Content` (5), then per note k the texts
// `Pos_k` (6 + 3k), `Fadek` (7 + 3k) and `Namek` (8 + 3k), 390 in all.
//
// Threads. Sample loads and curve parsing run on the control side (setData),
// which publishes each result in one atomic store. A replaced sample waits in
// an unload queue until render no longer plays it; a replaced curve waits in
// a retired list that idle (the same control thread) frees once render has
// moved past it. render, resync and midi allocate, lock and log nothing.

#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Sample;

class Scratcher : public qkDSP
{
public:
    static constexpr int kNotes = 128;
    static constexpr long kNumeric = 5;
    static constexpr long kContent = 5;
    static constexpr long kTotal = 6 + 3 * kNotes;
    static constexpr long kCurveTable = 391;
    static constexpr long kAdoptCurve = 392;
    static constexpr int kMaxRows = 10000;
    static constexpr int kMaxTokenChars = 31;
    static constexpr long kMaxTextBytes = 1 << 20;
    enum Parameter : int { kLevel = 0, kStart = 1, kSpeed = 2, kPitch = 3, kVelPitch = 4 };

    // A curve: rows (t in beats, value, bend of the segment ending at the row).
    struct ScratchData {
        struct Row {
            float t = 0.0f;
            float v = 0.0f;
            float b = 0.0f;
        };
        std::vector<Row> rows;
        // The value between rows i and i + 1 at fraction f: a parabola through
        // both that bulges by b / 4 in the middle.
        float interpolate(int i, float f) const noexcept;
    };
    // Parses a curve text; null when refused (count outside 1..10000, too few numbers).
    static std::unique_ptr<ScratchData> parseCurve(const char* text, long length);
    // The curve as text: "n\n" then the rows "t, v, b" joined by "\r\n".
    static std::string curveText(const ScratchData& curve);
    // The record id 392 takes: slot, which curve (0 position, 1 fader), and a
    // curve reference this part issued (issueCurve).
    struct AdoptRecord {
        std::int32_t slot = 0;
        std::int32_t which = 0;
        ScratchData* curve = nullptr;
    };
    // Control side: keeps a curve for an id 392 record and answers its
    // reference (null past kMaxIssued waiting ones). A record naming any other
    // pointer is refused untouched, so no outside bytes become a pointer the
    // part reads or frees.
    ScratchData* issueCurve(std::unique_ptr<ScratchData> curve);
    static constexpr std::size_t kMaxIssued = 2 * 128;

    Scratcher(qkDSP_Parent* parent, qkStreamInfo* info, ZqContent* content = nullptr);
    ~Scratcher() override;

    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double beat) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    void setParameter(long index, float value) override;
    // Frees the curves render has let go of.
    void idle() override;

    // Makes note's curves current (false unless 0..127 with both curves).
    bool startScratch(int note) noexcept;
    void getRateAndFade(float t, float& rate, float& fade) noexcept;
    double position() const noexcept { return m_position; }
    float gate() const noexcept { return m_gate; }
    std::size_t retiredCurves() const noexcept { return m_retired.size(); }

private:
    struct Retired {
        std::unique_ptr<ScratchData> curve;
        std::uint64_t epoch = 0;
    };
    struct Slot {
        std::atomic<ScratchData*> curves[2] {};
    };
    void replaceCurve(int slot, int which, std::unique_ptr<ScratchData> curve);
    bool loadContent(const char* text, long length);
    void takeSample() noexcept;
    // Audio side, before any curve is picked up: render has seen every
    // replacement up to the current epoch.
    void acknowledgeCurves() noexcept;

    ZqContent* m_content = nullptr;
    std::atomic<Sample*> m_published { nullptr };
    Sample* m_playing = nullptr;
    ContentUnloadQueue m_unload;
    std::array<Slot, kNotes> m_slots;
    std::array<std::string, kNotes> m_names;
    std::vector<Retired> m_retired;
    std::vector<std::unique_ptr<ScratchData>> m_issued;
    // Advances at every curve replacement; render stores the epoch it has seen.
    std::atomic<std::uint64_t> m_curveEpoch { 1 };
    std::atomic<std::uint64_t> m_acknowledgedEpoch { 0 };
    std::string m_text;
    std::array<const ScratchData*, 2 * kNotes> m_table {};

    // The current scratch (audio thread) and what render tells idle it plays.
    const ScratchData* m_positionCurve = nullptr;
    const ScratchData* m_fadeCurve = nullptr;
    std::atomic<const ScratchData*> m_playingCurves[2] {};
    int m_positionIndex = 0;
    int m_fadeIndex = 0;
    float m_lastPosition = 0.0f;

    float m_sampleRate = 44100.0f;
    float m_clock = 0.0f;
    float m_clockIncrement = 0.0f;
    float m_beatsPerSecond = 2.0f;
    float m_secondsPerBeat = 0.5f;
    double m_position = 0.0;
    float m_levelGain = 1.0f;
    float m_startFraction = 0.0f;
    float m_speed = 1.0f;
    float m_pitchOverSpeed = 1.0f;
    float m_velocityToPitch = 0.0f;
    float m_noteFactor = 44100.0f;
    float m_bendFactor = 0.0f;
    float m_gate = 0.0f;
    float m_gain = 0.0f;
    float m_gainCoefficient = 0.0f;
    float m_filter[2][2] = {};
    float m_dc[2] = {};
};
