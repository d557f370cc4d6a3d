#include "engine/mixer/channellayout.h"

#include "engine/mixer/mixer.h"
#include "engine/zqfileostream.h"
#include "playback/sync/syncabledspchain.h"

#include <utility>

namespace
{

template <class T> ulvo::refptr<T> make()
{
    return ulvo::refptr<T>(new T);
}

ulvo::refptr<ChannelEqualizer> makeEqualizer()
{
    const ulvo::refptr<ChannelEqualizerISO> iso = make<ChannelEqualizerISO>();
    const ulvo::refptr<ChannelEqualizerNorm> normal = make<ChannelEqualizerNorm>();
    ulvo::refptr<ChannelEqualizer> eq(new ChannelEqualizer(iso.get(), normal.get()));
    // The knobs stand at their centre (unity) until a control moves them.
    eq->setLowGain(0.5f);
    eq->setMidGain(0.5f);
    eq->setHighGain(0.5f);
    return eq;
}

} // namespace

void setupMixerChannel(MixerChannel& channel, const ChannelConfiguration& config, const ChannelRouting& routing)
{
    if (config.trim)
        channel.setDspToSlot(make<ChannelVolume>().get(), MixerChannel::kTrimSlot);
    if (config.equalizer)
        channel.setDspToSlot(makeEqualizer().get(), MixerChannel::kEqualizerSlot);
    if (config.dualFilter)
        channel.setDspToSlot(make<ChannelDualFilter>().get(), MixerChannel::kDualFilterSlot);
    if (config.cueChannel) {
        // Inactive until the channel's cue is pressed; connected to the cue
        // channel by connectCueSend.
        ulvo::refptr<ulvo::SideChainSenderDsp> send(new ulvo::SideChainSenderDsp(true));
        send->setStereoChannel(0);
        send->setActive(false);
        channel.setDspToSlot(send.get(), MixerChannel::kCueSendSlot);
    }
    if (config.meter)
        channel.setDspToSlot(make<ChannelMeter>().get(), MixerChannel::kMeterSlot);
    if (config.channelVolume) {
        // Fully open until the channel's fader control sets its position.
        const ulvo::refptr<RVM2000ChannelFader> fader = make<RVM2000ChannelFader>();
        fader->setTargetVolume(1.0f);
        channel.setDspToSlot(fader.get(), MixerChannel::kFaderSlot);
    }
    if (config.djFx)
        channel.setDspToSlot(
            ulvo::refptr<ChannelDJFx>(new ChannelDJFx(std::make_shared<EventManager>(ChannelDJFx::kEventQueueSize)))
                .get(),
            MixerChannel::kDJFxSlot);
    if (config.fxBanks) {
        // Syncable so that effects sync can move the chain between sync groups.
        ulvo::refptr<ulvo::SyncableDspChain> effects(new ulvo::SyncableDspChain);
        effects->outputDelegate = ulvo::refptr<ulvo::AudioDelegate>(new ulvo::AudioDelegate(new ulvo::AudioBuffer));
        effects->crossfadeOnBypassChange = false;
        channel.setDspToSlot(
            effects.get(), config.fxPreFader ? MixerChannel::kFxPreFaderSlot : MixerChannel::kFxPostFaderSlot);
    }
    if (config.channelVolume)
        channel.setDspToSlot(
            ulvo::refptr<ulvo::SideChainDsp>(new ulvo::SideChainDsp(1)).get(), MixerChannel::kFxBypassReceiverSlot);
    if (config.crossFader) {
        ulvo::refptr<ChannelCrossfadeSender> sender = make<ChannelCrossfadeSender>();
        sender->setReceiver(routing.mainCrossfader.get());
        channel.setDspToSlot(sender.get(), MixerChannel::kCrossfadeSenderSlot);
    }
}

void setupMainChannel(MainChannel& channel, const ChannelConfiguration& config, const ChannelRouting& routing)
{
    if (config.crossFader && routing.mainCrossfader)
        channel.setDspToSlot(routing.mainCrossfader.get(), MainChannel::kCrossfaderSlot);
    if (config.channelVolume)
        channel.setDspToSlot(make<ChannelVolume>().get(), MainChannel::kVolumeSlot);
    if (config.limiter)
        channel.setDspToSlot(make<ChannelLimiter>().get(), MainChannel::kLimiterSlot);
    if (config.recorder)
        channel.setDspToSlot(ulvo::refptr<ChannelRecorder>(new ChannelRecorder(&ZqFile_ostream::over)).get(),
            MainChannel::kRecorderSlot);
    if (config.meter)
        channel.setDspToSlot(make<ChannelMeter>().get(), MainChannel::kMeterSlot);
}

