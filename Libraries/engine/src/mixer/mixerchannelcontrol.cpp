#include "engine/mixer/mixerchannelcontrol.h"

#include "chainslots.h"
#include "controltranslators.h"

#include "engine/mixer/channellayout.h"
#include "engine/mixer/crossfadesendercontrol.h"
#include "engine/mixer/djfxcontrol.h"
#include "engine/mixer/dualfiltercontrol.h"
#include "engine/mixer/equalizercontrol.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxbankswitcher.h"
#include "engine/mixer/metercontrol.h"
#include "engine/mixer/trimcontrol.h"
#include "engine/mixer/volumecontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "playback/mixer/blocks/channelcrossfadesender.h"
#include "playback/mixer/blocks/channeldjfx.h"
#include "playback/mixer/blocks/channeldualfilter.h"
#include "playback/mixer/blocks/channelequalizer.h"
#include "playback/mixer/blocks/channelfxbank.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelvolume.h"
#include "playback/mixer/crossfader.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using mixercontrols::translatorAs;

namespace
{

constexpr const char* kCrossfaderPflPath = "/Engine/Mixer/Crossfader/PFL";
constexpr const char* kAutoPflPath = "/Engine/Mixer/AutoPFLDeckIndex";
constexpr const char* kFxRoutingPath = "/Engine/Mixer/FxRouting";

bool isDspType(int type)
{
    return type >= MixerChannelControl::Track && type <= MixerChannelControl::ZIR;
}

} // namespace

// Sees every new state of "DSPType" on the thread that writes it and keeps
// the index of the latest one a handled change type wrote; lets all through.
class MixerChannelControl::DspTypeRequests : public Property::Filter
{
public:
    static constexpr int kNone = -1;

    bool checkStateOperation(StateChannel::MessageType type, const State& state) override
    {
        // A modification is judged again as the whole state it makes.
        StringListData list;
        if (type == StateChannel::Replace && StringListData::read(state, list)
            && list.lastChangeType <= mixercontrols::kHighestHandledChangeType)
            m_requested.store(list.currentIndex, std::memory_order_release);
        return true;
    }
    // The index asked for since the last call, or kNone.
    int take() noexcept { return m_requested.exchange(kNone, std::memory_order_acq_rel); }

private:
    std::atomic<int> m_requested { kNone };
};

MixerChannelControl::MixerChannelControl(
    ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, MixerChannel* channel, int index)
    : RefcountedStateNode(parent, "Channel" + std::to_string(index + 1), map, false)
    , m_index(index)
    , m_channel(channel)
{
    const auto off = [] { return TwoStateTranslator::createInitialState(false, false, "Off", "On", false); };
    m_line = registerProperty("Line", off(), Observe | Force | Listed);
    m_pfl = registerProperty("PFL", off(), Observe | Force | Listed);
    // Switching the source changes the chain, a main-thread operation, and
    // mappings write it from their own threads.
    const bool locked = map && Configuration::isDeckTypeLocked(map);
    m_dspTypeProperty = registerProperty("DSPType",
        StringListTranslator::createInitialStateCStr(Track, Track, { "Track", "DivirOdodaz", "ZIR" }, 0, false),
        Observe | Listed | AssignableInput | AssignableOutput | NotifyInIdle | (locked ? Force : 0));
    m_dspTypeRequests = ulvo::refptr<DspTypeRequests>(new DspTypeRequests);
    m_dspTypeProperty->addFilter(m_dspTypeRequests.get());
    if (map) {
        m_crossfaderPfl = map->getProperty(kCrossfaderPflPath);
        m_autoPfl = map->getProperty(kAutoPflPath);
        m_fxRouting = map->getProperty(kFxRoutingPath);
        for (const ulvo::refptr<Property>& watched : { m_crossfaderPfl, m_autoPfl, m_fxRouting })
            watched->addObserver(this);
    }
    setupAudio(preferences);
}

MixerChannelControl::~MixerChannelControl()
{
    for (const ulvo::refptr<Property>& watched : { m_crossfaderPfl, m_autoPfl, m_fxRouting, m_sendLeft, m_sendRight }) {
        if (watched)
            watched->removeObserver(this);
    }
    if (m_dspTypeRequests)
        m_dspTypeRequests->unregister();
    m_sources.clear();
    const std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    m_observers.clear();
}

