#pragma once
// A sound-engine instance: the top of the engine, a DSP object a host puts
// in its audio chain. It owns the voice manager, the stream manager and
// (unless one is handed in) the content cache its patches share, holds
// numbered patch slots, renders its live patches, offers 15 instance
// parameters (master
// volume and tuning, polyphony, the smart knobs' default controllers,
// keyswitch notes, the CPU limit) with eight view group names, saves and
// restores them as instance XML ('Zqin'), and is the MIDI entry of its
// patches (bank and program changes, universal SysEx).
//
// Threads. The idle thread fills slots and hands new patches over through
// an incoming list (lock-free pushes); the audio thread splices that list
// into the active list at its next render and is the only thread that ever
// relinks the active list. A patch that leaves (replaced or destroyed) fades
// out with its MIDI input disabled until none of its parts sounds; the
// renderer then moves it to the retired list, and the idle thread destroys
// one retired patch per idle pass. The renderer allocates, locks and logs
// nothing.
//
// The CPU guard compares the last block's duration (the monotonic clock)
// with budgets derived from MaxCPUUsage: after a block over budget while
// voices sound the polyphony is held to 16, or to what sounds when more do
// (one voice stolen a block, killed at once beyond the hard budget); a block
// within budget, or one without voices, lifts the limit.

#include "soundengine/framework/zqhostanswers.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreaminfo.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZqContent;
class ZqPartFactory;

// One element of an instance's lists of patches; it owns its patch.
class ZqPatchChain
{
public:
    enum State : std::int32_t { New = 0, Active = 1, FadingOut = 2, ToBeRemoved = 3 };

    ZqPatchChain(std::unique_ptr<ZqPatch> patch, ZqPatchChain* next);
    ~ZqPatchChain();
    ZqPatchChain(const ZqPatchChain&) = delete;
    ZqPatchChain& operator=(const ZqPatchChain&) = delete;

    // The first element from this one on holding `patch` gets `state`
    // (FadingOut also disables the patch's MIDI input); false when none holds it.
    bool setState(const ZqPatch* patch, State state);

    ZqPatch* patch() const { return m_patch.get(); }
    ZqPatchChain* next() const { return m_next.load(std::memory_order_acquire); }
    void setNext(ZqPatchChain* next) { m_next.store(next, std::memory_order_release); }
    State state() const { return m_state.load(std::memory_order_acquire); }
    void storeState(State state) { m_state.store(state, std::memory_order_release); }

private:
    std::unique_ptr<ZqPatch> m_patch;
    std::atomic<ZqPatchChain*> m_next;
    std::atomic<State> m_state { New };
};

class ZqInstance : public qkDSP
{
public:
    static constexpr int kMaxPatchSlots = 16;
    static constexpr int kNumInstanceParameters = 15;
    static constexpr int kNumInstanceParameterNames = 23;
    static constexpr long kInstanceXmlId = qkFourCC("Zqin");
    static constexpr long kSoloId = qkFourCC("Zqso");
    // setData: a sample relocated ('Zqsr') or deleted ('Zqsd'), a ZqContent::SampleToRelocate.
    static constexpr long kRelocateSampleId = ZqPatch::kRelocateSampleId;
    static constexpr long kDeleteSampleId = ZqPatch::kDeleteSampleId;
    // getData: the loaded ('Zqls') and missing ('Zqms') samples of every
    // used slot, one ZqContent::SampleList the caller owns (the size of a pointer).
    static constexpr long kLoadedSamplesId = ZqPatch::kLoadedSamplesId;
    static constexpr long kMissingSamplesId = ZqPatch::kMissingSamplesId;
    // setData: {int32 host output channel, int32 connected} (an aux output pair).
    static constexpr long kAuxOutputId = qkFourCC("auxo");

    enum InstanceParameter : int {
        MasterVolume = 0,
        MasterFineTune = 1,
        MasterTranspose = 2,
        MaxPolyphony = 3,
        BypassAllFX = 4,
        Knob1DefaultCC = 5,
        Knob6DefaultCC = 10,
        KeyswitchStart = 11,
        KeyswitchDrums = 12,
        OctaveDisplay = 13,
        MaxCPUUsage = 14,
        ViewGroupName1 = 15,
    };

