#pragma once
// The DJ effect of a mixer channel: none, a tempo delay or a gated reverb.
// Its control posts the effect type, amount, rate and mix as events through
// an event manager of its own (a queue of kEventQueueSize), shared with the
// block, which applies them at the start of its next audio block. Both
// effects live as long as the block and keep their state and last
// parameters while the other is selected.

#include "playback/deck/events/event.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/djfx/delayreverb.h"
#include "playback/dsp/dsp.h"

#include <QStringList>

#include <atomic>
#include <memory>

namespace DJFxInterface
{

// The two effects a channel holds.
struct Kernels {
    djfx::Delay delay;
    djfx::ReverbinGate reverb;
};

// The binding of the block to the selected effect: which one is published as
// one atomic value, and every call goes through the table entry of that type,
// so a switch takes effect whole at a block boundary.
class Slot
{
public:
    using Process = void (*)(Kernels&, float** in, float** out, unsigned long frames);
    using Reset = void (*)(Kernels&, float sampleRate);
    using Amount = void (*)(Kernels&, float);
    using Rate = void (*)(Kernels&, float tempo, float beats);
    using Mix = void (*)(Kernels&, float);
    struct Entry {
        Process process;
        Reset reset;
        Amount amount;
        Rate rate;
        Mix mix;
    };

    explicit Slot(Kernels& kernels) noexcept
        : m_kernels(kernels)
    {
    }

    void process(float** in, float** out, unsigned long frames) noexcept
    {
        entry().process(m_kernels, in, out, frames);
    }
    void reset(float sampleRate) noexcept { entry().reset(m_kernels, sampleRate); }
    void amount(float x) noexcept { entry().amount(m_kernels, x); }
    void rate(float tempo, float beats) noexcept { entry().rate(m_kernels, tempo, beats); }
    void mix(float x) noexcept { entry().mix(m_kernels, x); }
    int type() const noexcept { return m_type.load(std::memory_order_acquire); }

private:
    friend class Adaptor;
    const Entry& entry() const noexcept;

    Kernels& m_kernels;
    std::atomic<int> m_type { 0 };
};

class Adaptor
{
public:
    enum FxType : int { None = 0, Delay = 1, Reverb = 2 };
    static constexpr int kTypes = 3;

    // "None", "Delay", "Reverb".
    static QStringList fxTypes();
    static bool isFxType(int type) noexcept { return type >= None && type < kTypes; }
    // Binds the slot to the type's effect; a type outside 0..2 is refused.
    [[nodiscard]] static bool connect(int type, Slot& slot) noexcept;
    static const Slot::Entry& entryFor(int type) noexcept;
};

} // namespace DJFxInterface

namespace ChannelDJFxEvents
{
class EffectChange : public Event, public TemplateAspect<DJFxInterface::Adaptor::FxType>
{
public:
    explicit EffectChange(DJFxInterface::Adaptor::FxType type) { value = type; }
};
class AmountChange : public TemplateEvent<float>
{
public:
    using TemplateEvent<float>::TemplateEvent;
};
class RateChange : public Event
{
public:
    RateChange(float t, float b)
        : tempo(t)
        , beats(b)
    {
    }
    float tempo = 120.0f;
    float beats = 1.0f;
};
class MixChange : public TemplateEvent<float>
{
public:
    using TemplateEvent<float>::TemplateEvent;
};
} // namespace ChannelDJFxEvents

class ChannelDJFx : public ulvo::Dsp
{
public:
    static constexpr unsigned long kEventQueueSize = 128;

    explicit ChannelDJFx(std::shared_ptr<EventManager> events);
    ~ChannelDJFx() override;
    ChannelDJFx(const ChannelDJFx&) = delete;
    ChannelDJFx& operator=(const ChannelDJFx&) = delete;

    const std::shared_ptr<EventManager>& eventManager() const noexcept { return m_events; }
    int fxType() const noexcept { return m_slot.type(); }
    // The effects, for tests and tools (read them while no block renders).
    const DJFxInterface::Kernels& kernels() const noexcept { return *m_kernels; }

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override;
    void resync(long, double) override { }
    // With no effect selected; a skipped block still applies the queued events.
    bool isSilentOnSilence() const noexcept override { return m_slot.type() == DJFxInterface::Adaptor::None; }
    void silentStep(unsigned int) noexcept override { m_events->processAudioEvents(); }
    // Prepares both effects for the rate, whichever is selected.
    bool reset(qkStreamInfo* info) override;

private:
    void onFxChange(ChannelDJFxEvents::EffectChange* e);
    void onAmountChange(ChannelDJFxEvents::AmountChange* e);
    void onRateChange(ChannelDJFxEvents::RateChange* e);
    void onMixChange(ChannelDJFxEvents::MixChange* e);

    std::unique_ptr<DJFxInterface::Kernels> m_kernels;
    DJFxInterface::Slot m_slot;
    const std::shared_ptr<EventManager> m_events;
};
