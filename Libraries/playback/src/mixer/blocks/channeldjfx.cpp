#include "playback/mixer/blocks/channeldjfx.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace DJFxInterface
{

namespace
{

void processEmpty(Kernels&, float** in, float** out, unsigned long frames)
{
    // Nothing to add; a slot that is not in place still passes the signal on.
    if (in == out)
        return;
    for (int c = 0; c < 2; ++c) {
        if (in[c] != out[c])
            std::copy(in[c], in[c] + frames, out[c]);
    }
}
void doNothing(Kernels&, float) { }
void doNothing(Kernels&, float, float) { }

void delayProcess(Kernels& k, float** in, float** out, unsigned long frames)
{
    k.delay.process(in, out, frames);
}
void delayReset(Kernels& k, float rate)
{
    k.delay.reset(rate);
}
void delaySetRate(Kernels& k, float tempo, float beats)
{
    k.delay.setTempo(tempo, beats);
}
void delaySetMix(Kernels& k, float mix)
{
    k.delay.setMix(mix);
}

void reverbProcess(Kernels& k, float** in, float** out, unsigned long frames)
{
    k.reverb.process(in, out, frames);
}
void reverbReset(Kernels& k, float rate)
{
    k.reverb.reset(rate);
}
void reverbSetAmount(Kernels& k, float x)
{
    k.reverb.setDecay(x);
}
void reverbSetMix(Kernels& k, float mix)
{
    k.reverb.setMix(mix);
}

const std::array<Slot::Entry, Adaptor::kTypes> kConnections = { {
    { processEmpty, doNothing, doNothing, doNothing, doNothing },
    { delayProcess, delayReset, doNothing, delaySetRate, delaySetMix },
    { reverbProcess, reverbReset, reverbSetAmount, doNothing, reverbSetMix },
} };

} // namespace

const Slot::Entry& Slot::entry() const noexcept
{
    return Adaptor::entryFor(type());
}

QStringList Adaptor::fxTypes()
{
    return { QStringLiteral("None"), QStringLiteral("Delay"), QStringLiteral("Reverb") };
}

bool Adaptor::connect(int type, Slot& slot) noexcept
{
    if (!isFxType(type))
        return false;
    slot.m_type.store(type, std::memory_order_release);
    return true;
}

const Slot::Entry& Adaptor::entryFor(int type) noexcept
{
    return kConnections[static_cast<std::size_t>(isFxType(type) ? type : None)];
}

} // namespace DJFxInterface

ChannelDJFx::ChannelDJFx(std::shared_ptr<EventManager> events)
    : m_kernels(std::make_unique<DJFxInterface::Kernels>())
    , m_slot(*m_kernels)
    , m_events(events ? std::move(events) : std::make_shared<EventManager>(kEventQueueSize))
{
    (void)DJFxInterface::Adaptor::connect(DJFxInterface::Adaptor::None, m_slot);
    m_events->subscribe(this, &ChannelDJFx::onFxChange, EventManager::Side::Audio);
    m_events->subscribe(this, &ChannelDJFx::onAmountChange, EventManager::Side::Audio);
    m_events->subscribe(this, &ChannelDJFx::onRateChange, EventManager::Side::Audio);
    m_events->subscribe(this, &ChannelDJFx::onMixChange, EventManager::Side::Audio);
}

ChannelDJFx::~ChannelDJFx()
{
    m_events->unsubscribe(this, &ChannelDJFx::onFxChange, EventManager::Side::Audio);
    m_events->unsubscribe(this, &ChannelDJFx::onAmountChange, EventManager::Side::Audio);
    m_events->unsubscribe(this, &ChannelDJFx::onRateChange, EventManager::Side::Audio);
    m_events->unsubscribe(this, &ChannelDJFx::onMixChange, EventManager::Side::Audio);
}

void ChannelDJFx::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long offset) noexcept
{
    m_events->processAudioEvents();
    if (!in || !out || numIn < 2 || numOut < 2 || frames == 0)
        return;
    float* from[2] = { in[0] + offset, in[1] + offset };
    float* to[2] = { out[0] + offset, out[1] + offset };
    m_slot.process(from, to, frames);
}

void ChannelDJFx::idle()
{
    m_events->idle();
}

bool ChannelDJFx::reset(qkStreamInfo* info)
{
    const bool ok = Dsp::reset(info);
    if (info && info->getSampleRate() > 0.0f) {
        m_kernels->delay.reset(info->getSampleRate());
        m_kernels->reverb.reset(info->getSampleRate());
    }
    return ok;
}

void ChannelDJFx::onFxChange(ChannelDJFxEvents::EffectChange* e)
{
    (void)DJFxInterface::Adaptor::connect(e->value, m_slot);
}

void ChannelDJFx::onAmountChange(ChannelDJFxEvents::AmountChange* e)
{
    if (std::isfinite(e->value))
        m_slot.amount(e->value);
}

void ChannelDJFx::onRateChange(ChannelDJFxEvents::RateChange* e)
{
    if (std::isfinite(e->tempo) && std::isfinite(e->beats) && e->tempo > 0.0f && e->beats > 0.0f)
        m_slot.rate(e->tempo, e->beats);
}

void ChannelDJFx::onMixChange(ChannelDJFxEvents::MixChange* e)
{
    if (std::isfinite(e->value))
        m_slot.mix(e->value);
}