    // `content` is shared with the caller (not owned); without one the
    // instance makes its own. `parent` and `stream` are the DSP object's.
    explicit ZqInstance(const ZqStreamInfo& streamInfo, const ZqPartFactory* factory = nullptr,
        ZqContent* content = nullptr, qkDSP_Parent* parent = nullptr, qkStreamInfo* stream = nullptr);
    ~ZqInstance() override;
    ZqInstance(const ZqInstance&) = delete;
    ZqInstance& operator=(const ZqInstance&) = delete;

    static const qkParameterInfo* getInstanceParameterInfo(long index);
    static long getNumInstanceParameters(bool includeNames) { return includeNames ? 23 : 15; }

    // A patch read from `text` (`length` bytes, the NUL byte included) with
    // the instance's part types, content cache, voice and stream managers
    // and master values; null when the text cannot be read. Not in a slot
    // yet: until it is, it is the pending patch (offered 'Zqsr' and 'Zqsd').
    virtual std::unique_ptr<ZqPatch> createPatch(const char* text, long length);
    // The same for a patch whose parts play only on a thread of their own (an
    // offline render): its voices come from a pool of their own, which the
    // voices of the patches the audio thread plays are never taken from, and
    // its part sends and outputs are off (they are the live streams' buffers).
    std::unique_ptr<ZqPatch> createOfflinePatch(const char* text, long length);
    // The patch of the patch file at `path`, loaded through the content
    // cache; null when the cache cannot load it or the text is refused.
    virtual std::unique_ptr<ZqPatch> createPatch(const char* path);
    // Puts `patch` into `slot` (growing the used slots up to kMaxPatchSlots);
    // with `carry` the patch parameters 0, 1, 3, 4, 5, 20, 21, 76 and 112 come
    // from the slot's previous patch, which leaves (at once with `immediately`,
    // else after fading out). A null patch empties the slot. False (patch
    // dropped, with a warning) for a slot out of range.
    [[nodiscard]] bool setPatchSlot(int slot, std::unique_ptr<ZqPatch> patch, bool carry, bool immediately);
    // Moves the patch of slot `from` to `to` (with `shift` the slots between
    // move along); the moved patch stays live once.
    void movePatchSlot(int from, int to, bool shift);
    ZqPatch* patchSlot(int slot) const;
    // The used slots: one more than the last filled one.
    int usedSlots() const;
    // The patch leaves the active list (after fading unless `immediately`);
    // false when it is not live.
    bool destroyPatch(const ZqPatch* patch, bool immediately);

    // Instance parameters 0..14 (normalised values).
    void setInstanceParameter(long index, float value);
    float getInstanceParameter(long index) const;
    int knobDefaultCC(int knob) const { return m_knobDefaultCC[static_cast<size_t>(knob)]; }
    int keyswitchStart() const { return m_keyswitchStart; }
    int keyswitchDrums() const { return m_keyswitchDrums; }
    bool soloActive() const { return m_soloActive.load(std::memory_order_relaxed); }
    std::int64_t cpuBudgetPerFrame() const { return m_cpuBudgetPerFrame; }
    std::int64_t cpuHardBudgetPerFrame() const { return m_cpuHardBudgetPerFrame; }
    // The last block's render time in counter ticks (audio thread's value).
    std::int64_t lastRenderTicks() const { return m_lastRenderTicks; }
    ZqVoiceManager& voiceManager() { return *m_voiceManager; }
    ZqVoiceManager* getVoiceManager() const { return m_voiceManager.get(); }
    ZqStreamManager& streamManager() { return *m_streamManager; }
    ZqContent* getContent() const { return m_content; }

