#pragma once
// Assignments: a control source of a patch (a MIDI controller, a smart knob,
// a keyswitch note, a drum pad or an automation lane) driving one
// destination: a parameter of a part, of the patch itself, or a part's mute
// or solo. Each source owns a slot holding a list of assignments; when the
// source moves, every assignment of the slot turns the source value into a
// destination value (ZqAssignment::apply) and the patch sets it.
//
// Threads. Lists are built and changed on the idle thread and walked on
// whatever thread moves the source (the audio thread for MIDI). Links are
// atomic pointer stores of fully built assignments, and nothing taken out of
// a list is freed at once: it goes to a retired list that the idle thread
// frees only after the audio thread has finished a block since
// (ZqPatchAssignments::blockCompleted), so a walk in progress never touches
// freed memory.

#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZqPartChain;
struct ZqKnobPosition;

class ZqAssignment
{
public:
    enum Mode : std::int32_t {
        ModeNormal = 0,
        ModeSwitch = 1,
        ModeRelative = 2,
        ModeProportional = 3,
        ModeCurrent = 4,
        ModeTrigger = 5,
        ModeToggle = 6,
        ModeHeld = 7,
        ModeVelocity = 8,
        ModeGlide = 9,
        ModeDrumPad = 10,
    };
    // Destination ids of a part's mute and solo.
    static constexpr long kMute = qkFourCC("mute");
    static constexpr long kSolo = qkFourCC("solo");

    ZqAssignment() = default;
    // Destroys the rest of the list through next().
    virtual ~ZqAssignment();
    ZqAssignment(const ZqAssignment&) = delete;
    ZqAssignment& operator=(const ZqAssignment&) = delete;
    // Links `a` after the last assignment of this list.
    virtual void append(ZqAssignment* a);

    // The destination value for source value `x`, or -1 to leave the
    // destination alone. Audio thread safe.
    float apply(float x) noexcept;
    // (min + (max - min) x sourceValue) x 2 - 1.
    float relativeOffset() const noexcept;
    // An active assignment drops its source value to 0 and answers min; -1 otherwise.
    float keyswitchLostFocus() noexcept;

    // Each setter also clears isDefault; setPartChainPointer does not.
    void setParamIndex(long index);
    void setActive(bool active);
    void setMin(float min);
    void setMax(float max);
    void setMode(Mode mode);
    void setSourceValue(float value) { m_sourceValue.store(value, std::memory_order_relaxed); }
    void setPartChainPointer(ZqPartChain* chain) { m_chain.store(chain, std::memory_order_relaxed); }
    void setDefault(bool isDefault) { m_isDefault.store(isDefault, std::memory_order_relaxed); }

    ZqPartChain* getPartChainPointer() const { return m_chain.load(std::memory_order_relaxed); }
    long getParamIndex() const { return m_paramIndex.load(std::memory_order_relaxed); }
    bool getActive() const { return m_active.load(std::memory_order_relaxed); }
    float getMin() const { return m_min.load(std::memory_order_relaxed); }
    float getMax() const { return m_max.load(std::memory_order_relaxed); }
    Mode getMode() const { return m_mode.load(std::memory_order_relaxed); }
    float getSourceValue() const { return m_sourceValue.load(std::memory_order_relaxed); }
    bool isDefault() const { return m_isDefault.load(std::memory_order_relaxed); }
    bool isMuteOrSolo() const { return getParamIndex() == kMute || getParamIndex() == kSolo; }

    ZqAssignment* next() const { return m_next.load(std::memory_order_acquire); }
    void setNext(ZqAssignment* next) { m_next.store(next, std::memory_order_release); }
    ZqAssignment* nextRelative() const { return m_nextRelative.load(std::memory_order_acquire); }
    void setNextRelative(ZqAssignment* next) { m_nextRelative.store(next, std::memory_order_release); }

    // The XML name of a mode ("Switch" ...; null for ModeNormal and modes above 10).
    static const char* modeName(Mode mode);
    // The mode an XML "Mode" text names, told apart by its first characters
    // ('T' then 'r' Trigger, other 'T' Toggle ...); ModeNormal for anything else.
    static Mode modeFromText(const char* text);

private:
    std::atomic<ZqAssignment*> m_next { nullptr };
    std::atomic<ZqAssignment*> m_nextRelative { nullptr };
    std::atomic<bool> m_active { true };
    std::atomic<ZqPartChain*> m_chain { nullptr };
    std::atomic<long> m_paramIndex { 0 };
    std::atomic<float> m_min { 0.0f };
    std::atomic<float> m_max { 1.0f };
    std::atomic<float> m_sourceValue { 0.5f };
    std::atomic<Mode> m_mode { ModeNormal };
    std::atomic<bool> m_isDefault { false };
};

