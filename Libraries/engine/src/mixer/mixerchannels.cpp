#include "engine/mixer/mixerchannels.h"

MixerChannel::~MixerChannel() = default;
MainChannel::~MainChannel() = default;
CueChannel::~CueChannel() = default;
ZoneChannel::~ZoneChannel() = default;
