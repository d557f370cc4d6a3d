#pragma once
// Auditions a loop file: a path loads it into an inner player, which starts
// it from note 60 (at the next bar while synchronised with a running
// transport) and plays it into an output pair of its own; meanwhile the
// signal through the part's own slot can be ducked. REX paths go to an inner
// SlicePlayer, which refuses them as the content cache does; every other
// file plays through an inner Stretcher.
//
// The part is the inner players' parent: their parameter requests (Play
// Mode on load, user modes) come back to it and are applied to them, never
// passed to the patch, which does not list them. It answers the patch
// pointer query from its own parent, so they use the patch's voices and
// content.
//
// Threads. setData, setParameter and reset run on the host side, render on
// the audio thread; loading runs in the inner players' setData on the
// calling thread. What render reads of the host side's state is atomic.

#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <memory>
#include <string>

class SlicePlayer;
class Stretcher;
class ZqContent;
class ZqStreamManager;
class ZqVoiceManager;

class Preview : public qkDSP
{
public:
    static constexpr long kParameters = 7;
    static constexpr long kPublicParameters = 6;
    enum Parameter : int { kPlay = 0, kPitch = 1, kLevel = 2, kSync = 3, kDuck = 4, kOut = 5, kContent = 6 };
    enum DataId : long { kInfoText = 8, kPlaying = 9, kUnsharedLoads = 10 };

    // Without a patch (tools, tests) `streams`, `voices` and `content` stand
    // in for the patch's; without a stream manager the preview plays into
    // the part's own outputs.
    Preview(qkDSP_Parent* parent, qkStreamInfo* info, ZqStreamManager* streams = nullptr,
        ZqVoiceManager* voices = nullptr, ZqContent* content = nullptr);
    ~Preview() override;
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double beat) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    void setParameter(long index, float value) override;
    // The inner players' requests: applied to them here.
    void parameterChanged(qkDSP* child, long index, float value) override;
    using qkDSP::parameterChanged;

    bool playing() const noexcept { return m_playing.load(std::memory_order_relaxed); }
    float duckGain() const noexcept { return m_duckGain; }
    int outputPair() const noexcept { return m_outputPair.load(std::memory_order_relaxed); }
    bool rex() const noexcept { return m_rex.load(std::memory_order_relaxed); }
    Stretcher& stretcher() noexcept { return *m_stretcher; }
    SlicePlayer& slicePlayer() noexcept { return *m_slicePlayer; }
    // Whether a path names a REX file (".rx2", ".rex", ".REX", ".RX2").
    static bool isRexPath(const std::string& path) noexcept;

private:
    void startOrStop(bool play) noexcept;

    ZqStreamManager* m_streams = nullptr;
    std::unique_ptr<Stretcher> m_stretcher;
    std::unique_ptr<SlicePlayer> m_slicePlayer;
    std::string m_path; // the loaded item's path; empty when none loaded
    std::atomic<bool> m_rex { false };
    std::atomic<bool> m_request { false };
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_startPending { false };
    std::atomic<bool> m_sync { true };
    std::atomic<bool> m_duck { false };
    std::atomic<int> m_outputPair { 0 };
    // Loads counted by the host side; render stops the player when it sees a new one.
    std::atomic<unsigned> m_restarts { 0 };
    unsigned m_seenRestarts = 0;
    float m_duckGain = 1.0f;
    float m_sampleRate = 44100.0f;
    long m_previousBar = 0;
    unsigned char m_playingAnswer = 0;
};
