#include "soundengine/parts/midi/sustainresonance.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/framework/qkparametertype.h"

#include <cmath>
#include <cstring>

namespace
{

struct ResonanceTypes {
    qkParameterTypeExp levelTime { 0.01f, 100.0f, "%.01f", "dB/sec" };
    qkParameterTypeExp velocityTime { 0.01f, 100.0f, "%.01f", "/sec" };
    qkParameterTypePercent percent { "%.0f" };
};

const ResonanceTypes& types()
{
    static const ResonanceTypes t;
    return t;
}

std::int32_t int32At(const unsigned char* at) noexcept
{
    std::int32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

float floatAt(const unsigned char* at) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

const qkParameterInfo* SustainResonance::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const ResonanceTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows { entry("TimeToLevel", "Time To Level", 0.5f, &t.levelTime),
            entry("TimeToVelocity", "Time To Velocity", 0.5f, &t.velocityTime),
            entry("TimeKeytrack", "Time Keytrack", 0.5f, &t.percent),
            entry("SlowDelay", "Slow Delay", 0.5f, &t.percent), entry("SlowDecay", "Slow Decay", 0.5f, &t.percent) };
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

SustainResonance::SustainResonance(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        applyParameter(i, getParameter(i));
}

SustainResonance::~SustainResonance() = default;

void SustainResonance::applyParameter(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kTimeToLevel:
        m_levelRate.store(-std::exp(9.22f * v - 6.78f), relaxed);
        break;
    case kTimeToVelocity:
        m_velocityRate.store(-std::exp(9.22f * v - 4.61f), relaxed);
        break;
    case kTimeKeytrack:
        m_keytrackFactor.store(0.05775f * v, relaxed);
        break;
    case kSlowDelay:
        m_slowDelay.store(10.0f * v * v, relaxed);
        break;
    case kSlowDecay:
        m_slowDecay.store(v * v, relaxed);
        break;
    default:
        break;
    }
}

void SustainResonance::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kParameters)
        applyParameter(index, getParameter(index));
}

void SustainResonance::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    m_heldKeys.allNotesOff();
    m_pedalDown = false;
    m_frameCounter = 0;
    const qkStreamInfo* stream = getStreamInfo();
    const float rate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_invSampleRate = 1.0f / rate;
}

void SustainResonance::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    m_frameCounter += static_cast<std::uint32_t>(frames);
    ZqMidiPart::render(inputs, outputs, frames, flags, offset);
}

long SustainResonance::midi(const unsigned char* message)
{
    if (message)
        (void)midiMessage(message, message[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(message[0]));
    return 1;
}

void SustainResonance::sendResonance(int note) noexcept
{
    const NoteOnFacts& on = m_noteOns[static_cast<std::size_t>(note)];
    constexpr auto relaxed = std::memory_order_relaxed;
    // An unsigned difference: a counter that wrapped since still gives the age.
    const std::uint32_t frames = m_frameCounter - on.onFrame;
    const double seconds = static_cast<double>(frames) * static_cast<double>(m_invSampleRate);
    double te = seconds * std::exp((note - 60) * static_cast<double>(m_keytrackFactor.load(relaxed)));
    const double velocity = std::trunc(on.onVelocity + static_cast<double>(m_velocityRate.load(relaxed)) * te);
    if (!(velocity > 0.0))
        return;
    const double slowDelay = m_slowDelay.load(relaxed);
    if (te > slowDelay)
        te = (te - slowDelay) * static_cast<double>(m_slowDecay.load(relaxed)) + slowDelay;
    ZqNoteOn record;
    record.note = static_cast<std::uint8_t>(note);
    record.velocity = static_cast<std::uint8_t>(static_cast<int>(velocity) & 0xFF);
    record.keyOffset = on.onSemitones;
    record.tune = on.onPitch;
    record.gain = static_cast<float>(on.onLevel * std::exp(static_cast<double>(m_levelRate.load(relaxed)) * te));
    unsigned char bytes[kMessageBytes] = {};
    std::memcpy(bytes, &record, sizeof record);
    (void)forward(bytes, recordLength(ZqNoteOn::kStatus));
}

bool SustainResonance::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    const int status = message[0];
    switch (status & 0xF0) {
    case 0x10:
    case 0x60: {
        if (length < 16)
            return forward(message, length);
        const int note = message[1] & 0x7F;
        m_heldKeys.noteOn(note);
        NoteOnFacts& on = m_noteOns[static_cast<std::size_t>(note)];
        on.onFrame = m_frameCounter;
        on.onVelocity = message[2];
        on.onSemitones = int32At(message + 4);
        on.onPitch = floatAt(message + 8);
        on.onLevel = floatAt(message + 12);
        return m_pedalDown ? forward(message, length) : true;
    }
    case 0x80:
    case 0x90:
        if (length >= 2)
            m_heldKeys.noteOff(message[1] & 0x7F);
        return true; // note-offs are held back
    case 0xB0: {
        if (length < 3)
            return forward(message, length);
        const int controller = message[1];
        if (controller == 123 || controller == 120) {
            m_heldKeys.allNotesOff();
        } else if (controller == 64) {
            const bool down = message[2] > 63;
            if (down != m_pedalDown) {
                m_pedalDown = down;
                if (!down) {
                    const unsigned char allNotesOff[3] = { 0xB0, 0x7B, 0x00 };
                    (void)forward(allNotesOff, 3);
                } else {
                    for (int i = 0; i < m_heldKeys.count(); ++i)
                        sendResonance(m_heldKeys.at(i));
                }
            }
        }
        return forward(message, length);
    }
    default:
        return forward(message, length);
    }
}
