#pragma once
// The sustain pedal's resonance layer: pressing the pedal plays again every
// key held at that moment, its velocity and level lowered by how long ago it
// was struck (higher keys age faster); notes played while the pedal is down
// pass through, note-offs never pass, releasing the pedal sends All Notes
// Off. Only what resonates leaves the part.
//
// Threads. midi, render and reset on the audio thread (no allocation, lock
// or log); setParameter keeps its derived rates in single atomics.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>

class SustainResonance : public ZqMidiPart
{
public:
    enum Parameter : int {
        kTimeToLevel = 0,
        kTimeToVelocity,
        kTimeKeytrack,
        kSlowDelay,
        kSlowDecay,
        kParameters, // 5
    };

    static const qkParameterInfo* PI();

    SustainResonance(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~SustainResonance() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using ZqMidiPart::midi;
    long midi(const unsigned char* message) override;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    bool midiMessage(const unsigned char* message, int length) noexcept override;

    // The derived values (tests): per second, per second, factor, seconds, factor.
    float levelRate() const noexcept { return m_levelRate.load(std::memory_order_relaxed); }
    float velocityRate() const noexcept { return m_velocityRate.load(std::memory_order_relaxed); }
    float keytrackFactor() const noexcept { return m_keytrackFactor.load(std::memory_order_relaxed); }
    float slowDelay() const noexcept { return m_slowDelay.load(std::memory_order_relaxed); }
    float slowDecay() const noexcept { return m_slowDecay.load(std::memory_order_relaxed); }
    bool pedalDown() const noexcept { return m_pedalDown; }

private:
    // What a key's last note-on carried, with the frame it came at.
    struct NoteOnFacts {
        std::uint32_t onFrame = 0;
        std::int32_t onVelocity = 0;
        std::int32_t onSemitones = 0;
        float onPitch = 0.0f;
        float onLevel = 1.0f;
    };

    void applyParameter(long index, float value) noexcept;
    void sendResonance(int note) noexcept;

    HeldNotes m_heldKeys;
    std::array<NoteOnFacts, 128> m_noteOns {};
    bool m_pedalDown = false;
    std::uint32_t m_frameCounter = 0;
    float m_invSampleRate = 1.0f / 44100.0f;
    std::atomic<float> m_levelRate { 0.0f };
    std::atomic<float> m_velocityRate { 0.0f };
    std::atomic<float> m_keytrackFactor { 0.0f };
    std::atomic<float> m_slowDelay { 0.0f };
    std::atomic<float> m_slowDecay { 0.0f };
};
