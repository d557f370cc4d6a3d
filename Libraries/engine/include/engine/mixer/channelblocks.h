#pragma once
// The channel blocks as the mixer channels hold them: gain, tone, metering,
// routing, limiting, the cue mix, the recorder, the metronome, the DJ effect
// and effect bank, and the zone player (all in blocks/).

#include "engine/mixer/blocks/channelcrossfadesender.h"
#include "engine/mixer/blocks/channeldjfx.h"
#include "engine/mixer/blocks/channeldualfilter.h"
#include "engine/mixer/blocks/channelequalizer.h"
#include "engine/mixer/blocks/channelfxbank.h"
#include "engine/mixer/blocks/channellimiter.h"
#include "engine/mixer/blocks/channelmeter.h"
#include "engine/mixer/blocks/channelmetronome.h"
#include "engine/mixer/blocks/channelrecorder.h"
#include "engine/mixer/blocks/channelvolume.h"
#include "engine/mixer/blocks/cuemix.h"
#include "engine/mixer/blocks/zoneplayer.h"
#include "engine/mixer/crossfader.h"
