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

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/framework/zqasyncmidiring.h"
#include "soundengine/framework/zqassignment.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/framework/zqsendandoutput.h"
#include "soundengine/framework/qkdsp.h"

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
class ZqXML;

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
    // Observer code of a part's new name (index: the part).
    static constexpr int kPartRenamed = 131;
    // The data id by which a part finds its patch ('Zqpp': the patch's address).
    static constexpr long kPatchPointerId = qkFourCC("Zqpp");
    // The data id by which a part learns where its node lies in the array ('Zqpc').
    static constexpr long kNodePointerId = qkFourCC("Zqpc");
    // Content changes handed to every part: a sample relocated ('Zqsr') or
    // deleted ('Zqsd'), the data a ZqContent::SampleToRelocate.
    static constexpr long kRelocateSampleId = qkFourCC("Zqsr");
    static constexpr long kDeleteSampleId = qkFourCC("Zqsd");
    // The parts' sample lists joined, later parts' lists in front: the
    // loaded ('Zqls') and the missing ('Zqms') samples; the answer is the
    // head of a ZqContent::SampleList the caller owns (the size of a pointer).
    static constexpr long kLoadedSamplesId = qkFourCC("Zqls");
    static constexpr long kMissingSamplesId = qkFourCC("Zqms");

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
        std::uint64_t serial = 0; // the publication's number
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
    // Sets a children count; refused when the subtree would end past the array
    // (index + children >= numParts), clamped to the parent with a warning.
    void setPartChildren(int index, int children);
    // The index of `part` in the newest tree, or -1.
    int getPartIndex(const qkDSP* part) const;
    // Parameter `id` (or 'mute', 'solo') of part `part`; parts out of range are ignored.
    void setPartParameter(int part, long id, float value);
    bool partMuted(int part) const;
    bool partSoloed(int part) const;

    float levelTrim() const { return getParameter(ZqPatchParameters::LevelTrim); }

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
    // Data ids of the patch that are numbers rather than four letters.
    enum DataId : long {
        QueueMidiData = 129, // setData: a 3-byte MIDI message to queue
        MidiEventCountData = 130, // int32
        HeldNotesData = 133, // the patch's HeldNotes object
        VoicesData = 134, // int32 attached voices, int32 maximum polyphony
        LastControllerData = 135, // int32 slot, float value, int32 counter
        SoloedLastBlockData = 136, // one byte
        PollFlagData = 137, // non-null (length 8, no data) once per set poll flag
        KeyswitchStatusData = 138, // 32 int32: 0 none, 1 assigned, 3 assigned and active
    };
    // 'Zqpp' answers the patch's address, the numbered ids the patch's own
    // data; others as the base.
    const char* getData(long id, long& size) override;
    // The answers the patch gives its parts for the ids a host would fill
    // ("mgrv" master groove, "acnt" accents, "dmf2", "keyr"): set on the idle
    // thread while the patch does not render (a tool, a test), read by the
    // parts on the audio thread. An empty block takes an answer away.
    // Without one, "dmf2" and "keyr" are the patch's slice player's (its
    // slices as a MIDI file, their count; control side) and otherwise, like
    // "mgrv" and "acnt", what the patch's parent (its instance) answers.
    static constexpr long kMasterGrooveId = qkFourCC("mgrv");
    static constexpr long kAccentsId = qkFourCC("acnt");
    static constexpr long kSliceMidiFileId = qkFourCC("dmf2");
    static constexpr long kKeyRangeId = qkFourCC("keyr");
    void setPartAnswer(long id, const void* data, long size);
    // The 32 keyswitch status words of data id 138, brought up to date.
    void updateKeyswitchStatus() noexcept;
    const HeldNotes& heldNotes() const noexcept { return m_heldNotes; }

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
    // The channel contract: whoever renders a patch hands it eight channel
    // buffers (L, R, Ls, Rs, C, LFE and two more) of the stream's maximum
    // block, whatever the layout; the flags' layout bits say which carry
    // signal, and no part indexes past the eight.
    static constexpr int kChannelBuffers = 8;
    static constexpr long kLayoutMask = (1L << 20) | (1L << 21) | (1L << 22) | (1L << 23);
    // The channel count a render flags word's layout bits name (2 without any).
    static int layoutChannels(long flags) noexcept;
    // The layout bits (20..23) that name `channels` (none for two or fewer).
    static long layoutBits(int channels) noexcept;
    // Idle thread: how many channel buffers the arrays handed to render hold
    // (kChannelBuffers unless the host says fewer, clamped to 1..8). For the
    // missing ones the parts get the patch's own silent buffers, sized by reset.
    void setHostChannelBuffers(int buffers) noexcept;
    int hostChannelBuffers() const noexcept { return m_hostBuffers.load(std::memory_order_relaxed); }
    // Rendering thread, during a render: whether the parts may write the
    // stream manager's sends and output buses in this block. Not for the
    // pieces of a block above the prepared maximum (the buses hold no more
    // than it, and a piece has no place of its own on them): those reach
    // the host's channels only, their sends and bus outputs are left out.
    bool busesOpen() const noexcept { return m_busesOpen; }
    // The same for the patch `parent` leads to (open without one).
    static bool busesOpenFor(qkDSP_Parent* parent) noexcept;

    // --- assignments -----------------------------------------------------------------
    using AssignmentType = ZqAssignmentType;
    ZqPatchAssignments& assignments() { return *m_assignments; }
    const ZqPatchAssignments& assignments() const { return *m_assignments; }
    // The patch's own chain: the destination of assignments to patch
    // parameters; its knob positions are parameters 0..72.
    ZqPartChain* patchChain() { return &m_patchChain; }

    // --- patch parameters --------------------------------------------------------------
    // The descriptor as this patch shows it (smart knobs, LFO rates and depths follow the patch).
    const qkParameterInfo* getParameterInfo(long index) override;
    static const qkParameterInfo* s_getParameterInfo(long index)
    {
        return ZqPatchParameters::s_getParameterInfo(index);
    }
    ZqPatchParameters& controls() { return *m_controls; }
    const ZqPatchParameters& controls() const { return *m_controls; }
    bool isSoloed() const { return getParameter(ZqPatchParameters::Solo) >= 0.5f; }
    // A part's parameter through its knob position ('mute' and 'solo' the
    // chain's flags); the relative offsets of the knob's assignments are
    // added. Any thread; parameters past the knobs go to the part directly.
    void setPartParameter(ZqPartChain* chain, long param, float value) noexcept;
    float getPartParameter(int partIndex, long param) const;
    void setKeyswitchStartNote(int note);
    static void enableFaltrinFreeBehaviours() { ZqPatchParameters::enableFaltrinFreeBehaviours(); }
    static bool IsFaltrinFree() { return ZqPatchParameters::isFaltrinFree(); }
    bool setData(long id, const void* data, long size) override;
    // Idle thread: every parameter applied again in index order, smart knobs
    // without running their assignments.
    void applyAllParameters();

    // --- MIDI (zqpatchmidi.cpp; audio thread unless said) -------------------------------------
    // The patch's MIDI input: `length` bytes of a short MIDI message (status
    // first) or of an engine record (status below 0x80). Filters by channel,
    // runs controllers, registered parameters and keyswitches, turns note-ons
    // into note events (transposed, ranged) and hands the rest to the
    // top-level parts. True when the message was used.
    bool receiveMidi(const unsigned char* message, long length) noexcept;
    // receiveMidi when `bus` is the patch's MIDI bus, else false.
    bool receiveMidi(const unsigned char* message, long length, int bus) noexcept;
    using qkDSP::midi;
    // A message of the length its status gives (as receiveMidi).
    long midi(const unsigned char* message) override;
    long midi(const unsigned char* message, int bus, bool) override;
    // As receiveMidi with the message moved onto the patch's channel.
    bool midiToAnyChannel(const unsigned char* message, long length) noexcept;
    // Note messages to node `index` only; nothing out of range or on the "FX" bus.
    bool midiToOnePart(const unsigned char* message, long length, int index) noexcept;
    // Controller slot `slot` (0..131) moved to `value` (0..1): completes a
    // waiting MIDI learn, runs the slot's assignments, remembers the last
    // controller. True when the slot had assignments and parts are not sent every controller.
    bool handleCC(int slot, float value) noexcept;
    // Registered parameters 0 (bend ranges, in semitones of 24) and 1 (fine tune).
    bool handleRPN(int rpn, int value) noexcept;
    // Keyswitch note `note` (a velocity of 0 releases); false outside the
    // keyswitch range or for a slot with neither assignments nor name.
    bool handleKeyswitch(int note, int velocity) noexcept;
    bool triggerKeyswitch(int slot, int velocity) noexcept;
    // The pitch message (bend ranges, bend, fine pitch) to every top-level part.
    void sendZqPitch() noexcept;
    // The patch state record ('Zqps') to every part, its derived fields made first.
    void sendZqPatchState() noexcept;
    // Any thread: queues a message (status and up to two data bytes, or a
    // part index for a part's drum pad note) for the start of the next block.
    // False when the queue is full: the newest message is dropped and counted.
    bool queueAsyncMidi(const unsigned char* message, int length) noexcept;
    // The consumer's side: empties the queue and forgets what was sent.
    void resetAsyncMidi() noexcept;
    // Start of every block while something is pending: pitch, state, the
    // release of held notes after a channel change, then the queue.
    void sendAsyncMidi() noexcept;
    std::uint32_t asyncMidiDropped() const noexcept { return m_asyncMidi.dropped(); }
    float pitchBend() const noexcept { return m_pitchBend; }
    int rpnNumber() const noexcept { return m_rpn; }

    // Control thread: drum pad `pad` plays `note`; the pad's assignments go
    // and idle makes the new one. False (assignments gone) when `channel` is
    // not -1 and the patch listens on another channel than channel + 1.
    bool assignDrumPad(int channel, int pad, int note);
    // Plays the pad's assignments with `velocity`: queued, or at once on the
    // audio thread. A pad of note 0 (min 0) plays part `partIndex` only; one
    // whose max is 0 sends All Notes Off. False when the pad has none.
    bool triggerDrumPad(int pad, int velocity, int partIndex, bool queued) noexcept;
    // Control thread: the next controller learns parameter `paramIndex` of
    // node `index` (negative: the patch). `exclusive`: the learned assignment
    // replaces the slot's list; `removeOthers`: other controllers of the same
    // target go.
    void beginMidiLearn(int index, long paramIndex, bool exclusive, float min, float max, bool removeOthers);
    // Whether a learn waits; without `keep` a waiting learn is cancelled.
    bool midiLearnWaiting(bool keep);
    // The slot the last learn completed on plus one (0 none), until idle takes it.
    int completedLearnSlot() const noexcept { return m_learnedSlot.load(std::memory_order_acquire); }

    // --- patch XML -------------------------------------------------------------------------
    // Builds the patch from its document (or with `parametersOnly` sets the
    // parameters only); false, nothing changed, for an unreadable text, a
    // root other than "ZqPatch" or a second full read.
    bool setState(const char* text, long length, bool parametersOnly);
    // The document; the patch keeps the text until the next call.
    const char* getState(long& length);
    // The standalone document of part `index`; null out of range.
    std::unique_ptr<char[]> getPartState(int index, long& length, bool all);
    const std::string& getId() const { return m_id; }
    void setId(std::string id) { m_id = std::move(id); }

    // --- part editing (idle thread; the audio thread sees a new array at its next block) ---
    [[nodiscard]] bool insertPart(int index, const char* text, long length, bool assignmentsActive);
    [[nodiscard]] bool replacePart(int index, const char* text, long length, bool assignmentsActive, bool takeId);
    [[nodiscard]] bool deletePart(int index);
    void setPartName(int index, const char* name);
    [[nodiscard]] bool setPartState(int index, const char* text, long length, bool rename, bool takeId);
    [[nodiscard]] bool setPartParameters(int index, const char* text, long length, bool takeId);
    qkDSP* findPartByName(const char* name) const;
    // Corrects the children counts: a MIDI effect spans the rest of its
    // enclosing subtree, a container is cut back to it.
    static void verifyChildrenCount(ZqPartChainNode* nodes, int count);

    // The node id of part `index` ("id" in patch XML).
    std::string getPartId(int index) const;
    // All Sound Off messages the patch queued for its parts (muting), for tests and tools.
    int allSoundOffQueued() const { return m_allSoundOffQueued.load(std::memory_order_relaxed); }