// --- Audio set-up --------------------------------------------------------------

void MixerChannelControl::setupAudio(const EnginePreferences& preferences)
{
    StateMap* const map = stateMap().get();
    if (!map || !m_channel)
        return;
    if (Configuration::hasTrim(map))
        setupTrim(preferences);
    if (Configuration::hasEqualizer(map))
        setupEqualizer(preferences);
    if (Configuration::hasDualFilter(map))
        setupDualFilter(preferences);
    if (Configuration::hasDJFx(map))
        setupDJFx();
    if (Configuration::hasMeter(map))
        setupMeter();
    if (Configuration::hasChannelVolumeControl(map))
        setupVolumeSlider();
}

void MixerChannelControl::setupTrim(const EnginePreferences& preferences)
{
    // The layout's trim block stands at unity until the knob moves.
    const ulvo::refptr<ChannelVolume> trim
        = mixercontrols::blockInSlot<ChannelVolume>(*m_channel, MixerChannel::kTrimSlot, [] {
              ulvo::refptr<ChannelVolume> unity(new ChannelVolume);
              unity->setTargetVolume(1.0f);
              return unity;
          });
    m_trim = ulvo::refptr<TrimControl>(new TrimControl(this, stateMap().get(), preferences, trim.get()));
    addChildNode(m_trim.get());
}

void MixerChannelControl::setupDualFilter(const EnginePreferences& preferences)
{
    const ulvo::refptr<ChannelDualFilter> filter
        = mixercontrols::blockInSlot<ChannelDualFilter>(*m_channel, MixerChannel::kDualFilterSlot);
    m_dualFilter
        = ulvo::refptr<DualFilterControl>(new DualFilterControl(this, stateMap().get(), preferences, filter.get()));
    addChildNode(m_dualFilter.get());
}

void MixerChannelControl::setupDJFx()
{
    // The control owns the block and its event queue; it replaces whatever
    // the layout placed.
    m_djFx = ulvo::refptr<DJFxControl>(new DJFxControl(this, stateMap().get(), static_cast<unsigned long>(m_index)));
    addChildNode(m_djFx.get());
    m_channel->setDspToSlot(m_djFx->getDJFx(), MixerChannel::kDJFxSlot);
}

void MixerChannelControl::setupMeter()
{
    const ulvo::refptr<ChannelMeter> meter
        = mixercontrols::blockInSlot<ChannelMeter>(*m_channel, MixerChannel::kMeterSlot);
    m_meter = ulvo::refptr<MeterControl>(new MeterControl(this, stateMap().get(), meter.get()));
    addChildNode(m_meter.get());
}

void MixerChannelControl::setupVolumeSlider()
{
    const ulvo::refptr<RVM2000ChannelFader> fader
        = mixercontrols::blockInSlot<RVM2000ChannelFader>(*m_channel, MixerChannel::kFaderSlot);
    m_volume = ulvo::refptr<VolumeControl>(new VolumeControl(this, stateMap().get(), fader.get(), kDefaultFaderLevel));
    addChildNode(m_volume.get());
    setupFxBypassReceiver();
}

void MixerChannelControl::setupFxBypassReceiver()
{
    // After the fader: what a sampler sends past its effects joins here.
    (void)mixercontrols::blockInSlot<ulvo::SideChainDsp>(*m_channel, MixerChannel::kFxBypassReceiverSlot,
        [] { return ulvo::refptr<ulvo::SideChainDsp>(new ulvo::SideChainDsp(1)); });
}

void MixerChannelControl::setCueChannel(CueChannel* cue)
{
    m_cueChannel = cue;
    if (!m_channel)
        return;
    connectCueSend(*m_channel, cue);
    // A sampler already playing here follows the cue channel too.
    if (dspType() == DivirOdodaz)
        connectSampler(m_channel->dspInSlot(MixerChannel::kSourceSlot));
}

