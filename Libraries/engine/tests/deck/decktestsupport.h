#pragma once
// Helpers of the deck tests: the position-encoding track, a stack with a
// track loaded, and a render of track decks through the null device.

#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckdriver.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/source/memorysampleprovider.h"

#include "devices/ulvodevice.h"
#include "devices/ulvonullaudiodevice.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace decktest
{

// Frame k of the position-encoding track: L = (k & 0xFFFF) / 65536,
// R = (k >> 16) / 65536.
inline float encodeLeft(std::uint32_t k)
{
    return static_cast<float>(k & 0xFFFFu) / 65536.0f;
}
inline float encodeRight(std::uint32_t k)
{
    return static_cast<float>(k >> 16) / 65536.0f;
}
// The frame a sample pair encodes, rounded to the nearest whole frame.
inline long decodeFrame(float l, float r)
{
    return std::lround(static_cast<double>(l) * 65536.0) + 65536L * std::lround(static_cast<double>(r) * 65536.0);
}
inline std::shared_ptr<MemorySampleProvider> positionTrack(long frames, double rate)
{
    std::vector<float> l(static_cast<std::size_t>(frames));
    std::vector<float> r(static_cast<std::size_t>(frames));
    for (long k = 0; k < frames; ++k) {
        l[static_cast<std::size_t>(k)] = encodeLeft(static_cast<std::uint32_t>(k));
        r[static_cast<std::size_t>(k)] = encodeRight(static_cast<std::uint32_t>(k));
    }
    return std::make_shared<MemorySampleProvider>(std::move(l), std::move(r), rate);
}

inline std::shared_ptr<MemorySampleProvider> constantTrack(long frames, double rate, float value)
{
    return std::make_shared<MemorySampleProvider>(std::vector<float>(static_cast<std::size_t>(frames), value),
        std::vector<float>(static_cast<std::size_t>(frames), value), rate);
}

// Runs an event on the audio side of a stack, from the calling thread.
template <class E> void send(PositionModifierStack& stack, E e)
{
    stack.eventManager()->executeEventInAudio(&e);
}

// Loads a track into a stack directly on the calling thread (as the deck
// does on its audio side) and returns the reader.
inline std::shared_ptr<BeatAudioReader> start(
    PositionModifierStack& stack, std::shared_ptr<MemorySampleProvider> provider, double bpm)
{
    const double rate = provider->sampleRate();
    auto reader = std::make_shared<BeatAudioReader>(provider, false, 0);
    StackEvents::Start e;
    e.beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(rate, provider->lengthInSamples(), 0.0, bpm, true));
    e.reader = reader;
    stack.eventManager()->executeEventInAudio(&e);
    return reader;
}

// One frame as the deck renders it: the stack's beat, then the reader.
inline double frame(PositionModifierStack& stack, float* out = nullptr)
{
    const double beat = stack.processStackReturnBeat();
    float f[2] = { 0.0f, 0.0f };
    if (BeatAudioReaderBase* r = stack.reader())
        r->audio(beat, 2, f);
    if (out) {
        out[0] = f[0];
        out[1] = f[1];
    }
    return beat;
}

inline void block(PositionModifierStack& stack, int frames)
{
    stack.eventManager()->processAudioEvents();
    stack.preAudioUpdate();
    stack.calculateBeatBoundaries();
    for (int i = 0; i < frames; ++i)
        frame(stack);
    stack.publishBlockState();
}

// A device's blocks rendered by track decks into pairs of its outputs
// (deck d into 2d, 2d + 1).
class DeckCallback : public ulvoDeviceCallback
{
public:
    explicit DeckCallback(std::vector<TrackDeck*> decks)
        : m_decks(std::move(decks))
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        for (std::size_t d = 0; d < m_decks.size() && static_cast<int>(2 * d + 1) < outputs; ++d) {
            float* pair[2] = { buffers[2 * d], buffers[2 * d + 1] };
            long status = 0;
            m_decks[d]->audio(0, nullptr, 2, pair, static_cast<unsigned int>(frames), status, 0);
        }
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    std::vector<TrackDeck*> m_decks;
};

} // namespace decktest
