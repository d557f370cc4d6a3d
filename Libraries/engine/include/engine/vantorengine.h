#pragma once
// The performance engine as the client drives it: made on the main thread,
// initialised once, told the audio info, and called once per audio block to
// render into the channel buffers it is given. Its controls live under the
// node "/Engine": the mixer ("/Engine/Mixer", with the main channel and its
// risers) and, with "/Configuration/FxBanks" on, the effect racks
// "/Engine/Rack1" and "/Engine/Rack2". The decks, sync and the mixer's DSP
// join it later; today the mixer renders its channels (pass-through blocks
// and the risers) into the main, cue and zone pairs, silent without decks.
//
// audio() runs on the audio thread and allocates, locks and logs nothing;
// initEngine and idle run on the main thread.

#include "ulvo/refcounted.h"

#include <QDir>

#include <array>
#include <atomic>
#include <cstdint>

class ITrackDataFactory;
class MixerControl;
class RackControl;
class RefcountedStateNode;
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
class Mixer;
namespace ulvo
{
class SyncUpdater;
}

class VantorEngine : public ulvo::refcounted
{
public:
    VantorEngine(StateMap* map, VantorTimer* timer, ulvoDeviceManager* deviceManager, LocationControl* locations);
    ~VantorEngine() override;

    static constexpr int kRacks = 2;
    static constexpr const char* kStateFileName = "VantorEngineState.json";

    // Builds the controls while the saved engine state ("VantorEngineState.json"
    // in the state folder) is the map's restore source, then has every
    // property announce its state once, which gives the racks and risers
    // their first notifications.
    void initEngine(IProgressInterface* progress, ITrackDataFactory* trackDataFactory,
        LibrarianController* librarianController, ulvoNetworkExchange::AbstractNetwork* network);
    // Main thread, on the idle tick: a new sample rate reaches the mixer
    // (updateStreamInfo), then the mixer's idle step, then each rack's.
    void idle();
    // Main thread: when the audio info's rate differs from the mixer's, the
    // mixer is held out of rendering (blocks stay silent meanwhile), its
    // chains are reset for the new rate, and rendering resumes.
    void updateStreamInfo();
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

    // The folder of the state files (the location "StatePath").
    QDir stateLocation() const;

    MixerControl* mixer() const { return m_mixer.get(); }
    // The 16 sync groups, run before and after the mixer in every block.
    ulvo::SyncUpdater* syncUpdater() const { return m_syncUpdater.get(); }
    // Rack `index` (0 or 1); null without "/Configuration/FxBanks".
    RackControl* rack(int index) const;

private:
    // The saved engine state as the map's restore source; false when there is none.
    bool attachSavedState();

    const ulvo::refptr<StateMap> m_map;
    // Advanced by every block, driven by the idle tick (it outlives the engine).
    VantorTimer* const m_timer;
    LocationControl* const m_locations;
    const ulvo::refptr<ulvo::SyncUpdater> m_syncUpdater;
    ulvo::refptr<RefcountedStateNode> m_engineNode;
    ulvo::refptr<MixerControl> m_mixer;
    std::array<ulvo::refptr<RackControl>, kRacks> m_racks;
    std::atomic<Mixer*> m_audioMixer { nullptr };
    // The rate the mixer's chains were last reset for (0: none yet).
    std::atomic<std::uint32_t> m_mixerRate { 0 };
    // The audio thread renders the mixer only while it is not held; the main
    // thread waits for a render in progress before it resets the mixer.
    std::atomic<bool> m_mixerHeld { false };
    std::atomic<bool> m_mixerRendering { false };

    std::atomic<bool> m_initialised { false };
    std::atomic<bool> m_exitPrepared { false };
    std::atomic<const VantorAudioInfo*> m_audioInfo { nullptr };
    std::atomic<std::uint64_t> m_renderedBlocks { 0 };
    std::atomic<std::uint64_t> m_renderedFrames { 0 };
};
