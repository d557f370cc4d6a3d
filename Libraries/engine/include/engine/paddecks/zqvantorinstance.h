#pragma once
// The program's sound-engine instance: an instance that knows the program's
// folders (through the location control and the state map) and which of its
// parts is its sequencer, run as a block of a DSP chain and taking part in
// tempo and phase sync. It follows its sync group through a stream
// description of its own (the rate taken from the stream it is reset with),
// never through the chain's shared one.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqinstance.h"

#include "playback/dsp/sidechaindsp.h"
#include "playback/sync/syncable.h"
#include "playback/sync/syncinfo.h"
#include "playback/sync/syncinfoqkstreaminfoconnector.h"
#include "ulvo/refcounted.h"

#include <array>
#include <atomic>

class LocationControl;
class StateMap;
class qkDSP;

// How an instance asks the deck control that owns it whether the deck plays.
class ZqVantorInstanceCallback
{
public:
    virtual ~ZqVantorInstanceCallback() = default;
    virtual bool zqIsPlaying() const = 0;
};

// The chain-block side of the program's instance. The engine instance (a
// DSP object of the sound engine) and the chain block both reset from a
// stream description, with results of different types; the block's reset
// is renamed here so that each side keeps its own.
class ZqVantorChainBlock : public ulvo::SideChainSenderDsp
{
public:
    using ulvo::SideChainSenderDsp::SideChainSenderDsp;
    bool reset(qkStreamInfo* info) final { return resetBlock(info); }

protected:
    virtual bool resetBlock(qkStreamInfo* info) { return ulvo::SideChainSenderDsp::reset(info); }
};

class ZqVantorInstance : public ZqInstance,
                         public ZqVantorChainBlock,
                         public ulvo::Syncable,
                         public ulvo::PostAudioSyncable
{
public:
    static constexpr double kDefaultBpm = 120.0;
    static constexpr const char* kNotImplemented = "The method or operation is not implemented.";

    static constexpr const char* kSampleMetaDataLocation = "SampleMetaDataPath";
    // Channels rendered per block: 0/1 are added to the hosting channel's
    // bus, 2/3 go to the FX-bypass receiver, 4/5 to the side-chain receiver.
    static constexpr int kRenderChannels = 6;

    ZqVantorInstance(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations, StateMap* map,
        const ZqPartFactory* factory = nullptr);
    ~ZqVantorInstance() override;

    int instanceNumber() const { return m_instanceNumber; }

    void setSequencer(qkDSP* part) { m_sequencer = part; }
    qkDSP* sequencer() const { return m_sequencer; }
    // Makes `patch` the instance's patch. When its content resolves paths
    // through the program's own handler, that handler reads this instance's
    // state tree, and the sample metadata folder (location
    // "SampleMetaDataPath") is created when it is named and missing.
    void setZqPatch(ZqPatch* patch);
    ZqPatch* zqPatch() const { return m_patch; }
    // Main thread: the key the instance follows (the key master deck's or
    // the deck's own). A change of key, chord or ratio (a NaN ratio always
    // counts as one) is applied at the start of the next block: the stream's
    // key, chord and tuning correction, then the patches repitch.
    void setKeyInfo(const ulvo::SyncInfo::KeyInfo& info);
    ulvo::SyncInfo::KeyInfo keyInfo() const { return m_keyInfo; }

    // 'plzq' and 'stzq' start and stop the sequencer ('play'/'stop', no
    // payload; true also without one); every other id is the engine instance's.
    static constexpr long kPlayId = 0x706C7A71; // 'plzq'
    static constexpr long kStopId = 0x73747A71; // 'stzq'
    bool setData(long id, const void* data, long size) override;
    // Audio thread: the sequencer's position within a four-beat bar
    // (fmod of its 'crPs' beat, in single precision); 0 without one.
    double getCurrentBeat();
    // The sequencer has a start waiting ('pdpl').
    bool playPending() const;
    // The sequencer's parameter 0 is above 0.
    bool getPlayingState() const;

    // What the instance answers its patches as their host (through getData,
    // on any thread): "dfvl" the default note velocity (int32 0..127, 100
    // unless set), "auqu" whether recording quantises (one byte, on unless
    // set). The setters may come from any thread; idle publishes.
    static constexpr long kDefaultVelocityId = qkFourCC("dfvl");
    static constexpr long kRecordQuantizeId = qkFourCC("auqu");
    static constexpr int kDefaultNoteVelocity = 100;
    void setRecordQuantize(bool on) noexcept;
    void setDefaultNoteVelocity(int velocity) noexcept;

    // Main thread: the owning deck control, asked by isPlaying (not owned;
    // null clears it, as the deck does before it goes).
    void setZqVantorInstanceCallback(ZqVantorInstanceCallback* callback) noexcept
    {
        m_callback.store(callback, std::memory_order_release);
    }
    // The deck control's answer; false without one.
    bool isPlaying() const;

    // Main thread: the receiver the instance sends its effect-bypass output
    // to (a mixer channel's, after its fader), or null. Keeps a reference;
    // the next block takes the new receiver over, and the one it leaves is
    // released on this thread afterwards (at the next change or idle step,
    // then through deferred deletion), so no block ever sends to a freed one.
    void setFxBypassReceiver(ulvo::SideChainDsp* receiver);
    // Main thread: the receiver set last.
    ulvo::SideChainDsp* fxBypassReceiver() const noexcept { return m_bypassSet; }

    // The block's stream: the rate and block size of `info`, kept in the
    // instance's own stream description, with which the engine instance
    // (its stream manager and live patches) is reset too.
    bool resetBlock(qkStreamInfo* info) override;
    // Control side, while nothing renders: the render channels hold `frames`
    // (zeroed). A size above the stream's maximum prepares the engine
    // instance and its patches again for it (the rate kept), so a block up
    // to the new size plays; one larger than it renders silence.
    void setBufferSize(int frames);
    int bufferSize() const noexcept { return m_renderFrames; }

    // Audio thread: renders the patch into the render channels, adds 0/1 to
    // out[0]/out[1] from `offset` and hands 2/3 and 4/5 to the receivers (also
    // for 0 frames). A block before reset or above the buffer size renders
    // silence and is reported once from idle.
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    // The patches' idle steps, then the refused-block warning.
    void idle() override;
    // Audio thread, from the sync update (tempo flag 32, beat jump flag 8)
    // and the host: every patch resyncs or repitches.
    void resync(long flags, double beatOffset) override;
    void repitch() override;
    // Nothing in the program reports parameter changes to an instance:
    // both throw std::runtime_error with kNotImplemented.
    using ZqInstance::parameterChanged;
    void parameterChanged(ulvoPlugin::IDSPInterface* child, long index, float value) override;
    void parameterDisplayChanged(ulvoPlugin::IDSPInterface* child, long index) override;
    bool hasIdleWork() const noexcept override { return true; }

    // Sync, on the audio thread (the group calls them every block); they
    // allocate, lock and log nothing.
    double tempo() const override;
    void sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int numSamples) override;
    void postAudioSync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int numSamples) override;
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& info) override;
    // Applied at the next sync.
    void resetPhaseTo(const double& beat) override;

    // The tempo the instance leads its group with; a slave takes its group's.
    void setBeatsPerMinute(double bpm) noexcept { m_bpm.store(bpm, std::memory_order_relaxed); }
    double beatsPerMinute() const noexcept { return m_bpm.load(std::memory_order_relaxed); }
    // The tempo the instance's stream follows (its group's, once synced).
    double getBeatsPerMinute() const noexcept { return m_streamBpm.load(std::memory_order_acquire); }
    // The deck's base tempo; it changes neither the BPM nor the sync tempo.
    double getOriginalBeatsPerMinute() const noexcept { return m_originalBpm.load(std::memory_order_relaxed); }
    void setOriginalBeatsPerMinute(double bpm) noexcept { m_originalBpm.store(bpm, std::memory_order_relaxed); }
    ulvo::refptr<ulvo::SyncInfo> syncInfo() const { return m_connector->localSyncInfo(); }
    const qkStreamInfo& ownStreamInfo() const noexcept { return m_ownStream; }