private:
    class Hosts;
    void initControls();
    const char* controlData(long id, long& size);
    bool offerToParts(long id, const void* data, long size);
    // "FactoryPatch" in patch XML: the keyswitch start note from the
    // instance the patch belongs to (1 its KeyswitchStart, 2 its KeyswitchDrums).
    void takeFactoryKeyswitchStart(int which);
    const char* joinPartLists(long id, long& size);
    std::unique_ptr<ZqPartChain> createChain(const char* type);
    void syncDerived(int index) noexcept;
    bool readPatchDocument(const ZqXML& root, bool parametersOnly);
    ZqXML* writePartElement(ZqXML& parent, int index, bool asRoot, bool all);
    void faltrinFreeParam(int j, float value);
    // The base of a part edit: the pending array, taken so that the renderer
    // cannot install it meanwhile, else the current one.
    NodeArray* takeEditBase(std::unique_ptr<NodeArray>& taken);
    // The chain of base node `index` leaves the tree. A base the renderer has
    // frees it when retired; from a pending base it may still be in the array
    // the renderer plays, so it waits (in m_dropped) until the renderer has
    // installed the array published now.
    void dropChain(NodeArray& base, int index, bool baseWasPending);
    void sweepDropped();
    void rebuildFaltrinFreeTable();

    NodeArray* newest() const;
    ZqPartChain* chainAt(int index) const;
    void freeRetired();
    void applySendGain(float** buffers, int channels, long frames, long offset) noexcept;
    void fade(float** buffers, long frames, long& flags, long offset, ZqPartChain& chain, bool towardsBypass) noexcept;
    void renderPart(float** buffers, long frames, long& flags, long offset, ZqPartChain& chain) noexcept;
    // One block of at most the prepared maximum on buffers that keep the channel contract.
    void renderBlock(float** outputs, long frames, long& flags, long offset) noexcept;

    const ZqPartFactory& m_factory;
    ZqContent* const m_content;
    ZqVoiceManager* const m_voiceManager;
    ZqStreamManager* const m_streamManager;

    std::atomic<NodeArray*> m_pendingNodes { nullptr };
    std::atomic<NodeArray*> m_currentNodes { nullptr };
    std::atomic<NodeArray*> m_retiredNodes { nullptr };
    NodeArray* m_lastPublished = nullptr; // idle thread only
    std::uint64_t m_publications = 0; // idle thread only
    std::atomic<std::uint64_t> m_installedSerial { 0 };
    struct Dropped {
        std::unique_ptr<ZqPartChain> chain;
        std::uint64_t serial; // freed once an array of this serial or later is installed
    };
    std::vector<Dropped> m_dropped;

    ZqPartChain m_patchChain;
    struct HostsDeleter {
        void operator()(Hosts* hosts) const;
    };
    std::unique_ptr<Hosts, HostsDeleter> m_hosts;
    std::unique_ptr<ZqPatchAssignments> m_assignments;
    std::unique_ptr<ZqPatchParameters> m_controls;
    std::string m_id;
    std::unique_ptr<char[]> m_stateText;
    std::array<std::string, 9> m_blobs; // data parameters 101..111 other than the LFO shapes
    std::vector<std::pair<long, std::string>> m_partAnswers; // setPartAnswer's, by id
    std::vector<unsigned char> m_faltrinFreeTable;
    bool m_faltrinFree = false;
    std::atomic<int> m_allSoundOffQueued { 0 };
    std::array<float, 2> m_meterOutputs {};
    // What the MIDI path keeps and the numbered data ids answer.
    HeldNotes m_heldNotes;
    std::int32_t m_midiEventCount = 0;
    struct LastController {
        std::int32_t slot = -1;
        float value = 0.0f;
        std::int32_t count = 0;
    } m_lastController;
    // The rest of the MIDI state (zqpatchmidi.cpp).
    struct LearnRequest;
    void deliverNoteEvent(const unsigned char* event) noexcept;
    void forwardToParts(const unsigned char* message, int length) noexcept;
    void forwardToChildren(
        ZqPartChainNode* nodes, int count, int index, const unsigned char* message, int length) noexcept;
    void feedOwnInput(unsigned char status, unsigned char data1, unsigned char data2) noexcept;
    int handleController(const unsigned char* message) noexcept;
    bool runKeyswitch(int slot, int velocity) noexcept;
    void setBendRanges(int semitones) noexcept;
    unsigned char patchChannelNibble() const noexcept;
    void finishMidiLearn();
    void finishDrumPadLearn();
    void releaseMidiLearns() noexcept;
    ZqAsyncMidiRing m_asyncMidi;
    std::uint32_t m_pitchSent = 0;
    std::uint32_t m_stateSent = 0;
    int m_rpn = 0;
    int m_dataEntry = 0;
    float m_pitchBend = 0.0f;
    std::atomic<LearnRequest*> m_pendingLearn { nullptr };
    std::atomic<LearnRequest*> m_learned { nullptr };
    std::atomic<int> m_learnedSlot { 0 };
    std::atomic<int> m_pendingPad { 0 };
    std::array<std::int32_t, 2> m_voicesAnswer {};
    std::array<std::int32_t, 32> m_keyswitchStatus {};
    std::vector<unsigned char> m_lfoData[2];

    std::atomic<std::int32_t> m_routingMode { Instrument };
    std::atomic<float> m_sendGainTarget { 1.0f };
    float m_sendGainCurrent = 1.0f;
    std::atomic<bool> m_bypassAllFX { false };
    std::atomic<bool> m_silenced { false };
    bool m_bypassThisBlock = false;
    bool m_busesOpen = true; // rendering thread
    float m_rampStep = 32.0f / 44100.0f;

    bool m_soloedLastBlock = false;
    bool m_soloedThisBlock = false;
    std::atomic<bool> m_partFinishedFading { false };
    int m_activeParts = 0;
    std::atomic<int> m_reportedActiveParts { 0 };
    std::atomic<bool> m_lastBlockSilent { true };
    ZqSendAndOutput m_router;
    std::array<float, 3> m_meters {};
    // The channel contract towards the parts: the host's buffer count, the
    // prepared maximum block and the silent buffers that stand in for the
    // channels a host does not hand (kChannelBuffers x m_maxFrames, sized by reset).
    std::atomic<int> m_hostBuffers { kChannelBuffers };
    long m_maxFrames = 0;
    std::vector<float> m_scratch;

    ZqVoice* m_voices = nullptr;
    int m_numVoices = 0;
    int m_maxPolyphony = 32;
    int m_priority = 1;
    std::array<int, kMuteGroups> m_muteGroupLimits {};
};