enum ZqAssignmentType : std::int32_t {
    AssignCC = 0,
    AssignEdit = 1,
    AssignKeyswitch = 2,
    AssignDrumPad = 3,
    AssignAutoLane = 4,
};

// What the assignments need of their patch.
class ZqAssignmentHost
{
public:
    virtual ~ZqAssignmentHost() = default;
    // The patch's own chain: the destination of patch parameters.
    virtual ZqPartChain* assignmentPatchChain() = 0;
    // The chain of node `partIndex` of the newest node array, or null.
    virtual ZqPartChain* assignmentPartChain(int partIndex) = 0;
    virtual int assignmentNumParts() const = 0;
    // Sets a destination: the patch's setParameter for its own chain, else
    // its setPartParameter (which adds the knob's relative offsets). Any thread.
    virtual void setAssignmentDestination(ZqPartChain* chain, long paramIndex, float value) noexcept = 0;
    // The descriptor and current value of a destination; by default asked of the chain's part.
    virtual const qkParameterInfo* assignmentParameterInfo(ZqPartChain* chain, long paramIndex);
    virtual float assignmentCurrentValue(ZqPartChain* chain, long paramIndex);
    // After a slot's list was handled: the patch tells its parent. Any thread.
    virtual void assignmentsHandled() noexcept { }
    // Observer notification `code` (133 + type) with the parameter index and a one-byte value.
    virtual void notifyAssignmentChange(ZqPartChain* chain, int code, long paramIndex, std::uint8_t value)
    {
        (void)chain;
        (void)code;
        (void)paramIndex;
        (void)value;
    }
    // The current keyswitch, -1 for none; clearing it sets CurrentKeyswitch to 0.
    virtual int currentKeyswitch() const { return -1; }
    virtual void clearCurrentKeyswitch() { }
    // The smart knobs' parameter types go back to percent.
    virtual void resetSmartKnobTypes() { }
    // A MIDI learn is waiting for a controller.
    virtual bool learnPending() const { return false; }
};

// The 198 source slots of a patch with their lists, the 170 source names, and
// the creating, deleting and changing of assignments.
class ZqPatchAssignments
{
public:
    static constexpr int kCCSlots = 132;
    static constexpr int kEditSlots = 6;
    static constexpr int kKeyswitchSlots = 32;
    static constexpr int kDrumPadSlots = 16;
    static constexpr int kAutoLaneSlots = 12;
    static constexpr int kNumSlots = kCCSlots + kEditSlots + kKeyswitchSlots + kDrumPadSlots + kAutoLaneSlots;
    static constexpr int kNumNames = kCCSlots + kEditSlots + kKeyswitchSlots;
    // The default controllers of the six smart knobs.
    static constexpr std::array<int, 6> kDefaultKnobCCs { 91, 93, 74, 71, 73, 72 };

    explicit ZqPatchAssignments(ZqAssignmentHost& host);
    ~ZqPatchAssignments();
    ZqPatchAssignments(const ZqPatchAssignments&) = delete;
    ZqPatchAssignments& operator=(const ZqPatchAssignments&) = delete;

    // The slots of `type` and their number (132, 6, 32, 16, 12); null (count
    // untouched) for other types.
    std::atomic<ZqAssignment*>* getAssignmentArray(int type, int* count = nullptr);
    static int slotCount(int type);
    ZqAssignment* getFirstAssignment(int type, int index) const;
    static ZqAssignment* getNextAssignment(const ZqAssignment* a) { return a ? a->next() : nullptr; }

    // An explicit assignment from source slot (type, index) to parameter
    // `paramIndex` of node `partIndex` (-1 the patch itself); `replaced`, when
    // given, is taken out of the slot and passes on its range and active flag.
    // Invalid types, slots and parts do nothing.
    void createAssignment(int type, int index, int partIndex, long paramIndex, ZqAssignment::Mode mode,
        ZqAssignment* replaced = nullptr, float min = 0.0f, float max = 1.0f);
    // Installs a fully built assignment (ownership passes): an empty slot or a
    // slot of default assignments takes it as its only one, otherwise it is
    // appended; a relative one joins its knob's list. False (and `a` deleted)
    // for an invalid slot.
    bool installAssignment(int type, int index, std::unique_ptr<ZqAssignment> a);
    void appendAssignment(std::atomic<ZqAssignment*>& slot, ZqAssignment* a);
    void deleteAssignment(int type, int index, ZqAssignment* a);
    void deleteRelativeAssignment(ZqAssignment* a);
    void createRelativeAssignment(ZqAssignment* a);
    void changeAssignmentType(int type, int index, ZqAssignment* a, ZqAssignment::Mode mode);
    // Every assignment aimed at node `partIndex` (before it is replaced or deleted).
    void deleteAssignments(int partIndex);
    // Removes every assignment aimed at `chain` without notifications.
    void deleteAssignmentsOf(const ZqPartChain* chain);
    // The slot of default assignments is destroyed and emptied (a named source read from XML).
    void dropDefaultList(int type, int index);
    bool ccIsAssigned(int slot) const;

