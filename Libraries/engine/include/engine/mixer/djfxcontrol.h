#pragma once
// A mixer channel's DJ effect, the node "DJFx": the effect "Type" ("None",
// "Delay", "Reverb"), "Active", "Mix", "Amount" and the delay "Rate" in beats
// at the deck's tempo ("/Engine/Deck<n>/CurrentMixerBPM"), with the state the
// mappings use to choose and select a type. Every change reaches the block as
// an event through the block's event manager; the control never waits for
// room in its queue: while the queue is full the latest event of each kind
// waits here and goes out on the next idle tick. The handlers run on the main
// thread: the properties notify in idle, and a tempo changed on another
// thread is taken up by idle().

#include "playback/mixer/blocks/channeldjfx.h"

#include "state/statenode.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class DJFxControl : public RefcountedStateNode
{
public:
    static constexpr int kDefaultRateIndex = 6; // "1"
    static constexpr float kDefaultAmount = 0.5f;

    // The node "DJFx" under `parent` for the channel of `index` (0-based);
    // the caller adds it to its children.
    DJFxControl(RefcountedStateNode* parent, StateMap* map, unsigned long index);
    ~DJFxControl() override;

    ChannelDJFx* getDJFx() const { return m_block.get(); }
    // The rate texts' lengths in beats, "1/64" to "32".
    static const std::vector<float>& rateBeats();

    // Main thread, after the block's own idle work: sends what waited for room.
    void idle();
    // Events waiting for room in the queue (at most one per kind).
    int pendingEvents() const;

    void stateChanged(Property* property) override;

private:
    enum Kind { EffectKind = 0, MixKind = 1, AmountKind = 2, RateKind = 3, Kinds = 4 };

    void handleFxChange();
    void handleActiveChange();
    void handleAmountChange();
    void handleRateChange();
    void handleMixChange();
    void send(Kind kind, std::unique_ptr<Event> event);
    void flushLocked();
    bool queueHasRoom() const;
    float normalizedOf(const ulvo::refptr<Property>& property, float fallback) const;
    bool isActive() const;
    bool onIdleThread() const;

    const std::shared_ptr<EventManager> m_events;
    const ulvo::refptr<ChannelDJFx> m_block;
    ulvo::refptr<Property> m_preselectIndex;
    ulvo::refptr<Property> m_selectPressed;
    ulvo::refptr<Property> m_selectTouched;
    ulvo::refptr<Property> m_knob2Target;
    ulvo::refptr<Property> m_active;
    ulvo::refptr<Property> m_type;
    std::atomic<int> m_fxType { DJFxInterface::Adaptor::None };
    ulvo::refptr<Property> m_amount;
    ulvo::refptr<Property> m_rate;
    ulvo::refptr<Property> m_mix;
    ulvo::refptr<Property> m_tempo;

    std::atomic<bool> m_tempoChanged { false };
    bool m_built = false; // nothing but "None" is sent while registering
    mutable std::mutex m_sendLock;
    std::array<std::unique_ptr<Event>, Kinds> m_pending; // latest of each kind
    bool m_fullReported = false;
};
