#pragma once
// Ring buffers of fixed-size state blocks that give parts undo and browsing
// over their editable state: a part copies its whole edit state into one
// block and hands it over after each change.
//
// StateHistory is undo and redo: changes of the same kind, or any change
// within two seconds of the last new entry (unless that entry was made with
// noMerge), merge into one undo step. StateBrowser is a simpler
// back-and-forward ring with an initial state.
//
// Both live on the control side (the editing thread); slots are allocated
// when first used.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class StateBrowser
{
public:
    StateBrowser(std::int64_t capacity, std::int64_t stateSize);

    // current := next := 0, back −1, forward 0; with a state it becomes the initial one.
    void init(const void* state);
    void newInitState(const void* state);
    // The first state added without an init is also the initial one.
    void addNewState(const void* state);
    [[nodiscard]] bool browseBack(void* out);
    [[nodiscard]] bool browseForward(void* out);
    [[nodiscard]] bool getInitialState(void* out) const;
    // The forward count when `forward`, else the back count.
    std::int64_t getBrowseDirections(bool forward) const noexcept { return forward ? m_forward : m_back; }
    void allocate(std::int64_t slot);
    // Calls `visit` with every state the browser still holds (the initial
    // one and each filled ring slot), in no particular order.
    void forEachState(const std::function<void(const void*)>& visit) const;

    std::int64_t capacity() const noexcept { return m_capacity; }
    std::int64_t stateSize() const noexcept { return m_stateSize; }

private:
    std::int64_t wrap(std::int64_t slot) const noexcept;

    const std::int64_t m_capacity;
    const std::int64_t m_stateSize;
    std::vector<std::unique_ptr<unsigned char[]>> m_slots;
    std::unique_ptr<unsigned char[]> m_initial;
    std::int64_t m_current = 0;
    std::int64_t m_next = 0;
    std::int64_t m_back = 0;
    std::int64_t m_forward = 0;
    bool m_initialised = false;
};

class StateHistory
{
public:
    // Seconds of the system clock; the history uses whole seconds.
    using Clock = std::function<double()>;

    StateHistory(int capacity, int stateSize);

    // Replaces the clock (tests step it by hand); an empty one restores the system clock.
    void setClock(Clock clock);

    // See the class comment; a null state is ignored.
    void addState(const void* state, int kind, int userValue, bool noMerge);
    void reset();
    int getNumStates() const noexcept { return m_count; }
    // The i-th newest state (0 the newest); false for i outside the count.
    [[nodiscard]] bool getState(void* out, int i) const;
    int getStateUser(int i) const noexcept;
    // Undo: one state older than the one shown.
    [[nodiscard]] bool getStateBackward(void* out);
    // Redo: one state newer than the one shown.
    [[nodiscard]] bool getStateForward(void* out);
    bool undoAvailable() const noexcept { return m_count >= m_undoDepth + 2; }
    bool redoAvailable() const noexcept { return m_undoDepth > 0; }
    // 32 bits at a time over the whole words of a state of 4 bytes or more, else bytewise.
    bool same(const void* a, const void* b) const noexcept;
    void allocate(int slot);

    int capacity() const noexcept { return m_capacity; }
    int stateSize() const noexcept { return m_stateSize; }

private:
    int wrap(int slot) const noexcept;
    unsigned char* newest() const noexcept;

    const int m_capacity;
    const int m_stateSize;
    std::vector<std::unique_ptr<unsigned char[]>> m_slots;
    std::unique_ptr<unsigned char[]> m_restored;
    bool m_restoredFlag = false;
    std::vector<int> m_userValues;
    int m_writeIndex = 0;
    int m_count = 0;
    int m_lastKind = -1;
    double m_lastTime = 0.0;
    int m_undoDepth = 0;
    Clock m_clock;
};
