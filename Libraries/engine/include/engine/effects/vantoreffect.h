#pragma once
// A deck effect held by an effect bank slot, in two halves:
//
// - VantorEffect, the control side: a state node that publishes "Active" and
//   the effect's parameters under its path and sends every parameter change
//   to the algorithm of each deck;
// - VantorEffectDsp, the sound side: one block per deck that owns one
//   algorithm (a ZqEffect) and renders it in that deck's channel.
//
// Every effect's init() builds itself in the same order: one algorithm and
// block per deck, the bridge pointed at the last algorithm, the effect's
// sync index and fixed values, its wrapped parameters, then every property
// re-announced to the node ("Active" Off deactivates every block).
//
// Threads. The node is built and changed on the control side (the main
// thread, or whichever thread changes a property); the algorithms keep their
// values atomically, so the rendering thread reads them without a lock.

#include "playback/dsp/dsp.h"

#include "state/bindings/zqparamwrapper.h"
#include "state/statenode.h"

#include "soundengine/framework/zqeffect.h"

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class VantorEffectDsp : public ulvo::Dsp
{
public:
    // Takes ownership of `algo`; a null algorithm is refused by checkForValidDsp.
    explicit VantorEffectDsp(std::unique_ptr<ZqEffect> algo);
    ~VantorEffectDsp() override;

    // Runs the algorithm's resetDezip and resetState first when the block was
    // deactivated since its last block. Before the block was reset to a
    // stream, and for a block larger than the stream's largest, it writes
    // zeros. A chain of fewer than two inputs or outputs gets its inputs
    // copied to the outputs that exist (zeros where no input is).
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override;
    void resync(long flags, double tempo) override;
    bool reset(qkStreamInfo* info) override;
    // Control side, before reset(info) for a new rate: the algorithm sizes its
    // buffers for `info`'s rate.
    void prepare(const qkStreamInfo& info);
    void onDeActivation() override;
    // Throws std::runtime_error for a null algorithm.
    virtual void checkForValidDsp(qkDSP* dsp);

    ZqEffect* algo() const noexcept { return m_algo.get(); }
    bool resetPending() const noexcept { return m_resetPending.load(std::memory_order_acquire); }

private:
    static void passThrough(
        unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long offset) noexcept;

    const std::unique_ptr<ZqEffect> m_algo;
    std::atomic<bool> m_resetPending { false };
};

class VantorEffect : public RefcountedStateNode, public ZqParamWrapper
{
public:
    // The node `name` under `parent` (not added to its children); `type` is
    // returned by typeID(). The deck count comes from the configuration.
    VantorEffect(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);
    ~VantorEffect() override;

    // Builds the DSP side and the parameter properties (order above).
    virtual void init() = 0;
    // Points the bank slot's standard knobs and buttons at the effect's properties.
    virtual void setupStandardSmartControls() = 0;
    // A normalized rate (the bank's rate choice) for the sync parameter of a
    // synced effect; nothing for an unsynced one or without a sync parameter.
    virtual void setNormalizedRate(float rate);

    void idle() override;
    // Control side, on a rate change before the blocks are reset to `info`:
    // every deck's algorithm sizes its buffers for that rate.
    void prepare(const qkStreamInfo& info);
    // Sends `value` to every deck's algorithm whose value differs.
    void _setParameter(int index, float value) override;
    // The UTF-8 bytes of `data` to the bridged (last) algorithm only.
    void _setData(int id, const QString& data) override;
    void stateChanged(Property* property) override;

    QString typeID() const { return m_typeID; }
    // The block of deck `index`; null beyond the deck count.
    ulvo::Dsp* dsp(unsigned int index) const;
    VantorEffectDsp* effectDsp(unsigned int index) const;
    unsigned int numberOfDsps() const { return static_cast<unsigned int>(m_dsps.size()); }
    int deckCount() const { return m_deckCount; }
    bool isSynced() const { return m_synced; }
    int syncParameterIndex() const { return m_syncParameterIndex; }
    ulvo::refptr<Property> activeProperty() const { return m_active; }

    // Activates or deactivates every block (the property stays as it is).
    void setActive(bool active);
    // Sets the text of the smart control `control` of the bank slot (the
    // parent node's "Parameters/<control>/ParameterID") to `parameter`;
    // false when the slot has no such control.
    bool setupStandardParameterRouting(const std::string& control, const std::string& parameter);
    void setSyncParameterIndex(int index) { m_syncParameterIndex = index; }

protected:
    // Step 1 of init(): one block per deck around the algorithm `make`
    // builds; `make` is handed the deck index when it takes one.
    template <class Make> void createDsps(Make&& make)
    {
        for (int deck = 0; deck < m_deckCount; ++deck) {
            if constexpr (std::is_invocable_v<Make&, int>)
                appendDsp(make(deck));
            else
                appendDsp(make());
        }
    }
    void appendDsp(std::unique_ptr<ZqEffect> algo);
    // The algorithm of deck `index` as the type createDsps made it; null
    // beyond the deck count.
    template <class Algo> Algo* algoOf(unsigned int index) const
    {
        VantorEffectDsp* block = effectDsp(index);
        return block ? static_cast<Algo*>(block->algo()) : nullptr;
    }
    // Step 2: the bridge follows the last deck's algorithm (none without decks).
    void bridgeLastAlgo();

private:
    std::vector<ulvo::refptr<VantorEffectDsp>> m_dsps;
    const QString m_typeID;
    ulvo::refptr<Property> m_active;
    int m_syncParameterIndex = -1;
    const bool m_synced;
    const int m_deckCount;
};

// The factory entries of an effect that comes plain and tempo-synced: both
// build `Effect`, told which it is.
template <class Effect> struct PlainAndSyncedFactory {
    static ulvo::refptr<VantorEffect> create(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
    {
        return ulvo::refptr<VantorEffect>(new Effect(parent, name, map, type, false));
    }
    static ulvo::refptr<VantorEffect> createSynced(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
    {
        return ulvo::refptr<VantorEffect>(new Effect(parent, name, map, type, true));
    }
};
