#pragma once
// The channel blocks as the mixer channels hold them. The gain, tone,
// metering, routing, limiting and cue-mix blocks are in blocks/; the
// recorder, metronome, DJ effect and the zone player's track are not built
// yet: each passes the signal through in its slot.

#include "engine/dsp/passthroughdsp.h"
#include "engine/mixer/blocks/channelcrossfadesender.h"
#include "engine/mixer/blocks/channeldualfilter.h"
#include "engine/mixer/blocks/channelequalizer.h"
#include "engine/mixer/blocks/channellimiter.h"
#include "engine/mixer/blocks/channelmeter.h"
#include "engine/mixer/blocks/channelvolume.h"
#include "engine/mixer/blocks/cuemix.h"
#include "engine/mixer/crossfader.h"

class ChannelDJFx : public ulvo::PassThroughDsp
{
};
class ChannelRecorder : public ulvo::PassThroughDsp
{
};
class ChannelMetronome : public ulvo::PassThroughDsp
{
};
class ZonePlayer : public ulvo::PassThroughDsp
{
};
