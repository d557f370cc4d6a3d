#pragma once
// The loop roll of a track deck, the node "Loop": eight held buttons
// "QuickLoop1".."QuickLoop8" (1/8 to 2 beats, labels in "QuickLoop%1Label").
// The most recently pressed button still held sounds: its divider (rolls in
// four beats, 0 for none) goes to the deck's loop-roll stage as a
// LoopRollEvents::DividerChange, one event per change of the sounding size.
// When the stage reports a running roll, audio from its start is prepared.
//
// Each button is a LoopRoll node of its own, without a name, so that its
// property lies directly under "Loop"; it hears its button and presses or
// releases its roll on the control.
//
// Threads: the buttons notify on the idle thread; setLoopRoll may be called
// from any thread (one lock guards the held list).

#include "state/property.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <array>
#include <mutex>
#include <vector>

class DeckTypeChecker;
class StateMap;
class TrackDeck;
namespace LoopRollEvents
{
class DividerChange;
}

class LoopRollControl;

// One roll button ("QuickLoop%1"): a press or release of it reaches the
// control's setLoopRoll with the button's divider, while the deck is a
// track deck. Holds the control only weakly.
class LoopRoll : public RefcountedStateNode
{
public:
    LoopRoll(LoopRollControl* owner, StateMap* map, int divider, unsigned int button,
        ulvo::refptr<DeckTypeChecker> deckType);
    LoopRoll(const LoopRoll&) = delete;
    LoopRoll& operator=(const LoopRoll&) = delete;

    void stateChanged(Property* property) override;

    int divider() const noexcept { return m_divider; }
    const ulvo::refptr<Property>& buttonProperty() const noexcept { return m_button; }

private:
    const ulvo::weakptr<LoopRollControl> m_owner;
    ulvo::refptr<Property> m_button;
    const ulvo::refptr<DeckTypeChecker> m_deckType;
    const int m_divider;
    // The held state as last seen (idle thread).
    bool m_seenHeld = false;
};

class LoopRollControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeName = "Loop";
    static constexpr int kRollPreBufferPurpose = 46;
    static constexpr unsigned int kRolls = 8;
    struct Roll {
        const char* label;
        int divider;
    };
    static constexpr std::array<Roll, kRolls> kRollTable { { { "1/8", 32 }, { "1/4T", 24 }, { "1/4", 16 },
        { "1/2T", 12 }, { "1/2", 8 }, { "1T", 6 }, { "1", 4 }, { "2", 2 } } };

    LoopRollControl(RefcountedStateNode* parent, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck);
    ~LoopRollControl() override;
    LoopRollControl(const LoopRollControl&) = delete;
    LoopRollControl& operator=(const LoopRollControl&) = delete;

    // Cleans the buttons first: they take their path from this node, so
    // they leave it while the parent is still there.
    void cleanForDestruction(bool recursive) override;

    // Presses (true) or releases (false) the roll of `divider`.
    void setLoopRoll(int divider, bool on);
    // Takes `divider` off the held list without sounding anything: a button
    // let go while the deck is not a track deck must not sound later.
    void forgetLoopRoll(int divider);
    // Sends a divider as it is (0 ends the roll).
    void setLoopRollDivider(int divider);
    // Idle thread: the buttons' editable flag. Held buttons stay held.
    void setActive(bool const& active);
    bool isActive() const noexcept { return m_active; }
    // Idle thread, from the event manager's idle delivery.
    void onDividerChangeEvent(LoopRollEvents::DividerChange* e);

    // The dividers held, most recent last (a copy).
    std::vector<int> heldDividers() const;
    // Button n's node is entry n-1.
    const std::vector<ulvo::refptr<LoopRoll>>& rollNodes() const noexcept { return m_rollNodes; }

private:
    void scheduleDivider(int divider);

    const unsigned int m_deckIndex;
    const ulvo::refptr<DeckTypeChecker> m_deckType;
    const ulvo::refptr<TrackDeck> m_deck;
    std::vector<ulvo::refptr<LoopRoll>> m_rollNodes;
    mutable std::mutex m_heldMutex;
    std::vector<int> m_held;
    bool m_active = false;
};