void MixerChannelControl::setupEqualizer(const EnginePreferences& preferences)
{
    if (!m_channel || m_equalizer)
        return;
    const ulvo::refptr<ChannelEqualizer> block
        = mixercontrols::blockInSlot<ChannelEqualizer>(*m_channel, MixerChannel::kEqualizerSlot, []() {
              return ulvo::refptr<ChannelEqualizer>(
                  new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
          });
    m_equalizer
        = ulvo::refptr<EqualizerControl>(new EqualizerControl(this, stateMap().get(), preferences, block.get()));
    addChildNode(m_equalizer.get());
}

void MixerChannelControl::setupMainCrossfader(Crossfader* crossfader)
{
    if (!m_channel || m_crossfadeSender)
        return;
    const ulvo::refptr<ChannelCrossfadeSender> sender
        = mixercontrols::blockInSlot<ChannelCrossfadeSender>(*m_channel, MixerChannel::kCrossfadeSenderSlot);
    if (crossfader)
        sender->setReceiver(crossfader);
    m_crossfadeSender = ulvo::refptr<CrossfadeSenderControl>(
        new CrossfadeSenderControl(this, stateMap().get(), sender.get(), static_cast<unsigned>(m_index)));
    addChildNode(m_crossfadeSender.get());
    // Whether the cue goes through the cue crossfader depends on the side.
    m_sendLeft = m_crossfadeSender->getProperty("SendLeft");
    m_sendRight = m_crossfadeSender->getProperty("SendRight");
    for (const ulvo::refptr<Property>& side : { m_sendLeft, m_sendRight }) {
        if (side)
            side->addObserver(this);
    }
}

void MixerChannelControl::setupCueCrossfader(Crossfader* crossfader)
{
    if (m_crossfadeSender)
        m_crossfadeSender->setCueCrossfader(crossfader);
}

void MixerChannelControl::setupFxBank(FxBankControl* bank)
{
    if (!bank || bank->index() < 0)
        return;
    const auto b = static_cast<size_t>(bank->index());
    if (m_sends.size() <= b)
        m_sends.resize(b + 1);
    m_sends[b] = registerProperty("FxSend" + std::to_string(b + 1),
        TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe | Force | Listed);
    ulvo::DspChain* effects = nullptr;
    if (m_channel) {
        effects = dynamic_cast<ulvo::DspChain*>(m_channel->dspInSlot(MixerChannel::kFxPostFaderSlot));
        if (!effects)
            effects = dynamic_cast<ulvo::DspChain*>(m_channel->dspInSlot(MixerChannel::kFxPreFaderSlot));
    }
    ulvo::refptr<ChannelFxBank> block;
    if (effects)
        block = mixercontrols::blockInSlot<ChannelFxBank>(*effects, static_cast<unsigned>(b));
    if (m_switchers.size() <= b)
        m_switchers.resize(b + 1);
    m_switchers[b] = ulvo::refptr<FxBankSwitcher>(
        new FxBankSwitcher(m_sends[b].get(), static_cast<unsigned>(m_index), static_cast<unsigned>(b), block.get()));
}

ulvo::refptr<Property> MixerChannelControl::fxSend(int bankIndex) const
{
    if (bankIndex < 0 || static_cast<size_t>(bankIndex) >= m_sends.size())
        return {};
    return m_sends[static_cast<size_t>(bankIndex)];
}

// --- Sound source --------------------------------------------------------------

void MixerChannelControl::registerDsp(DspType type, ulvo::Dsp* dsp)
{
    if (!dsp || !isDspType(type))
        return;
    const std::lock_guard<std::mutex> lock(m_slotLock);
    m_sources.emplace(type, ulvo::refptr<ulvo::Dsp>(dsp));
}

void MixerChannelControl::setDspType(DspType type)
{
    ulvo::refptr<ulvo::Dsp> source;
    {
        const std::lock_guard<std::mutex> lock(m_slotLock);
        const auto registered = isDspType(type) ? m_sources.find(type) : m_sources.end();
        if (registered != m_sources.end())
            source = registered->second;
    }
    if (!source) {
        // Only a registered source can play: the list goes back to "Track",
        // whose own change then switches the channel.
        ulvo::refptr<Translator> holder;
        if (auto* list = translatorAs<StringListTranslator>(m_dspTypeProperty.get(), holder)) {
            if (list->currentIdx() != Track)
                list->setCurrentIdx(Track);
            else if (type != Track)
                setDspType(Track);
        }
        return;
    }
    const bool filled = m_channel && m_channel->dspInSlot(MixerChannel::kSourceSlot);
    if (type == dspType() && filled)
        return;
    leaveDspType(dspType());
    if (type == DivirOdodaz && m_cueChannel)
        connectSampler(source.get());
    if (m_channel)
        m_channel->setDspToSlot(source.get(), MixerChannel::kSourceSlot);
    m_dspType.store(type, std::memory_order_release);
    notifyDspTypeChange();
}

void MixerChannelControl::connectSampler(ulvo::Dsp* source) const
{
    auto* instance = dynamic_cast<ZqVantorInstance*>(source);
    if (!instance || !m_channel)
        return;
    auto* const cue = static_cast<ulvo::SideChainSenderDsp*>(instance);
    if (!m_cueChannel) {
        // No cue channel: the sampler's cue goes nowhere.
        cue->setReceiver(nullptr);
        return;
    }
    instance->setFxBypassReceiver(
        dynamic_cast<ulvo::SideChainDsp*>(m_channel->dspInSlot(MixerChannel::kFxBypassReceiverSlot)));
    cue->setReceiver(dynamic_cast<ulvo::SideChainDsp*>(m_cueChannel->dspInSlot(CueChannel::kCueMixSlot)));
}

void MixerChannelControl::leaveDspType(DspType type) const
{
    const char* action = type == Track ? "Track/Unload" : type == DivirOdodaz ? "Sampler/GlobalStop" : nullptr;
    const ulvo::refptr<StateMap> map = stateMap();
    if (!action || !map)
        return;
    const ulvo::refptr<Property> trigger
        = map->findProperty("/Engine/Deck" + std::to_string(m_index + 1) + "/" + action);
    ulvo::refptr<Translator> holder;
    if (auto* press = translatorAs<ActionTriggerTranslator>(trigger.get(), holder))
        press->toggle(true);
}

void MixerChannelControl::addObserver(Observer* observer)
{
    if (!observer)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void MixerChannelControl::removeObserver(Observer* observer)
{
    const ulvo::refptr<MixerChannelControl> self(this);
    const std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    const auto found = std::find(m_observers.begin(), m_observers.end(), observer);
    if (found != m_observers.end())
        m_observers.erase(found);
}

void MixerChannelControl::notifyDspTypeChange()
{
    const ulvo::refptr<MixerChannelControl> self(this);
    const std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    // A copy: an observer may leave while it is told.
    const std::vector<Observer*> observers = m_observers;
    for (Observer* observer : observers)
        observer->notifyDspTypeChange(dspType());
}

// --- Routing -------------------------------------------------------------------

void MixerChannelControl::setLineIn(bool on)
{
    if (m_channel && m_channel->lineIn() != on)
        m_channel->setLineIn(on);
}

void MixerChannelControl::setPfl(bool on)
{
    const std::lock_guard<std::mutex> lock(m_cueSendLock);
    if (m_channel)
        ::setPfl(*m_channel, on);
}

void MixerChannelControl::followCrossfaderPfl()
{
    // Read under the lock it is applied under: of two writes racing from
    // different threads, the one applied last read the property's last value.
    const std::lock_guard<std::mutex> lock(m_cueSendLock);
    applyCrossfaderPfl(twoState(m_crossfaderPfl));
}

void MixerChannelControl::applyCrossfaderPfl(bool on)
{
    // Only a channel with a crossfader side has a way to the cue crossfader.
    if (!m_crossfadeSender)
        return;
    m_crossfadeSender->sendToCueCrossfader(on);
    m_crossfaderPflOn.store(on, std::memory_order_release);
    // Judged again whatever "PFL" read here: a press racing this one reads
    // the other's value under the same lock.
    judgeCueSend();
}

bool MixerChannelControl::cueThroughCrossfader() const
{
    if (!m_crossfaderPflOn.load(std::memory_order_acquire) || !m_channel)
        return false;
    // Only a channel the crossfader carries, to a cue crossfader that exists,
    // is heard that way; any other keeps its own cue send. The side is read
    // from its properties: this runs while their change is still being told.
    const auto* sender
        = dynamic_cast<const ChannelCrossfadeSender*>(m_channel->dspInSlot(MixerChannel::kCrossfadeSenderSlot));
    return sender && sender->cueCrossfader() && (twoState(m_sendLeft) || twoState(m_sendRight));
}

void MixerChannelControl::updateCueSend()
{
    // Read and applied under one lock: every change is followed by its own
    // judgement, so the last one applied read every value written before it.
    const std::lock_guard<std::mutex> lock(m_cueSendLock);
    judgeCueSend();
}

void MixerChannelControl::judgeCueSend()
{
    if (m_channel)
        ::setPfl(*m_channel, twoState(m_pfl) && !cueThroughCrossfader());
}

void MixerChannelControl::setFxPostFader()
{
    if (!m_channel)
        return;
    const std::lock_guard<std::mutex> lock(m_slotLock);
    ::setFxPreFader(*m_channel, false);
}

void MixerChannelControl::setFxPreFader()
{
    if (!m_channel)
        return;
    const std::lock_guard<std::mutex> lock(m_slotLock);
    ::setFxPreFader(*m_channel, true);
}

void MixerChannelControl::setMaxRms(float rms)
{
    m_maxRms.store(rms, std::memory_order_relaxed);
    if (m_trim)
        m_trim->setMaxRMS(rms);
}

float MixerChannelControl::volume() const
{
    return m_volume ? m_volume->volume() : 1.0f;
}

void MixerChannelControl::idle()
{
    if (m_meter)
        m_meter->idle();
    if (m_djFx)
        m_djFx->idle();
}

bool MixerChannelControl::twoState(const ulvo::refptr<Property>& property) const
{
    ulvo::refptr<Translator> holder;
    const auto* on = translatorAs<TwoStateTranslator>(property.get(), holder);
    return on && on->state();
}

void MixerChannelControl::handleDspTypeChange()
{
    // The writes since the last delivery were judged as they came: a handled
    // one stands even when an ignored one followed it. Without any (a
    // re-announcement) the stored value counts, unless an ignored write made it.
    const int requested = m_dspTypeRequests ? m_dspTypeRequests->take() : DspTypeRequests::kNone;
    if (requested != DspTypeRequests::kNone) {
        setDspType(static_cast<DspType>(requested));
        return;
    }
    if (mixercontrols::isIgnoredControllerChange(m_dspTypeProperty.get()))
        return;
    ulvo::refptr<Translator> holder;
    if (const auto* list = translatorAs<StringListTranslator>(m_dspTypeProperty.get(), holder))
        setDspType(static_cast<DspType>(list->currentIdx()));
}

void MixerChannelControl::stateChanged(Property* property)
{
    if (property && property == m_dspTypeProperty.get()) {
        handleDspTypeChange();
        return;
    }
    if (!property || mixercontrols::isIgnoredControllerChange(property))
        return;
    ulvo::refptr<Translator> holder;
    if (property == m_line.get()) {
        setLineIn(twoState(m_line));
    } else if (property == m_pfl.get() || property == m_sendLeft.get() || property == m_sendRight.get()) {
        updateCueSend();
    } else if (property == m_crossfaderPfl.get()) {
        followCrossfaderPfl();
    } else if (property == m_autoPfl.get()) {
        const auto* index = translatorAs<IntegerTranslator>(property, holder);
        if (!index)
            return;
        const bool mine = index->getUnnormalized() == m_index;
        ulvo::refptr<Translator> pflHolder;
        auto* pfl = translatorAs<TwoStateTranslator>(m_pfl.get(), pflHolder);
        if (pfl && pfl->state() != mine)
            pfl->toggle(mine);
    } else if (property == m_fxRouting.get()) {
        if (twoState(m_fxRouting))
            setFxPostFader();
        else
            setFxPreFader();
    }
}

ulvo::refptr<FxBankSwitcher> MixerChannelControl::fxBankSwitcher(unsigned bank) const
{
    if (bank >= m_switchers.size() || !m_switchers[bank])
        throw std::runtime_error("Tried to access not existing FxBankSwitcher!");
    return m_switchers[bank];
}
