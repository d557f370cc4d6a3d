#pragma once
// Beat-synchronous flash states of the decks and of the whole engine, which
// buttons and LEDs follow. Takes in each deck's tempo, play and analysed
// state and the master's tempo and phase from their properties, counts
// free-running beats as engine time advances (lock-free, on the thread that
// advances time) and writes "/Engine/Deck%1/Track/ButtonFlashState",
// "/Engine/Master/GlobalButtonFlashState" and "...Fast" on the idle thread
// when their values change.
//
// A deck is on during the first half of each of its beats (its real beat
// while playing, a count at its tempo otherwise); the engine is on during the
// second half of each global beat, or on odd master phases when one is set.
// A deck without an analysed track flashes with the engine.

#include "state/property.h"
#include "state/statemap.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class BeatFlashStates : public Property::Observer, public ulvo::refcounted
{
public:
    // Reads the state of one index (a deck, or the deck count for the whole
    // engine) for a control that shows it; owned by the flash states.
    class Proxy
    {
    public:
        Proxy(int index, BeatFlashStates* states);
        int index() const noexcept { return m_index; }
        // True once the flash states are gone.
        bool getState() const;

    private:
        const int m_index;
        const ulvo::weakptr<BeatFlashStates> m_states;
    };

    // Binds the deck and master properties of `map` (creating those not yet
    // registered) and gives the two global flash properties two-state states.
    BeatFlashStates(StateMap* map, unsigned decks);
    ~BeatFlashStates() override;

    unsigned deckCount() const noexcept { return m_deckCount; }

    // Thread that advances engine time: never allocates or locks.
    void advance(double seconds) noexcept;
    // Idle thread: writes the flash properties that differ from their values.
    void idle();
    // A deck's beat (its notification thread); a deck at or beyond the count is ignored.
    void onBeatChanged(unsigned deck, double beat) noexcept;

    // 0..N-1 a deck's own state, N the engine's, anything else the quarter-beat toggle.
    bool toggleState(int index) const noexcept;
    bool deckFlash(unsigned deck) const noexcept;
    bool globalFlash() const noexcept { return m_globalFlash.load(std::memory_order_relaxed); }
    bool globalFastFlash() const noexcept { return m_globalFastFlash.load(std::memory_order_relaxed); }

    // The proxy for a control's property path: the engine's for a path that
    // names no deck or a deck's sampler, else the given deck's (when it is
    // one) or the deck the path names.
    Proxy* proxyFor(const QString& path, int deck) const;

    void stateChanged(Property* property) override;

private:
    struct Deck {
        ulvo::refptr<Property> tempoProperty;
        ulvo::refptr<Property> playProperty;
        ulvo::refptr<Property> flashProperty;
        ulvo::refptr<Property> analysedProperty;
        std::atomic<double> tempo { 120.0 };
        std::atomic<bool> playing { false };
        std::atomic<bool> analysed { false };
        std::atomic<float> barPhase { 0.0f };
        std::atomic<float> beatCounter { 0.0f };
        std::atomic<bool> flash { false };
    };

    ulvo::refptr<Property> bind(StateMap* map, const QString& path);
    static void write(const ulvo::refptr<Property>& property, bool value);

    const unsigned m_deckCount;
    const std::unique_ptr<Deck[]> m_decks;
    ulvo::refptr<Property> m_masterTempoProperty;
    ulvo::refptr<Property> m_masterPhaseProperty;
    ulvo::refptr<Property> m_globalFlashProperty;
    ulvo::refptr<Property> m_globalFastFlashProperty;
    std::atomic<double> m_masterTempo { 0.0 };
    std::atomic<unsigned> m_masterPhase { 0 };
    std::atomic<float> m_globalBeatCounter { 0.0f };
    std::atomic<bool> m_globalFlash { false };
    std::atomic<bool> m_globalFastFlash { false };
    // One per deck, then the engine's.
    std::vector<std::unique_ptr<Proxy>> m_proxies;
};
