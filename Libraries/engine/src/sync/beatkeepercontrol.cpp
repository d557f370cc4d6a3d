#include "engine/sync/beatkeepercontrol.h"

#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"
#include "engine/sync/synccontrol.h"

#include <utility>

BeatKeeperControl::BeatKeeperControl(
    ulvo::INode*, StateMap*, std::vector<ulvo::refptr<DeckControl>> decks, ulvo::refptr<SyncControl> sync)
    : m_decks(std::move(decks))
    , m_sync(std::move(sync))
{
}

BeatKeeperControl::~BeatKeeperControl() = default;

void BeatKeeperControl::audio() noexcept
{
    m_blockSteps.fetch_add(1, std::memory_order_relaxed);
}

void BeatKeeperControl::idle() { }
