#pragma once
// A sound-engine instance: the top of the engine. It holds numbered patch
// slots, renders its live patches, offers 15 instance parameters (master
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
// The CPU guard compares the last block's duration with budgets derived
// from MaxCPUUsage; the engine's performance counter answers 0 on this
// platform, so the guard never limits voices.

#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreaminfo.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

class ZqInstance
{
public:
    static constexpr int kMaxPatchSlots = 16;
    static constexpr int kNumInstanceParameters = 15;
    static constexpr int kNumInstanceParameterNames = 23;
    static constexpr long kInstanceXmlId = qkFourCC("Zqin");
    static constexpr long kSoloId = qkFourCC("Zqso");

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

    explicit ZqInstance(const ZqStreamInfo& streamInfo, const ZqPartFactory* factory = nullptr);
    virtual ~ZqInstance();
    ZqInstance(const ZqInstance&) = delete;
    ZqInstance& operator=(const ZqInstance&) = delete;

    static const qkParameterInfo* getInstanceParameterInfo(long index);
    static long getNumInstanceParameters(bool includeNames) { return includeNames ? 23 : 15; }

    // A patch read from `text` (`length` bytes, the NUL byte included) with
    // the instance's part types and the master values; null when the text
    // cannot be read. Not in a slot yet.
    virtual std::unique_ptr<ZqPatch> createPatch(const char* text, long length) const;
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
    bool soloActive() const { return m_soloActive; }
    std::int64_t cpuBudgetPerFrame() const { return m_cpuBudgetPerFrame; }
    std::int64_t cpuHardBudgetPerFrame() const { return m_cpuHardBudgetPerFrame; }
    ZqVoiceManager& voiceManager() { return *m_voiceManager; }

    // Data: 15..22 the view group names, 'Zqin' the instance XML, 'Zqso' the solo recompute.
    bool setData(long id, const void* data, long size);
    const char* getData(long id, long& size);

    // Audio thread: a MIDI message (status and its data bytes; SysEx up to
    // `length` bytes). Bank select, program changes and universal SysEx are
    // the instance's; the rest goes to every live patch. False for a null
    // message and system messages other than SysEx.
    bool midi(const unsigned char* message, long length = 3, int port = 0, bool live = true) noexcept;
    // Idle thread: the program changes the audio thread received, as
    // (channel, bank, program, same as the last one).
    virtual void midiProgramChange(int channel, int bank, int program, bool same);
    virtual void setGeneralMidiLevel(int level);

    const ZqStreamInfo& streamInfo() const { return m_streamInfo; }

    // Audio thread: splices in new patches, moves patches that finished
    // fading to the retired list, renders the live ones.
    virtual void renderPatches(int frames) noexcept;
    // Idle thread: program changes, one retired patch destroyed, the live
    // patches' idle steps, then the engine log lines other threads left.
    virtual void idlePatches();

    // Counts for tools and tests: patches made by createPatch, destroyed, and retired.
    struct Counts {
        long created = 0;
        long destroyed = 0;
        long retired = 0;
    };
    Counts counts() const;

private:
    struct ChannelRecord {
        int lastBank = 0;
        int lastProgram = -1;
        int bankSelect = 0;
        int pendingBank = 0;
        std::atomic<int> pendingProgram { -1 };
    };

    template <typename Fn> void forEachLivePatch(Fn&& fn) const;
    void insertPatch(std::unique_ptr<ZqPatch> patch);
    void updatePatchChain() noexcept;
    void retire(ZqPatchChain* element, ZqPatchChain* previous) noexcept;
    void recomputeSolo();
    void computeCpuBudgets();
    bool universalSysEx(const unsigned char* message, long length) noexcept;
    std::unique_ptr<char[]> writeInstanceXml(int& length) const;
    void readInstanceXml(const char* text, long length);

    const ZqStreamInfo m_streamInfo;
    const ZqPartFactory& m_factory;
    std::unique_ptr<ZqVoiceManager> m_voiceManager;

    std::array<int, 6> m_knobDefaultCC {};
    int m_keyswitchStart = 24;
    int m_keyswitchDrums = 84;
    int m_octaveDisplay = 1;
    float m_masterVolume = 0.5f;
    float m_masterFineTune = 0.5f;
    float m_masterTranspose = 0.5f;
    float m_bypassAllFX = 0.0f;
    float m_maxCpuUsage = 1.0f;
    bool m_soloActive = false;
    std::int64_t m_cpuBudgetPerFrame = 0;
    std::int64_t m_cpuHardBudgetPerFrame = 0;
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
