#pragma once
// The sync root: built by the engine with the decks and their audible-time
// calculators, then handed the sync updater, the time service and the mixer
// control. It owns the global sync control, whose global clock the engine
// advances once per block. The sync modes of the decks join it later.

#include "engine/sync/globalsynccontrol.h"

#include "ulvo/refcounted.h"

#include <memory>
#include <vector>

class DeckAudibleTimeCalculator;
class DeckControl;
class MixerControl;
class StateMap;
class VantorTimer;
namespace ulvo
{
class INode;
class SyncUpdater;
} // namespace ulvo
namespace ulvoNetworkExchange
{
class AbstractNetwork;
}
namespace NetworkService
{
class NetworkTimeController;
}

class SyncControl : public ulvo::refcounted
{
public:
    SyncControl(ulvo::INode* parent, StateMap* map, std::vector<ulvo::refptr<DeckControl>> decks,
        std::vector<ulvo::refptr<DeckAudibleTimeCalculator>> calculators);
    ~SyncControl() override;

    // Main thread, once after construction.
    void initialize(ulvo::refptr<ulvo::SyncUpdater> updater, VantorTimer* timer, ulvo::refptr<MixerControl> mixer);
    bool isInitialized() const noexcept { return m_updater != nullptr; }
    // Main thread; both may be null (no network).
    void setupNetworkSyncControl(
        ulvoNetworkExchange::AbstractNetwork* network, NetworkService::NetworkTimeController* timeController);
    // Idle thread, once per idle cycle.
    void idle();
    // Main thread, when the client quits, after every deck prepared its exit.
    void onQuit();
    bool hasQuit() const noexcept { return m_quit; }

    GlobalSyncControl* globalSyncControl() const noexcept { return m_global.get(); }
    const std::vector<ulvo::refptr<DeckAudibleTimeCalculator>>& calculators() const { return m_calculators; }

private:
    const std::vector<ulvo::refptr<DeckControl>> m_decks;
    const std::vector<ulvo::refptr<DeckAudibleTimeCalculator>> m_calculators;
    const std::unique_ptr<GlobalSyncControl> m_global;
    ulvo::refptr<ulvo::SyncUpdater> m_updater;
    ulvo::refptr<MixerControl> m_mixer;
    VantorTimer* m_timer = nullptr;
    bool m_quit = false;
};
