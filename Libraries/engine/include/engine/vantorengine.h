#pragma once
// The performance engine as the client drives it: made on the main thread,
// initialised once, told the audio info, and called once per audio block to
// render into the channel buffers it is given. The decks, mixer, sync and
// effects join it later; today it renders silence (the host hands it zeroed
// buffers) and counts the blocks.
//
// audio() runs on the audio thread and allocates, locks and logs nothing.

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstdint>

class ITrackDataFactory;
class IProgressInterface;
class LibrarianController;
class LocationControl;
class StateMap;
class VantorAudioInfo;
class VantorTimer;
class ulvoDeviceManager;
namespace ulvoNetworkExchange
{
class AbstractNetwork;
}

class VantorEngine : public ulvo::refcounted
{
public:
    VantorEngine(StateMap* map, VantorTimer* timer, ulvoDeviceManager* deviceManager, LocationControl* locations);
    ~VantorEngine() override;

    void initEngine(IProgressInterface* progress, ITrackDataFactory* trackDataFactory,
        LibrarianController* librarianController, ulvoNetworkExchange::AbstractNetwork* network);
    bool isInitialised() const noexcept { return m_initialised.load(std::memory_order_acquire); }
    // Keeps the pointer and reads the rate and block size from it when rendering.
    void setAudioInfo(const VantorAudioInfo* info) noexcept { m_audioInfo.store(info, std::memory_order_release); }
    const VantorAudioInfo* audioInfo() const noexcept { return m_audioInfo.load(std::memory_order_acquire); }

    // One block: the main pair, the channel outputs (per deck channel), the
    // cue and zone pairs, a further pair and two further channel arrays.
    // Nothing happens before initEngine.
    void audio(float** mainPair, float** channelOutputs, float** cuePair, float** zonePair, float** fifthPair,
        float** furtherChannels1, float** furtherChannels2, int frames) noexcept;

    // Stops rendering for good (the program is ending).
    void prepareExit();
    bool isExitPrepared() const noexcept { return m_exitPrepared.load(std::memory_order_acquire); }

    std::uint64_t renderedBlocks() const noexcept { return m_renderedBlocks.load(std::memory_order_relaxed); }
    std::uint64_t renderedFrames() const noexcept { return m_renderedFrames.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_initialised { false };
    std::atomic<bool> m_exitPrepared { false };
    std::atomic<const VantorAudioInfo*> m_audioInfo { nullptr };
    std::atomic<std::uint64_t> m_renderedBlocks { 0 };
    std::atomic<std::uint64_t> m_renderedFrames { 0 };
};
