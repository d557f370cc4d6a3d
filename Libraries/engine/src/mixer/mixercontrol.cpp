#include "engine/mixer/mixercontrol.h"

#include "engine/mixer/crossfadercontrol.h"
#include "engine/mixer/cuechannelcontrol.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxcontrol.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/zonechannelcontrol.h"
#include "engine/mixer/zoneplayercontroller.h"
#include "playback/mixer/blocks/channelfxbank.h"

#include "controltranslators.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <string>

using mixercontrols::translatorAs;

namespace
{

// One channel per configured deck, at most the mixer's four; a map that
// configures no deck count (tools building a bare engine) gets all four.
int configuredChannels(StateMap* map)
{
    const ulvo::refptr<Property> decks = map->findProperty("/Configuration/NumberOfDecks");
    if (!decks || !decks->translator())
        return MixerControl::kChannels;
    return static_cast<int>(std::min<unsigned>(Configuration::numberOfDecks(map), MixerControl::kChannels));
}

State twoStateOn(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText, false);
}

} // namespace

MixerControl::MixerControl(
    ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, LocationControl* locations)
    : RefcountedStateNode(parent, "Mixer", map, false)
    , m_preferences(preferences)
    , m_locations(locations)
{
}

MixerControl::~MixerControl()
{
    // The group and the settings first, the channels last, from the last.
    m_exclusiveCue = {};
    for (const ulvo::refptr<Property>& watched : { m_cueSolo }) {
        if (watched)
            watched->removeObserver(this);
    }
    while (!m_channels.empty())
        m_channels.pop_back();
}

void MixerControl::registerSettings(StateMap*)
{
    m_dualFilterPoles = registerProperty("DualFilterPoles",
        StringListTranslator::createInitialStateCStr(
            1, 1, { "1 Pole", "2 Pole", "4 Pole", "6 Pole", "8 Pole" }, 0, false),
        Listed);
    m_channelLimiterEnabled
        = registerProperty("ChannelLimiterEnabled", twoStateOn(true, "Off", "On"), Observe | Listed);
    m_autoPflDeckIndex
        = registerProperty("AutoPFLDeckIndex", IntegerTranslator::createInitialState(-1, -1, kChannels - 1), Force);
    // Moving the effect chain changes the channels' chains: main thread.
    m_fxRouting = registerProperty("FxRouting", twoStateOn(true, "Pre Fader", "Post Fader"), Listed | NotifyInIdle);
    m_internalMixerMode = registerProperty("InternalMixerMode", twoStateOn(true, "Off", "On"), Observe | Listed);
}

void MixerControl::setupExclusiveCue(StateMap*)
{
    m_cueExclusive = registerProperty("CueExclusive", twoStateOn(true, "Off", "On"), Listed);
    m_exclusiveCue = ulvo::refptr<TSUtils::ExclusiveGroup>(new TSUtils::ExclusiveGroup(m_cueExclusive, true));
    // The preference is followed only when it exists already.
    const ulvo::refptr<Property> cueSolo = m_preferences.property(EnginePreference::CueSolo);
    ulvo::refptr<Translator> holder;
    const auto* solo = translatorAs<TwoStateTranslator>(cueSolo.get(), holder);
    if (!solo)
        return;
    m_cueSolo = cueSolo;
    m_cueSolo->addObserver(this);
    ulvo::refptr<Translator> exclusiveHolder;
    if (auto* exclusive = translatorAs<TwoStateTranslator>(m_cueExclusive.get(), exclusiveHolder))
        exclusive->toggle(solo->state());
}

void MixerControl::setup()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    registerSettings(map.get());
    const int channels = configuredChannels(map.get());
    m_mixer = ulvo::refptr<Mixer>(new Mixer(static_cast<unsigned>(std::max(channels, 1))));
    ChannelConfiguration config;
    config.trim = Configuration::hasTrim(map.get());
    config.equalizer = Configuration::hasEqualizer(map.get());
    config.dualFilter = Configuration::hasDualFilter(map.get());
    config.fxBanks = Configuration::hasFxBanks(map.get());
    config.cueChannel = Configuration::hasCueChannel(map.get());
    config.meter = Configuration::hasMeter(map.get());
    config.channelVolume = Configuration::hasChannelVolumeControl(map.get());
    config.djFx = Configuration::hasDJFx(map.get());
    config.crossFader = Configuration::hasCrossFader(map.get());
    // The effect chain starts where the restored routing puts it.
    config.fxPreFader = !twoState(m_fxRouting);
    config.limiter = MainChannelControl::limiterWanted(map.get());
    config.recorder = Configuration::hasRecorder(map.get());
    config.metronome = Configuration::hasMetronome(map.get());
    config.zoneOut = Configuration::hasZoneOut(map.get());
    // Exists in every configuration, so its properties are there before the
    // channels look them up; its crossfaders are the mixer's.
    m_crossfader = ulvo::refptr<CrossfaderControl>(new CrossfaderControl(this, map.get()));
    addChildNode(m_crossfader.get());
    ChannelRouting given;
    given.mainCrossfader = m_crossfader->mainCrossfader();
    given.cueCrossfader = m_crossfader->cueCrossfader();
    // Each channel control connects its own cue send (setCueChannel).
    m_routing = placeMixerBlocks(*m_mixer, config, given);
    if (Configuration::hasCueChannel(map.get())) {
        m_cue = ulvo::refptr<CueChannelControl>(new CueChannelControl(this, map.get(), m_mixer->cueChannel()));
        addChildNode(m_cue.get());
    }
    if (Configuration::hasZoneOut(map.get())) {
        m_zone = ulvo::refptr<ZoneChannelControl>(new ZoneChannelControl(this, map.get(), m_mixer->zoneChannel()));
        addChildNode(m_zone.get());
    }
    m_main = ulvo::refptr<MainChannelControl>(
        new MainChannelControl(this, map.get(), m_locations, m_mixer->mainChannel()));
    addChildNode(m_main.get());
    m_main->setupAudio();
    setupExclusiveCue(map.get());
    for (int c = 0; c < channels; ++c) {
        ulvo::refptr<MixerChannelControl> channel(new MixerChannelControl(
            this, map.get(), m_preferences, m_mixer->mixerChannel(static_cast<unsigned>(c)), c));
        if (m_cue)
            channel->setCueChannel(m_mixer->cueChannel());
        m_channels.push_back(channel);
        addChildNode(channel.get());
        m_exclusiveCue->registerProperty(map->getProperty(channel->absolutePropertyPath("PFL")));
    }
    if (Configuration::hasCrossFader(map.get())) {
        if (m_cue)
            m_cue->setupCrossfader(m_crossfader->cueCrossfader());
        m_main->setupCrossfader(m_crossfader->mainCrossfader());
        for (const ulvo::refptr<MixerChannelControl>& channel : m_channels) {
            channel->setupMainCrossfader(m_crossfader->mainCrossfader());
            channel->setupCueCrossfader(m_crossfader->cueCrossfader());
        }
    }
    // The effect banks come last, once every channel and its crossfader
    // side exist: "Fx" is the mixer's last child.
    if (Configuration::hasFxBanks(map.get())) {
        m_fx = ulvo::refptr<FxControl>(new FxControl(this, map.get()));
        addChildNode(m_fx.get());
        for (unsigned b = 0; b < FxControl::NumBanks; ++b)
            m_banks.push_back(ulvo::refptr<FxBankControl>(m_fx->bankControl(b)));
        for (int c = 0; c < channels; ++c) {
            for (const ulvo::refptr<FxBankControl>& bank : m_banks) {
                placeFxBank(c, bank.get());
                m_channels[static_cast<size_t>(c)]->setupFxBank(bank.get());
            }
        }
    }
}