    // The index of the first parameter of `part` named exactly `name`; else
    // 'mute' for "Mute", 'solo' for "Solo", else -1.
    static long findParamByName(qkDSP* part, const char* name);

    const char* getAssignmentSourceName(int type, int index) const;
    void setAssignmentSourceName(int type, int index, const char* name);
    // Any thread: whether keyswitch slot `index` has a name that is not empty.
    bool keyswitchNamed(int index) const
    {
        return index >= 0 && index < kKeyswitchSlots
            && (m_namedKeyswitches.load(std::memory_order_acquire) >> index & 1u) != 0;
    }
    // The stored name (empty ones included), for writing; null when none.
    const std::string* storedSourceName(int type, int index) const;

    // Any thread that drives sources: every assignment of `list` in order.
    void handleAssignments(ZqAssignment* list, float value) noexcept;
    void handleSlot(int type, int index, float value) noexcept;
    void setAutoLaneValue(int lane, float value) noexcept;
    void enableAutoLane(int lane, bool on);
    // A listener told of every auto-lane value before the slot runs (a tool
    // that records what a part drives). Set while nothing renders; the
    // listener runs on the thread that drives the lane and must not block.
    using AutoLaneTap = void (*)(void* context, int lane, float value) noexcept;
    void setAutoLaneTap(AutoLaneTap tap, void* context) noexcept
    {
        m_autoLaneTap = tap;
        m_autoLaneTapContext = context;
    }
    // The defaults of a new patch: CC 5 glide time, 7 level, 10 pan, 65 glide
    // mode (switch) and the six knob CCs to the smart knobs.
    void setDefaultAssignments(const std::array<int, 6>& knobCCs = kDefaultKnobCCs);
    // The default lists made again for other smart-knob controllers: lists
    // still default go, and only slots left empty take the new defaults
    // (explicit assignments stay as they are).
    void resetDefaultAssignments(const std::array<int, 6>& knobCCs);

    // The knob position `paramIndex` of `chain` addresses ('mute' and 'solo'
    // the two after the parameters); null when there is none.
    static ZqKnobPosition* knobOf(const ZqPartChain& chain, long paramIndex);
    // Sets the knob position and answers what the destination receives: the
    // position plus the relative offsets of the knob's list, clamped to 0..1
    // when `clamp`. Without a knob the value is answered unchanged. Any thread.
    static float setKnobPosition(ZqPartChain& chain, long paramIndex, float value, bool clamp) noexcept;
    // Whether the knob of (chain, paramIndex) has relative assignments.
    static bool hasRelativeAssignments(const ZqPartChain& chain, long paramIndex);

    // Audio thread, at the end of every block: what was retired before may be
    // freed. The fence pairs with retire's: either the next block's walks see
    // an unlink, or the retire sees this block counted (never neither).
    void blockCompleted() noexcept
    {
        m_generation.fetch_add(1, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    // Idle thread: frees what was retired before the last completed block.
    // Answers how many assignments it freed.
    int freeRetired();
    int retiredCount() const { return static_cast<int>(m_retired.size()); }

private:
    struct Retired {
        std::unique_ptr<ZqAssignment> list;
        std::uint64_t generation;
    };

    static int slotBase(int type);
    static bool validSlot(int type, int index);
    std::atomic<ZqAssignment*>* slotOf(int type, int index);
    const std::atomic<ZqAssignment*>* slotOf(int type, int index) const;
    static int nameIndex(int type, int index);
    void retire(ZqAssignment* list);
    void linkRelative(ZqAssignment* a);
    bool unlinkRelative(ZqAssignment* a);
    void reapplyKnob(ZqAssignment* a);
    bool unlinkFromSlot(std::atomic<ZqAssignment*>& slot, ZqAssignment* a);
    bool hasName(int type, int index) const;
    void checkCurrentKeyswitch();
    int stepsOf(ZqPartChain* chain, long paramIndex) const;
    bool isPatchChain(const ZqPartChain* chain) { return chain == m_host.assignmentPatchChain(); }

    ZqAssignmentHost& m_host;
    std::array<std::atomic<ZqAssignment*>, kNumSlots> m_slots {};
    std::array<std::optional<std::string>, kNumNames> m_names {};
    std::atomic<std::uint32_t> m_namedKeyswitches { 0 };
    std::vector<Retired> m_retired;
    std::atomic<std::uint64_t> m_generation { 0 };
    AutoLaneTap m_autoLaneTap = nullptr;
    void* m_autoLaneTapContext = nullptr;
};
