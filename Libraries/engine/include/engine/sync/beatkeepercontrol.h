#pragma once
// The engine's beat keeper: a block step right after the sync update and an
// idle step per idle cycle. The beat it keeps joins it with sync.

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DeckControl;
class StateMap;
class SyncControl;
namespace ulvo
{
class INode;
}

class BeatKeeperControl : public ulvo::refcounted
{
public:
    BeatKeeperControl(ulvo::INode* parent, StateMap* map, std::vector<ulvo::refptr<DeckControl>> decks,
        ulvo::refptr<SyncControl> sync);
    ~BeatKeeperControl() override;

    // Audio thread, once per block.
    void audio() noexcept;
    // Idle thread.
    void idle();
    std::uint64_t blockSteps() const noexcept { return m_blockSteps.load(std::memory_order_relaxed); }

private:
    const std::vector<ulvo::refptr<DeckControl>> m_decks;
    const ulvo::refptr<SyncControl> m_sync;
    std::atomic<std::uint64_t> m_blockSteps { 0 };
};