    // Data: 15..22 the view group names, 'Zqin' the instance XML, 'Zqso' the
    // solo recompute, 'Zqsr'/'Zqsd' sample relocation, 'auxo' an aux output
    // connected; getData 'Zqls'/'Zqms' the sample lists of the used slots,
    // and the host's answers (any thread): "mgrv" the scaled template of the
    // first master groove part of a live patch (followed at idle; the live
    // patches are sent 'nwgr' when it changes), and whatever the program
    // sets in hostAnswers() ("dfvl", "auqu", "acnt").
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;

    // Idle thread (the host's reset, while nothing renders): the stream
    // manager takes the stream's block size and channels, then every live patch resets.
    void reset(qkStreamInfo* streamInfo) override;
    // Audio thread: passed to every live patch in list order.
    void resync(long flags, double beat) override;
    void repitch() override;
    // Audio thread: one block. The stream manager maps the host channels,
    // every live patch renders into the shared working buffers and its
    // router, the stream manager folds the buses into `outputs`. Before a
    // reset has given the stream manager its buffers the patches render
    // without buffers (as renderPatches). A block that ends past the
    // maximum of the last reset is refused: the host's main channels are
    // cleared, the flags say silent, and idle warns once (the host resets
    // the instance for a larger block).
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    void render(int frames) noexcept override { renderPatches(frames); }

    // Audio thread: a MIDI message (status and its data bytes; SysEx up to
    // `length` bytes). Bank select, program changes and universal SysEx are
    // the instance's; the rest goes to every live patch. False for a null
    // message and system messages other than SysEx. A universal SysEx
    // master volume, fine or coarse tuning takes effect at the next idle
    // pass: the instance's value, and every live patch's as
    // setInstanceParameter sets it.
    bool midi(const unsigned char* message, long length, int port = 0, bool live = true) noexcept;
    // The DSP object's forms: a channel message of three bytes (a SysEx
    // needs the form with its length and passes on otherwise).
    long midi(const unsigned char* message) override;
    long midi(const unsigned char* message, int port, bool live) override;
    // Idle thread: the program changes the audio thread received, as
    // (channel, bank, program, same as the last one).
    virtual void midiProgramChange(int channel, int bank, int program, bool same);
    virtual void setGeneralMidiLevel(int level);

    const ZqStreamInfo& streamInfo() const { return m_streamInfo; }

    // Audio thread: splices in new patches, moves patches that finished
    // fading to the retired list, renders the live ones.
    virtual void renderPatches(int frames) noexcept;
    // Idle thread: program changes, one retired patch destroyed, the live
    // patches' idle steps, the content cache's idle, then the engine log
    // lines other threads left.
    virtual void idlePatches();
    // idlePatches, then the DSP object's own idle (its observers).
    void idle() override;
    // Between the patches and the stream manager's fold (a subclass's hook).
    virtual void beforePostRender(long frames, long offset) noexcept;

    // Idle thread: a patch this instance made goes away (from ~ZqPatch); it
    // is no longer the pending patch.
    void patchGone(const ZqPatch* patch) noexcept;

    // Counts for tools and tests: patches made by createPatch, destroyed, and retired.
    struct Counts {
        long created = 0;
        long destroyed = 0;
        long retired = 0;
    };
    Counts counts() const;
    // Idle thread: the answers the parts of its patches get from the host.
    ZqHostAnswers& hostAnswers() noexcept { return m_hostAnswers; }
    static constexpr long kMasterGrooveId = qkFourCC("mgrv");
    static constexpr long kNewGrooveId = qkFourCC("nwgr");
    static constexpr const char* kMasterGrooveType = "TarkelMasterGroove";
    // The master groove part's data id of its scaled template (16 floats).
    static constexpr long kScaledGrooveId = 10;
    // Blocks refused for ending past the prepared maximum.
    std::uint32_t refusedBlocks() const noexcept { return m_refusedBlocks.load(std::memory_order_relaxed); }

private:
    struct ChannelRecord {
        int lastBank = 0;
        int lastProgram = -1;
        int bankSelect = 0;
        int pendingBank = 0;
        std::atomic<int> pendingProgram { -1 };
    };

