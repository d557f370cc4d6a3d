#pragma once
// The channel blocks as the mixer channels hold them: gain, tone, metering,
// routing, limiting, the cue mix, the recorder, the metronome, the DJ effect
// and effect bank, and the zone player (all in blocks/).

#include "playback/mixer/blocks/channelcrossfadesender.h"
#include "playback/mixer/blocks/channeldjfx.h"
#include "playback/mixer/blocks/channeldualfilter.h"
#include "playback/mixer/blocks/channelequalizer.h"
#include "playback/mixer/blocks/channelfxbank.h"
#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelmetronome.h"
#include "playback/mixer/blocks/channelrecorder.h"
#include "playback/mixer/blocks/channelvolume.h"
#include "playback/mixer/blocks/cuemix.h"
#include "playback/mixer/blocks/zoneplayer.h"
#include "playback/mixer/crossfader.h"