void MixerControl::setZonePlayer(const ulvo::refptr<ZonePlayer>& player)
{
    if (m_zone)
        m_zone->setZonePlayer(player);
}

void MixerControl::setZonePlayerController(const ulvo::refptr<ZonePlayerController>& controller)
{
    m_zonePlayerController = controller;
    setZonePlayer(controller ? controller->zonePlayer() : ulvo::refptr<ZonePlayer>());
}

void MixerControl::idle()
{
    // The blocks first, then the controls that read them, the zone last.
    if (m_mixer)
        m_mixer->idle();
    for (const ulvo::refptr<MixerChannelControl>& channel : m_channels)
        channel->idle();
    if (m_main)
        m_main->idle();
    if (m_cue)
        m_cue->idle();
    if (m_fx)
        m_fx->idle();
    if (m_zonePlayerController)
        m_zonePlayerController->idle();
}

MixerChannelControl* MixerControl::channel(int index) const
{
    if (index < 0 || index >= channelCount())
        return nullptr;
    return m_channels[static_cast<size_t>(index)].get();
}

FxBankControl* MixerControl::fxBank(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_banks.size())
        return nullptr;
    return m_banks[static_cast<size_t>(index)].get();
}

bool MixerControl::twoState(const ulvo::refptr<Property>& property) const
{
    ulvo::refptr<Translator> holder;
    const auto* on = translatorAs<TwoStateTranslator>(property.get(), holder);
    return on && on->state();
}

void MixerControl::propagateLimiter()
{
    const bool on = twoState(m_channelLimiterEnabled);
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    for (const ulvo::refptr<MixerChannelControl>& channel : m_channels) {
        // A channel without a limiter is left alone; nothing is created for it.
        const ulvo::refptr<Property> activation
            = map->findProperty(channel->absolutePropertyPath("Limiter/Activation"));
        ulvo::refptr<Translator> holder;
        if (auto* limiter = translatorAs<TwoStateTranslator>(activation.get(), holder))
            limiter->toggle(on);
    }
}

void MixerControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_channelLimiterEnabled.get()) {
        propagateLimiter();
    } else if (property == m_internalMixerMode.get()) {
        // Internal when on, each channel to its own output when off; the
        // threaded internal mode is never chosen here.
        if (m_mixer)
            m_mixer->setInternalMixerMode(twoState(m_internalMixerMode) ? Mixer::Internal : Mixer::External);
    } else if (property == m_cueSolo.get()) {
        const bool solo = twoState(m_cueSolo);
        ulvo::refptr<Translator> holder;
        auto* exclusive = translatorAs<TwoStateTranslator>(m_cueExclusive.get(), holder);
        if (exclusive && exclusive->state() != solo)
            exclusive->toggle(solo);
    }
}

void MixerControl::placeFxBank(int channelIndex, FxBankControl* bank)
{
    MixerChannel* channel = m_mixer ? m_mixer->mixerChannel(static_cast<unsigned int>(channelIndex)) : nullptr;
    ChannelFxBank* block = bank ? bank->bankDspForChannel(static_cast<unsigned>(channelIndex)) : nullptr;
    if (!channel || !block)
        return;
    auto* effects = dynamic_cast<ulvo::DspChain*>(channel->dspInSlot(MixerChannel::kFxPostFaderSlot));
    if (!effects)
        effects = dynamic_cast<ulvo::DspChain*>(channel->dspInSlot(MixerChannel::kFxPreFaderSlot));
    if (!effects)
        return;
    block->setBypassed(true);
    effects->setDspToSlot(block, bank->bankIndex());
}