void setupCueChannel(CueChannel& channel, const ChannelConfiguration& config, const ChannelRouting& routing)
{
    if (routing.cueMix)
        channel.setDspToSlot(routing.cueMix.get(), CueChannel::kCueMixSlot);
    if (config.crossFader && routing.cueCrossfader)
        channel.setDspToSlot(routing.cueCrossfader.get(), CueChannel::kCrossfaderSlot);
    channel.setDspToSlot(ulvo::refptr<ulvo::SideChainDsp>(new ulvo::SideChainDsp(1)).get(), CueChannel::kSideChainSlot);
    if (config.metronome) {
        // Silent until its control switches it on.
        const ulvo::refptr<ChannelMetronome> metronome = make<ChannelMetronome>();
        metronome->setEnabled(false);
        channel.setDspToSlot(metronome.get(), CueChannel::kMetronomeSlot);
    }
    if (config.channelVolume)
        channel.setDspToSlot(make<ChannelVolume>().get(), CueChannel::kVolumeSlot);
    if (config.limiter)
        channel.setDspToSlot(make<ChannelLimiter>().get(), CueChannel::kLimiterSlot);
    if (config.meter)
        channel.setDspToSlot(make<ChannelMeter>().get(), CueChannel::kMeterSlot);
}

void setupZoneChannel(ZoneChannel& channel, const ChannelConfiguration& config)
{
    if (config.zoneOut)
        channel.setDspToSlot(ulvo::refptr<ZonePlayer>(new ZonePlayer(std::make_shared<EventManager>())).get(),
            ZoneChannel::kZonePlayerSlot);
}

ChannelRouting placeMixerBlocks(Mixer& mixer, const ChannelConfiguration& config, ChannelRouting given)
{
    ChannelRouting routing = std::move(given);
    if (!routing.cueMix)
        routing.cueMix = ulvo::refptr<CueMix>(new CueMix(1));
    if (config.crossFader) {
        if (!routing.mainCrossfader)
            routing.mainCrossfader = make<Crossfader>();
        if (!routing.cueCrossfader)
            routing.cueCrossfader = make<Crossfader>();
    } else {
        routing.mainCrossfader = {};
        routing.cueCrossfader = {};
    }
    for (unsigned int i = 0; i < mixer.channelCount(); ++i)
        setupMixerChannel(*mixer.mixerChannel(i), config, routing);
    setupMainChannel(*mixer.mainChannel(), config, routing);
    setupCueChannel(*mixer.cueChannel(), config, routing);
    setupZoneChannel(*mixer.zoneChannel(), config);
    return routing;
}

ChannelRouting setupMixerLayout(Mixer& mixer, const ChannelConfiguration& config, ChannelRouting given)
{
    ChannelRouting routing = placeMixerBlocks(mixer, config, std::move(given));
    for (unsigned int i = 0; i < mixer.channelCount(); ++i)
        connectCueSend(*mixer.mixerChannel(i), mixer.cueChannel());
    return routing;
}

void connectCueSend(MixerChannel& channel, CueChannel* cue)
{
    auto* send = dynamic_cast<ulvo::SideChainSenderDsp*>(channel.dspInSlot(MixerChannel::kCueSendSlot));
    if (!send)
        return;
    send->setReceiver(cue ? dynamic_cast<ulvo::SideChainDsp*>(cue->dspInSlot(CueChannel::kCueMixSlot)) : nullptr);
}

void setPfl(MixerChannel& channel, bool on)
{
    auto* send = dynamic_cast<ulvo::SideChainSenderDsp*>(channel.dspInSlot(MixerChannel::kCueSendSlot));
    if (send)
        send->setSending(on);
}

void setFxPreFader(MixerChannel& channel, bool preFader)
{
    const unsigned int to = preFader ? MixerChannel::kFxPreFaderSlot : MixerChannel::kFxPostFaderSlot;
    const unsigned int from = preFader ? MixerChannel::kFxPostFaderSlot : MixerChannel::kFxPreFaderSlot;
    const ulvo::refptr<ulvo::Dsp> effects = channel.dspInSlot(from);
    if (!effects)
        return;
    channel.setDspToSlot(nullptr, from);
    channel.setDspToSlot(effects.get(), to);
}
