#pragma once
// A patch: one playable sound of an engine instance. Its parts form a tree
// kept as a flat pre-order array of part chain nodes (a node's `children` is
// the number of entries after it that form its subtree); the patch renders
// the top-level nodes in order, with each part's mute, solo and bypass
// cross-faded over sample rate / 32 frames, tracks which parts produced
// sound, and hands its output to its router (sends and an output bus).
//
// Threads. The idle thread builds node arrays and publishes them through the
// pending slot; the audio thread installs a pending array at its next render,
// resync or repitch (the array it replaces goes to the retired slot) and the
// idle thread frees retired arrays. A new array is installed only while the
// retired slot is empty, so an array the idle thread has not freed yet is
// never overwritten; the install then waits for the next block. render,
// resync and repitch allocate, lock and log nothing.
//
// Patch texts come from files as well as from the program, so reading one is
// bounded: at most kMaxTextSize bytes, kMaxParts parts and kMaxDepth levels
// of elements; a text that does not fit, names an unknown part type or gives
// a part more children than follow it is refused with a warning. Trees
// handed over in code have their children counts clamped to the array.

#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqsendandoutput.h"
#include "soundengine/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZqContent;
class ZqPartFactory;
class ZqStreamManager;
class ZqVoice;
class ZqVoiceManager;

class ZqPatch : public qkDSP
{
public:
    static constexpr long kMaxTextSize = 1 << 20;
    static constexpr int kMaxParts = 256;
    static constexpr int kMaxDepth = 16;
    static constexpr int kNumParameters = 129;
    static constexpr int kMuteParameter = 0;
    static constexpr int kMuteGroups = 8;
    // Part parameter ids of setPartParameter.
    static constexpr long kPartMute = qkFourCC("mute");
    static constexpr long kPartSolo = qkFourCC("solo");
    // The data id by which a part finds its patch ('Zqpp': the patch's address).
    static constexpr long kPatchPointerId = qkFourCC("Zqpp");
    // The data id by which a part learns where its node lies in the array ('Zqpc').
    static constexpr long kNodePointerId = qkFourCC("Zqpc");

    // Routing modes: an instrument patch, a master insert patch, a send effect patch on send 1..4.
    enum RoutingMode : std::int32_t { Instrument = 0, MasterInsert = 1, Send1 = 2, Send4 = 5 };
    // Render states of a part chain.
    enum RenderState : std::int32_t { Active = 0, Fading = 1, Bypassed = 2, BypassedAndReset = 3 };

    // One part of a tree handed to setPartTree: its type, its name and how
    // many of the following entries form its subtree.
    struct PartSpec {
        std::string type;
        std::string name;
        int children = 0;
    };

    // A node array: `count` part nodes and one empty node after them.
    struct NodeArray {
        explicit NodeArray(int count);
        ~NodeArray();
        NodeArray(const NodeArray&) = delete;
        NodeArray& operator=(const NodeArray&) = delete;
        int count;
        std::unique_ptr<ZqPartChainNode[]> nodes;
    };

    // Every reference may be null (a patch that only holds parts); none is owned.
    ZqPatch(qkDSP_Parent* parent, qkStreamInfo* streamInfo, ZqContent* content = nullptr,
        ZqVoiceManager* voiceManager = nullptr, ZqStreamManager* streamManager = nullptr,
        const ZqPartFactory* factory = nullptr);
    ~ZqPatch() override;

    // Reads `length` bytes of `text` (a trailing NUL byte is allowed); null
    // (after a warning) when the text cannot be read.
    static std::unique_ptr<ZqPatch> fromText(const char* text, long length, const ZqPartFactory& factory,
        qkDSP_Parent* parent = nullptr, qkStreamInfo* streamInfo = nullptr, ZqStreamManager* streamManager = nullptr);
    // The patch a part's parent leads to (its 'Zqpp' data), or null.
    static ZqPatch* getZqPatch(qkDSP_Parent* parent);

    // Idle thread: makes the parts of `parts` (pre-order) through the factory
    // and publishes the tree. Children counts that claim more entries than
    // their array or parent holds are clamped (with a warning). False when a
    // type is unknown or there are more than kMaxParts parts (nothing changed).
    [[nodiscard]] bool setPartTree(const std::vector<PartSpec>& parts);
    // Idle thread: publishes `array` as the newest tree (see the header comment).
    void publish(std::unique_ptr<NodeArray> array);
    // Clamps every children count of `array` so that no subtree runs past
    // its parent or the array; answers how many counts were changed.
    static int clampChildren(NodeArray& array) noexcept;

    // --- the newest tree (pending, else current): idle-thread readers ---------------
    int numParts() const;
    int getNumParts() const { return numParts(); }
    // The object of part `index`; null out of range or for a part without one.
    qkDSP* getPartPointer(int index) const;
    const ZqPartChain* getPartChain(int index) const;
    std::string getPartType(int index) const;
    std::string getPartName(int index) const;
    int getPartChildren(int index) const;
    // Sets a children count (clamped to the array and the parent, with a warning when it was).
    void setPartChildren(int index, int children);
    // The index of `part` in the newest tree, or -1.
    int getPartIndex(const qkDSP* part) const;
    // 'mute' and 'solo' of part `part`; other ids and parts out of range are ignored.
    void setPartParameter(int part, long id, float value);
    bool partMuted(int part) const;
    bool partSoloed(int part) const;

    float levelTrim() const { return m_levelTrim; }

