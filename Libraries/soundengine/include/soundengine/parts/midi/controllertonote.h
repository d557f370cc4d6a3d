#pragma once
// Pedal noises: plays a note when the sustain, sostenuto or soft pedal, or
// one chosen controller, is pressed or released, with a velocity from the
// pedal's speed; a button plays the user notes by hand. The controllers
// themselves pass on to the children.
//
// Threads. midi, render and reset on the audio thread (no allocation, lock
// or log); setParameter stores converted values in single atomics.

#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>

class ControllerToNote : public ZqMidiPart
{
public:
    enum Parameter : int {
        kSusDown = 0,
        kSusUp,
        kSostDown,
        kSostUp,
        kSoftDown,
        kSoftUp,
        kUserCC,
        kUserDown,
        kUserUp,
        kUserTrigger,
        kParameters, // 10
    };

    static const qkParameterInfo* PI();

    ControllerToNote(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~ControllerToNote() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    using ZqMidiPart::midi;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }

private:
    enum Pedal : int { kSustain = 0, kSostenuto, kSoft, kUser, kPedals };
    void startNote(int note, int velocity, bool release) noexcept;
    void stopNote(int note) noexcept;
    void allNotesOff() noexcept;

    std::array<std::atomic<std::int32_t>, kParameters> m_values {};
    std::array<std::int32_t, kPedals> m_lastValue {};
    std::array<std::int32_t, kPedals> m_lastFrame {};
    std::int32_t m_frames = 0;
    std::int32_t m_triggerActed = 0;
    std::atomic<bool> m_changed { false };
    float m_sampleRate = 44100.0f;
};
