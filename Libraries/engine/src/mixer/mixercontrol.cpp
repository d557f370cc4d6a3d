#include "engine/mixer/mixercontrol.h"

#include "engine/mixer/crossfadercontrol.h"
#include "engine/mixer/cuechannelcontrol.h"
#include "engine/mixer/blocks/channelfxbank.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxcontrol.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/zonechannelcontrol.h"
#include "engine/mixer/zoneplayercontroller.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

MixerControl::MixerControl(ulvo::INode* parent, StateMap* map, LocationControl* locations)
    : RefcountedStateNode(parent, "Mixer", map, false)
    , m_locations(locations)
{
}

MixerControl::~MixerControl() = default;

void MixerControl::setup()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    m_mixer = ulvo::refptr<Mixer>(new Mixer(kChannels));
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
    m_routing = setupMixerLayout(*m_mixer, config, given);
    if (Configuration::hasFxBanks(map.get())) {
        m_fx = ulvo::refptr<FxControl>(new FxControl(this, map.get()));
        addChildNode(m_fx.get());
        for (unsigned b = 0; b < FxControl::NumBanks; ++b)
            m_banks.push_back(ulvo::refptr<FxBankControl>(m_fx->bankControl(b)));
    }
    for (int c = 0; c < kChannels; ++c) {
        ulvo::refptr<MixerChannelControl> channel(new MixerChannelControl(this, map.get(), c));
        addChildNode(channel.get());
        channel->setMixerChannel(m_mixer->mixerChannel(static_cast<unsigned int>(c)));
        if (config.equalizer)
            channel->setupEqualizer();
        if (config.crossFader) {
            channel->setupMainCrossfader(m_routing.mainCrossfader.get());
            channel->setupCueCrossfader(m_routing.cueCrossfader.get());
        }
        m_channels[static_cast<size_t>(c)] = channel;
        for (const ulvo::refptr<FxBankControl>& bank : m_banks) {
            placeFxBank(c, bank.get());
            channel->setupFxBank(bank.get());
        }
    }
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
    if (Configuration::hasCrossFader(map.get())) {
        if (m_cue)
            m_cue->setupCrossfader(m_crossfader->cueCrossfader());
        m_main->setupCrossfader(m_crossfader->mainCrossfader());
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
    if (m_zonePlayerController)
        m_zonePlayerController->idle();
    if (m_mixer)
        m_mixer->idle();
    if (m_fx)
        m_fx->idle();
    if (m_main)
        m_main->idle();
    if (m_cue)
        m_cue->idle();
}

MixerChannelControl* MixerControl::channel(int index) const
{
    if (index < 0 || index >= kChannels)
        return nullptr;
    return m_channels[static_cast<size_t>(index)].get();
}

FxBankControl* MixerControl::fxBank(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_banks.size())
        return nullptr;
    return m_banks[static_cast<size_t>(index)].get();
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
