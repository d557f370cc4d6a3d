#pragma once
// The audio format a sound-engine instance renders in.

struct ZqStreamInfo {
    int inputChannels = 0;
    int outputChannels = 0;
};