    template <typename Fn> void forEachLivePatch(Fn&& fn) const;
    template <typename Fn> void forEachUsedSlot(Fn&& fn) const;
    void beginBlock() noexcept;
    void endBlock(std::int64_t t0, long frames) noexcept;
    bool offerSampleChange(long id, const void* data, long size);
    const char* joinSampleLists(long id, long& size);
    void insertPatch(std::unique_ptr<ZqPatch> patch);
    void updatePatchChain() noexcept;
    void retire(ZqPatchChain* element, ZqPatchChain* previous) noexcept;
    void recomputeSolo() noexcept;
    void computeCpuBudgets();
    bool universalSysEx(const unsigned char* message, long length) noexcept;
    std::unique_ptr<char[]> writeInstanceXml(int& length) const;
    void readInstanceXml(const char* text, long length);

    const ZqStreamInfo m_streamInfo;
    std::unique_ptr<ZqPatch> makePatch(const char* text, long length, ZqVoiceManager* voices);

    const ZqPartFactory& m_factory;
    std::unique_ptr<ZqContent> m_ownContent;
    ZqContent* const m_content;
    std::unique_ptr<ZqVoiceManager> m_voiceManager;
    // The offline patches' pool, made with the first of them (control side).
    std::unique_ptr<ZqVoiceManager> m_offlineVoiceManager;
    std::unique_ptr<ZqStreamManager> m_streamManager;
    // The stream manager's working buffers (type 0), every patch's input and output.
    float** m_tempBuffers = nullptr;
    // Made by createPatch and in no slot yet; idle thread only.
    ZqPatch* m_pendingPatch = nullptr;

    std::array<int, 6> m_knobDefaultCC {};
    int m_keyswitchStart = 24;
    int m_keyswitchDrums = 84;
    int m_octaveDisplay = 1;
    float m_masterVolume = 0.5f; // idle thread
    float m_masterFineTune = 0.5f;
    float m_masterTranspose = 0.5f;
    // Universal SysEx values the audio thread received, one bit each (1
    // volume, 2 fine tune, 4 transpose) until idle applies them.
    std::atomic<float> m_sysExVolume { 0.5f };
    std::atomic<float> m_sysExFineTune { 0.5f };
    std::atomic<float> m_sysExTranspose { 0.5f };
    std::atomic<unsigned> m_sysExPending { 0 };
    void applyUniversalSysEx();
    float m_bypassAllFX = 0.0f;
    float m_maxCpuUsage = 1.0f;
    // Recomputed on the idle thread and, when a soloed patch leaves or a
    // patch's solo changes through MIDI, on the audio thread.
    std::atomic<bool> m_soloActive { false };
    std::int64_t m_cpuBudgetPerFrame = 0;
    std::int64_t m_cpuHardBudgetPerFrame = 0;
    std::atomic<std::uint32_t> m_refusedBlocks { 0 };
    ZqHostAnswers m_hostAnswers;
    void followMasterGroove();
    std::uint32_t m_refusalsWarned = 0; // idle thread
    std::int64_t m_lastRenderTicks = 0;
    std::int64_t m_maxFrames = 0;
    double m_sampleRate = 48000.0;

    // Pushed by the idle thread, taken by the renderer.
    std::atomic<ZqPatchChain*> m_incoming { nullptr };
    // Relinked by the renderer only; walked by both threads.
    std::atomic<ZqPatchChain*> m_active { nullptr };
    // Pushed by the renderer, popped by the idle thread.
    std::atomic<ZqPatchChain*> m_retired { nullptr };
    std::atomic<bool> m_chainDirty { false };

    std::array<ZqPatch*, kMaxPatchSlots> m_slots {};
    int m_slotCount = 0;

    std::array<ChannelRecord, 16> m_programs;
    std::atomic<int> m_programChangeCount { 0 };
    int m_programChangeSeen = 0;

    std::array<std::optional<std::string>, 8> m_viewGroupNames;
    std::unique_ptr<char[]> m_instanceXml;

    mutable std::atomic<long> m_created { 0 };
    std::atomic<long> m_destroyed { 0 };
    std::atomic<long> m_retiredCount { 0 };
};
