#pragma once
// The audio recorder part: a bar-synchronised loop recorder for the first two
// channels. It records into a 16-second ring (stored divided by the
// compensation gain), keeps a three-level peak overview for display, stops
// on the next bar line when asked to pause or play, loops the last 1, 2 or 4
// bars (halved until they fit the ring) and saves the last bars as a 24-bit
// WAV file with an 'acid' chunk carrying the tempo.
//
// Threads. Mode changes go through a command queue that render drains at the
// start of each block; a new take does not clear the ring, it only forgets
// how much of it was recorded (older floats read as silence). A save (data 8)
// runs on the calling thread: it hands render a snapshot request and render
// fixes the take's range at a block start. Settled in Pause or Play the
// caller then copies the range itself (a new take waits for it); while
// recording, render copies it, oldest first and faster than it records, into
// the caller's buffer over the next blocks. The caller writes the file. When render does not run (an offline host
// between blocks), the caller takes the ring's gate and copies it itself;
// a block that starts meanwhile passes its input through unrecorded. render,
// reset and resync allocate, lock and log nothing.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include "ulvo/lockfreequeue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AudioRecorder : public ZqEffect
{
public:
    enum Parameter : int {
        kBars = 0,
        kMode,
        kCompensateVolume,
        kOverviewScrollMode,
        kParameters, // 4
    };
    enum Mode : int { kRecord = 0, kPause, kPlay };
    // Plain data ids.
    static constexpr long kChangeCounter = 5;
    static constexpr long kOverview = 6;
    static constexpr long kProgress = 7;
    static constexpr long kSaveWav = 8;
    static constexpr long kResolution = 9;
    // Overview points per bar on level 1: the default and the range (each
    // level's ring of 2R points is stored twice in kOverviewEntries).
    static constexpr int kDefaultResolution = 160;
    static constexpr int kMaxResolution = 320;
    static constexpr int kOverviewEntries = 1280;
    // The longest save path taken from a data block.
    static constexpr long kMaxPathBytes = 4096;
    // Seconds of stereo the ring holds.
    static constexpr int kRingSeconds = 16;

    AudioRecorder(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~AudioRecorder() override;

    void prepare(float sampleRate) override;
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double beats) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;

    // Writes the last bars (loopFrames() frames, ending at the latest bar
    // line while recording, else where recording stopped) as a 24-bit stereo
    // WAV with the tempo's 'acid' chunk, on the calling thread. 1 on
    // success; 0 when there is no take or the file cannot be written (then
    // no partial file is left and an older file at `path` is untouched).
    int saveWAV(const char* path);

    // Rendering side (tests): the transport and the ring.
    int writePosition() const noexcept { return m_write; }
    int playPosition() const noexcept { return m_play; }
    int barStartPosition() const noexcept { return m_barStart; }
    int bufferLength() const noexcept { return m_length; }
    bool stopped() const noexcept { return m_stopped; }
    bool playing() const noexcept { return m_playing; }
    int bars() const noexcept { return m_bars; }
    int resolution() const noexcept { return m_resolution; }
    float pointStep() const noexcept { return m_pointStep; }
    double framesPerBar() const noexcept { return m_framesPerBar; }
    // Frames of the loop (and of a save): bars × frames per bar, halved until it fits the ring.
    int loopFrames() const noexcept;

private:
    enum SaveState : int { kSaveIdle = 0, kSaveRequested, kSaveCopying, kSaveCallerCopies, kSaveDone };
    enum Gate : int { kGateFree = 0, kGateRender, kGateCaller };
    struct Snapshot {
        float* buffer = nullptr;
        int capacity = 0; // floats
        int start = 0; // float index of the take's oldest frame
        int count = 0; // floats in the take
        int stale = 0; // leading floats older than the take's recording (silence)
        int copied = 0;
        int sampleRate = 0;
        float tempo = 0.0f;
    };

    void applyMode(int mode) noexcept;
    // Mode commands are left queued when `modes` is false.
    void takeCommands(bool modes = true) noexcept;
    void waitForCallerCopy() const noexcept;
    // Takes the ring's gate for `owner` once no caller is copying a settled take (reset, prepare).
    void holdRing(int owner) noexcept;
    void setResolution(int resolution) noexcept;
    void clearOverview() noexcept;
    void takeFramesPerBar() noexcept;
    void overviewPoint(long frame) noexcept;
    float ringAt(int position) const noexcept;
    // The snapshot's range from the transport's state, then its copy in steps
    // of at least `floats`; true when the copy is complete.
    void beginSnapshot() noexcept;
    bool advanceSnapshot(int floats) noexcept;
    // The caller's side of a save: the take's `count` floats in `take`, false when there is none.
    bool snapshotTake(std::unique_ptr<float[]>& take, int& count, int& sampleRate, float& tempo);
    void publish() noexcept;

    // Control side → render.
    std::atomic<int> m_barsTarget { 2 };
    std::atomic<int> m_modeLatest { kRecord };
    std::atomic<float> m_compensation { 0.5f };
    std::atomic<bool> m_continuous { false };
    std::atomic<int> m_resolutionTarget { kDefaultResolution };
    ulvo::thread::BoundedQueue<int> m_modeCommands { 64 };
    std::atomic<int> m_gate { kGateFree };
    std::atomic<int> m_saveState { kSaveIdle };
    std::atomic<std::uint64_t> m_blocks { 0 };
    Snapshot m_snapshot;
    std::mutex m_saveMutex; // callers only: one save at a time

    // Render → control side.
    std::atomic<int> m_changeCounter { 0 };
    std::atomic<float> m_progress { -1.0f };
    std::atomic<int> m_shownIndex { 0 };
    std::atomic<int> m_resolutionOut { kDefaultResolution };
    std::atomic<int> m_barsOut { 2 };
    std::atomic<bool> m_stoppedOut { false };
    std::atomic<double> m_latestBeatOut { 0.0 };
    std::atomic<double> m_beatsPerBarOut { 4.0 };
    std::atomic<int> m_lengthOut { 0 };
    // Overview entries (minimum in the low half, maximum in the high half, as signed 16-bit values).
    std::array<std::array<std::atomic<std::uint32_t>, kOverviewEntries>, 3> m_levels {};
    std::array<std::atomic<int>, 3> m_levelIndex {};
    std::vector<char> m_overviewOut; // getData 6, callers only

    // Rendering side.
    FloatBuffer m_ring;
    int m_length = 0;
    int m_write = 0;
    int m_play = 0;
    int m_barStart = 0;
    int m_recorded = 0; // floats recorded since the take started (at most the length)
    int m_bars = 2;
    int m_modeApplied = kRecord;
    bool m_requestedStop = false;
    bool m_stopped = false;
    bool m_playFlag = false;
    bool m_playing = false;
    double m_framesPerBar = 0.0;
    float m_gain = 1.0f;
    float m_inverse = 1.0f;
    int m_resolution = kDefaultResolution;
    float m_pointStep = 0.0f;
    float m_accumulator = 0.0f;
    float m_runMin = 0.0f;
    float m_runMax = 0.0f;
    std::array<int, 3> m_index {};
};
