#pragma once
// The MIDI transformer: maps the value of one event type (note pitch or
// velocity, pitch bend, aftertouch or a controller) through a four-point
// curve with a random offset and optional smoothing, and writes the result
// back into the event, into events of another type, or emits it as a new
// event of another type.
//
// Threads. midi, render and reset on the audio thread (no allocation, lock
// or log); setParameter stores converted values in single atomics.

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqmidipart.h"

#include <array>
#include <atomic>
#include <cstdint>

class MidiTransformer : public ZqMidiPart
{
public:
    enum Parameter : int { kInput = 0, kRandom, kSmooth, kConvert, kOutput, kX0, kParameters = 13 };
    enum Convert : int { kOff = 0, kOn, kReplace, kOffset };
    enum Code : int { kNotePitch = 200, kNoteVel = 201, kPitchBend = 202, kAftertouch = 203 };
    static constexpr long kValuesData = 14;
    static constexpr long kTextData = 15;

    static const qkParameterInfo* PI();

    MidiTransformer(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~MidiTransformer() override;

    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    using ZqMidiPart::midi;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }

private:
    // The event's code and value 0..1; false for an event no type covers.
    bool valueOf(const unsigned char* message, int length, int& code, float& value) noexcept;
    void makeEvent(int code) noexcept;
    // Writes `e` into the event for `code` and passes it on.
    void writeAndPass(const unsigned char* message, int length, int code, float e) noexcept;
    float curve(float v) noexcept;

    std::atomic<std::int32_t> m_input { kNoteVel };
    std::atomic<std::int32_t> m_output { 1 };
    std::atomic<std::int32_t> m_convert { kOff };
    std::atomic<bool> m_smoothing { false };
    std::atomic<float> m_randomAmount { 0.0f };
    std::atomic<float> m_step { 1.0f };
    std::array<std::atomic<float>, 8> m_points {};
    float m_target = 0.0f;
    float m_smoothed = 0.0f;
    float m_values[2] = {}; // last input, last output
    int m_lastKind = -1;
    int m_lastData1 = 0;
    int m_lastData2 = 0;
    float m_lastBend = 0.5f;
    unsigned char m_bendRange[2] = { 2, 2 };
    std::int32_t m_bendWord = 0;
    char m_text[64] = {};
    float m_sampleRate = 44100.0f;
    ZqRandom m_random { ZqRandom::seedFor("MidiTransformer", 0) };
};
