#pragma once
// How the client maps the audio device's output channels onto the engine's
// outputs. Channels are offered as stereo pairs: pair k is channels 2k and
// 2k+1 (counted from 0), listed as "Audio Output 2k+1/2k+2"; a device with
// one channel offers it alone and sends both sides of a pair to it.
//
// Everything but outputChannelList runs on the audio thread: no allocation,
// no lock, no log.

#include <QStringList>

#include <atomic>

// The choices of "/Host/AudioDevices"' outputs for a device with `channels`
// output channels (the device is present).
QStringList outputChannelList(int channels);

// Pair `index` of `count` channels into `pair` (two pointers): with one
// channel both sides are it; with two or more the index is taken modulo
// count/2 (a non-negative remainder); with none both sides are null.
void assignChannelOut(int index, float** channels, int count, float** pair) noexcept;

// The buffers of one render call of the engine.
struct VantorRoute {
    // Channel outputs for at most 4 decks (2 per deck).
    static constexpr int kMaxChannelOutputs = 8;

    float* master[2] = { nullptr, nullptr };
    float* channelOutputs[kMaxChannelOutputs] = {};
    float* cue[2] = { nullptr, nullptr };
    float* zone[2] = { nullptr, nullptr };
    float* nullPair[2] = { nullptr, nullptr };
    float* furtherChannels1[kMaxChannelOutputs] = {};
    float* furtherChannels2[kMaxChannelOutputs] = {};
};

// What the main thread chooses and the audio thread reads.
struct VantorRoutingChoices {
    std::atomic<int> masterPair { 0 };
    std::atomic<int> cuePair { 0 };
    std::atomic<bool> zoneOutActive { false };
};

// The fixed layout of the configuration.
struct VantorRoutingLayout {
    int numberOfDecks = 2; // 1 to 4
    bool hasCueChannel = false;
    bool hasZoneOut = false;
};

// Fills `route` for the device outputs given (`outputs` non-null).
void routeOutputs(const VantorRoutingLayout& layout, const VantorRoutingChoices& choices, float** outputs,
    int outputCount, VantorRoute& route) noexcept;
