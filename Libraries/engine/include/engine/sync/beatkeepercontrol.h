#pragma once
// The engine's beat keeper, the node "/Engine/BeatKeeper": where every deck
// and the sync master stand within a 4-beat bar ("/Engine/Deck%1/BeatNumber",
// "SyncBeatNumber") and whether each deck plays in step with the others
// ("/Engine/Deck%1/OnBeatWithOtherDecks").
//
// The audio half reads the beats once per block into preallocated atomics;
// the idle half turns them into bar positions and writes a property only
// when its value changes.

#include "state/statenode.h"
#include "ulvo/refcounted.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Property;
class StateMap;
class SyncControl;
class SyncDeck;
class SyncTrackDeck;
namespace ulvo
{
class INode;
}

class BeatKeeperControl : public RefcountedStateNode
{
public:
    // Track deck, clip deck and drum deck rows.
    static constexpr unsigned kDeckTypes = 3;

    // The caller adds it to `parent`'s children.
    BeatKeeperControl(
        ulvo::INode* parent, StateMap* map, std::vector<ulvo::refptr<SyncDeck>> decks, ulvo::refptr<SyncControl> sync);
    ~BeatKeeperControl() override;

    // Audio thread, once per block after the sync update.
    void audio() noexcept;
    // Idle thread.
    void idle();
    std::uint64_t blockSteps() const noexcept { return m_blockSteps.load(std::memory_order_relaxed); }

    // floor(beat) modulo 4, negative beats wrapping (-1 gives 3, -4 gives 0).
    static int barLimitedBeat(double beat) noexcept;
    // The deck's beat as shown beside the sync beat: its own beat when the
    // sync beat's fraction leads by more than the correction distance,
    // otherwise its whole beats with the sync beat's fraction.
    static double deckBeatCandidate(double deckBeat, double syncBeat) noexcept;

private:
    void updateAllDeckBeats() noexcept;
    void updateBeatsProperties();
    void updateSyncBeatProperty();
    void updateOnBeatWithOtherDecks();
    bool anyNetworkMaster() const;
    std::size_t slot(unsigned type, std::size_t deck) const noexcept { return type * m_deckCount + deck; }

    const std::vector<ulvo::refptr<SyncDeck>> m_decks;
    const ulvo::refptr<SyncControl> m_sync;
    const std::size_t m_deckCount;
    const bool m_padDecks;
    // Kept so the audio half can read them without taking references.
    std::vector<ulvo::refptr<SyncTrackDeck>> m_trackDecks;
    std::vector<ulvo::refptr<Property>> m_pBeatNumber;
    std::vector<ulvo::refptr<Property>> m_pOnBeat;
    ulvo::refptr<Property> m_pSyncBeatNumber;
    // Audio thread writes, idle thread reads.
    const std::unique_ptr<std::atomic<double>[]> m_deckBeats;
    std::atomic<double> m_syncBeat { 0.0 };
    // Idle thread only.
    std::vector<double> m_writtenBeats;
    std::vector<bool> m_onBeatFlags;
    double m_lastSyncBeat = 0.0;
    std::atomic<std::uint64_t> m_blockSteps { 0 };
};
