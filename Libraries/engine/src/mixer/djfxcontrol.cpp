#include "engine/mixer/djfxcontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDebug>

#include <cmath>
#include <string>
#include <thread>

using mixercontrols::translatorAs;

namespace
{

State percent(float initial)
{
    return NormalizedFloatTranslator::createInitialState(initial, initial, 0.0f, 100.0f, 0.0f, "%.0f %%", 0);
}

} // namespace

const std::vector<float>& DJFxControl::rateBeats()
{
    static const std::vector<float> beats { 0.015625f, 0.03125f, 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f,
        16.0f, 32.0f };
    return beats;
}

DJFxControl::DJFxControl(RefcountedStateNode* parent, StateMap* map, unsigned long index)
    : RefcountedStateNode(parent, "DJFx", map, false)
    , m_events(std::make_shared<EventManager>(ChannelDJFx::kEventQueueSize))
    , m_block(new ChannelDJFx(m_events))
{
    constexpr int Assignable = AssignableInput | AssignableOutput;
    // Mappings write these from their own threads; the handlers allocate,
    // lock and may log, so they run on the main thread.
    constexpr int Handled = Observe | Assignable | NotifyInIdle;
    const QStringList types = DJFxInterface::Adaptor::fxTypes();
    m_preselectIndex = registerProperty(
        "PreselectIndex", IntegerTranslator::createInitialState(0, 0, static_cast<int>(types.size()) - 1), Assignable);
    m_selectPressed = registerProperty(
        "SelectPressed", ActionTriggerTranslator::createInitialState(false, false, "", ""), Assignable);
    m_selectTouched = registerProperty(
        "SelectTouched", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), Assignable);
    m_knob2Target = registerProperty(
        "Knob2Target", TwoStateTranslator::createInitialState(true, true, "Rate", "Amount", false), Assignable);
    m_type = registerProperty("Type", StringListTranslator::createInitialState(0, 0, types, 0, false), Handled);
    send(EffectKind, std::make_unique<ChannelDJFxEvents::EffectChange>(DJFxInterface::Adaptor::None));
    m_amount = registerProperty("Amount", percent(kDefaultAmount), Handled);
    m_rate = registerProperty("Rate",
        StringListTranslator::createInitialStateCStr(kDefaultRateIndex, kDefaultRateIndex,
            { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32" }, 0, false),
        Handled);
    m_mix = registerProperty("Mix", percent(0.5f), Handled);
    // Stepping it up or down wraps round.
    m_active
        = registerProperty("Active", TwoStateTranslator::createInitialState(false, false, "Off", "On", true), Handled);
    if (map) {
        m_tempo = map->getProperty("/Engine/Deck" + std::to_string(index + 1) + "/CurrentMixerBPM");
        m_tempo->addObserver(this);
    }
    m_built = true;
}

DJFxControl::~DJFxControl()
{
    if (m_tempo)
        m_tempo->removeObserver(this);
}

void DJFxControl::stateChanged(Property* property)
{
    if (!property || !m_built)
        return;
    if (property == m_type.get())
        handleFxChange();
    else if (property == m_active.get())
        handleActiveChange();
    else if (property == m_amount.get())
        handleAmountChange();
    else if (property == m_tempo.get() && !onIdleThread())
        m_tempoChanged.store(true, std::memory_order_release); // taken up in idle()
    else if (property == m_rate.get() || property == m_tempo.get())
        handleRateChange();
    else if (property == m_mix.get())
        handleMixChange();
}

void DJFxControl::handleFxChange()
{
    ulvo::refptr<Translator> holder;
    const auto* list = translatorAs<StringListTranslator>(m_type.get(), holder);
    if (!list)
        return;
    const int type = list->currentIdx();
    if (!DJFxInterface::Adaptor::isFxType(type) || m_fxType.exchange(type) == type)
        return;
    send(EffectKind,
        std::make_unique<ChannelDJFxEvents::EffectChange>(static_cast<DJFxInterface::Adaptor::FxType>(type)));
    // A new effect starts switched off at its default amount and rate; each
    // of these comes back through the handlers like a user's change.
    ulvo::refptr<Translator> activeHolder;
    if (auto* active = translatorAs<TwoStateTranslator>(m_active.get(), activeHolder))
        active->toggle(false);
    ulvo::refptr<Translator> amountHolder;
    if (auto* amount = translatorAs<NormalizedFloatTranslator>(m_amount.get(), amountHolder))
        amount->setValue(kDefaultAmount);
    ulvo::refptr<Translator> rateHolder;
    if (auto* rate = translatorAs<StringListTranslator>(m_rate.get(), rateHolder))
        rate->setCurrentIdx(kDefaultRateIndex);
}

void DJFxControl::handleActiveChange()
{
    if (isActive())
        handleMixChange();
    else
        send(MixKind, std::make_unique<ChannelDJFxEvents::MixChange>(0.0f));
}

void DJFxControl::handleAmountChange()
{
    send(AmountKind, std::make_unique<ChannelDJFxEvents::AmountChange>(normalizedOf(m_amount, kDefaultAmount)));
}

void DJFxControl::handleRateChange()
{
    ulvo::refptr<Translator> rateHolder;
    const auto* rate = translatorAs<StringListTranslator>(m_rate.get(), rateHolder);
    ulvo::refptr<Translator> tempoHolder;
    const auto* tempo = translatorAs<NormalizedFloatTranslator>(m_tempo.get(), tempoHolder);
    if (!rate || !tempo)
        return;
    const std::vector<float>& beats = rateBeats();
    const int index = rate->currentIdx();
    const float bpm = tempo->unnormalized();
    // No tempo yet (or a broken one): the delay keeps its last timing.
    if (index < 0 || static_cast<size_t>(index) >= beats.size() || !std::isfinite(bpm) || bpm <= 0.0f)
        return;
    send(RateKind, std::make_unique<ChannelDJFxEvents::RateChange>(bpm, beats[static_cast<size_t>(index)]));
}

void DJFxControl::handleMixChange()
{
    if (isActive())
        send(MixKind, std::make_unique<ChannelDJFxEvents::MixChange>(normalizedOf(m_mix, 0.5f)));
}

bool DJFxControl::isActive() const
{
    ulvo::refptr<Translator> holder;
    const auto* active = translatorAs<TwoStateTranslator>(m_active.get(), holder);
    return active && active->state();
}

float DJFxControl::normalizedOf(const ulvo::refptr<Property>& property, float fallback) const
{
    ulvo::refptr<Translator> holder;
    const auto* value = translatorAs<NormalizedFloatTranslator>(property.get(), holder);
    return value ? value->value() : fallback;
}

bool DJFxControl::queueHasRoom() const
{
    return m_events->counts().live < static_cast<long>(m_events->capacity());
}

void DJFxControl::send(Kind kind, std::unique_ptr<Event> event)
{
    const std::lock_guard<std::mutex> lock(m_sendLock);
    flushLocked();
    bool waiting = false;
    for (const std::unique_ptr<Event>& pending : m_pending)
        waiting = waiting || pending != nullptr;
    if (!waiting && queueHasRoom()) {
        // Only this control fills the queue and only idle work empties it, so
        // the room just seen is still there: the send never waits.
        if (!m_events->scheduleEventForAudio(std::move(event)))
            qWarning() << "A DJ effect event was refused";
        return;
    }
    if (!m_fullReported) {
        qWarning() << "EventManager queue is full";
        m_fullReported = true;
    }
    m_pending[static_cast<size_t>(kind)] = std::move(event);
}

void DJFxControl::flushLocked()
{
    // The kinds go out in the order a type change sends them.
    for (std::unique_ptr<Event>& pending : m_pending) {
        if (!pending)
            continue;
        if (!queueHasRoom())
            return;
        if (!m_events->scheduleEventForAudio(std::move(pending)))
            qWarning() << "A DJ effect event was refused";
        pending.reset();
    }
    m_fullReported = false;
}

bool DJFxControl::onIdleThread() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return !map || map->idleThreadId() == std::thread::id() || map->isIdleThread();
}

void DJFxControl::idle()
{
    if (m_tempoChanged.exchange(false, std::memory_order_acq_rel))
        handleRateChange();
    const std::lock_guard<std::mutex> lock(m_sendLock);
    flushLocked();
}

int DJFxControl::pendingEvents() const
{
    const std::lock_guard<std::mutex> lock(m_sendLock);
    int count = 0;
    for (const std::unique_ptr<Event>& pending : m_pending)
        count += pending ? 1 : 0;
    return count;
}