    // Patch-level parameters 0 .. kNumParameters - 1; out of range and values
    // that are not finite are ignored.
    void setParameter(long index, float value) override;
    float getParameter(long index) const override;

    // Routing (what the AuxEffectPatch and AuxMasterSend parameters set).
    void setRoutingMode(int mode) noexcept;
    int routingMode() const noexcept { return m_routingMode.load(std::memory_order_relaxed); }
    void setSendInputGain(float gain) noexcept;
    float currentSendInputGain() const noexcept { return m_sendGainCurrent; }
    void setBypassAllEffects(bool on) noexcept { m_bypassAllFX.store(on, std::memory_order_relaxed); }
    void setSilenced(bool on) noexcept { m_silenced.store(on, std::memory_order_relaxed); }
    ZqSendAndOutput& router() noexcept { return m_router; }

    ZqContent* getContent() const { return m_content; }
    ZqVoiceManager* getVoiceManager() const { return m_voiceManager; }
    ZqStreamManager* getStreamManager() const { return m_streamManager; }
    float rampStep() const noexcept { return m_rampStep; }

    // --- data -------------------------------------------------------------------
    // 'Zqpp' answers the patch's address; others as the base.
    const char* getData(long id, long& size) override;

    // --- processing ---------------------------------------------------------------
    // Resets every part of the newest tree with the patch's stream and sets
    // the ramp step (32 / rate, one block at most).
    void reset(qkStreamInfo* streamInfo) override;
    // Audio thread: installs a pending array, then every part's resync.
    void resync(long flags, double beat) override;
    void repitch() override;
    // Audio thread: installs a pending array (see the header comment).
    void updateSyncPartChain() noexcept;
    using qkDSP::render;
    // Audio thread: one block into `outputs`, the patch's working buffers
    // (2 channels unless the flags' layout bits say more). `flags` comes in
    // with the input-silent bit set unless the working buffers already hold
    // live input (a tool or host handing audio to the patch) and goes out
    // with the walk's output-silent bit.
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    // Audio thread: the parts of a patch without buffers (each part's frame-count render).
    void render(int frames) noexcept override;
    // Audio thread: one node of the current array (public for the MIDI container parts).
    void renderOnePart(float** buffers, long frames, long& flags, long offset, ZqPartChainNode* node) noexcept;
    // Nodes whose output was not silent in the last rendered block.
    int getNumActiveParts() const noexcept { return m_reportedActiveParts.load(std::memory_order_relaxed); }
    // Whether the last rendered block's walk ended output-silent.
    bool lastBlockSilent() const noexcept { return m_lastBlockSilent.load(std::memory_order_relaxed); }
    // Idle thread: frees a retired array, resets parts that finished fading, every part's idle.
    void idle() override;

    // --- voices (audio thread) ------------------------------------------------------
    // Attaches `voice` in `muteGroup` (0 none, 1..8), killing older voices of
    // the group beyond its limit and the lowest-priority voice beyond the
    // polyphony; answers the patch priority.
    int attachVoice(ZqVoice* voice, int muteGroup) noexcept;
    void detachVoice(ZqVoice* voice) noexcept;
    void setMaxPolyphony(int voices) noexcept { m_maxPolyphony = voices < 0 ? 0 : voices; }
    void setMuteGroupLimit(int group, int limit) noexcept;
    void setPriority(int priority) noexcept { m_priority = priority < 0 ? 0 : (priority > 2 ? 2 : priority); }
    int numVoices() const noexcept { return m_numVoices; }
    // The channel count a render flags word's layout bits name (2 without any).
    static int layoutChannels(long flags) noexcept;

private:
    NodeArray* newest() const;
    ZqPartChain* chainAt(int index) const;
    void freeRetired();
    void applySendGain(float** buffers, int channels, long frames, long offset) noexcept;
    void fade(float** buffers, long frames, long& flags, long offset, ZqPartChain& chain, bool towardsBypass) noexcept;
    void renderPart(float** buffers, long frames, long& flags, long offset, ZqPartChain& chain) noexcept;

    const ZqPartFactory& m_factory;
    ZqContent* const m_content;
    ZqVoiceManager* const m_voiceManager;
    ZqStreamManager* const m_streamManager;

    std::atomic<NodeArray*> m_pendingNodes { nullptr };
    std::atomic<NodeArray*> m_currentNodes { nullptr };
    std::atomic<NodeArray*> m_retiredNodes { nullptr };

    float m_levelTrim = 1.0f;
    std::array<std::atomic<float>, kNumParameters> m_parameters {};

    std::atomic<std::int32_t> m_routingMode { Instrument };
    std::atomic<float> m_sendGainTarget { 1.0f };
    float m_sendGainCurrent = 1.0f;
    std::atomic<bool> m_bypassAllFX { false };
    std::atomic<bool> m_silenced { false };
    bool m_bypassThisBlock = false;
    float m_rampStep = 32.0f / 44100.0f;

    bool m_soloedLastBlock = false;
    bool m_soloedThisBlock = false;
    std::atomic<bool> m_partFinishedFading { false };
    int m_activeParts = 0;
    std::atomic<int> m_reportedActiveParts { 0 };
    std::atomic<bool> m_lastBlockSilent { true };
    ZqSendAndOutput m_router;
    std::array<float, 3> m_meters {};

    ZqVoice* m_voices = nullptr;
    int m_numVoices = 0;
    int m_maxPolyphony = 32;
    int m_priority = 1;
    std::array<int, kMuteGroups> m_muteGroupLimits {};
};