private:
    const int m_instanceNumber;
    LocationControl* const m_locations;
    const ulvo::refptr<StateMap> m_map;
    qkDSP* m_sequencer = nullptr; // owned by the patch
    ZqPatch* m_patch = nullptr; // owned by its slot
    ulvo::SyncInfo::KeyInfo m_keyInfo; // main thread
    // Published key for the audio thread: a sequence count, odd while written.
    std::atomic<unsigned int> m_keySequence { 0 };
    std::atomic<int> m_publishedKey { 0 };
    std::atomic<int> m_publishedChord { 0 };
    std::atomic<double> m_publishedRatio { 1.0 };
    std::atomic<bool> m_keyChanged { false };
    const ulvo::refptr<ulvo::SyncInfoqkStreamInfoConnector> m_connector;
    qkStreamInfo m_ownStream;
    std::atomic<double> m_bpm { kDefaultBpm };
    std::atomic<double> m_originalBpm { kDefaultBpm };
    // The stream's tempo as the audio thread left it, for the control side.
    std::atomic<double> m_streamBpm { kDefaultBpm };
    std::atomic<ZqVantorInstanceCallback*> m_callback { nullptr };
    // The effect-bypass receiver's hand-over; each pointer holds one count.
    // Pending: set by the control side, taken by the next block (the marker
    // while nothing waits). Current: the audio thread's own. Retired: the one
    // a block left, for the control side to release.
    static ulvo::SideChainDsp* unchangedBypass() noexcept;
    std::atomic<ulvo::SideChainDsp*> m_pendingBypass { unchangedBypass() };
    ulvo::SideChainDsp* m_bypass = nullptr;
    ulvo::SideChainDsp* m_bypassSet = nullptr; // main thread
    std::atomic<ulvo::SideChainDsp*> m_retiredBypass { nullptr };
    void takePendingBypass() noexcept;
    void releaseRetiredBypass();
    bool m_phaseResetPending = false;
    double m_phaseResetBeat = 0.0;
    void applyPendingKey() noexcept;

    std::array<FloatBuffer, kRenderChannels> m_render;
    int m_renderFrames = 0;
    std::atomic<bool> m_blockRefused { false };
    std::atomic<unsigned int> m_refusedFrames { 0 };
    bool m_refusalWarned = false;

    std::atomic<bool> m_recordQuantize { true };
    std::atomic<int> m_defaultVelocity { kDefaultNoteVelocity };
    std::atomic<bool> m_hostSettingsChanged { false };
    // Idle thread: the settings into the host's answers.
    void publishHostSettings();
};
