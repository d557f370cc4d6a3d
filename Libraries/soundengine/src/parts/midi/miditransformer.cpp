#include "soundengine/parts/midi/miditransformer.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int kCodes[9] = { MidiTransformer::kNotePitch, MidiTransformer::kNoteVel, MidiTransformer::kPitchBend,
    MidiTransformer::kAftertouch, 1, 7, 64, 66, 67 };

struct TransformerTypes {
    qkParameterTypeString events { "Note Pitch|Note Vel|Pitch Bend|Aftertouch|Mod Wheel|Expression|Sustain|"
                                   "Sostenuto|Soft Pedal",
        -1 };
    qkParameterTypePercent percent;
    qkParameterTypeSquared smooth { 0.0f, 100.0f, "%.2f", "s" };
    qkParameterTypeString convert { "Off|On|Replace|Offset", -1 };
};

const TransformerTypes& types()
{
    static const TransformerTypes t;
    return t;
}

qkParameterInfo helped(qkParameterInfo info, const char* help)
{
    info.description = help;
    return info;
}

int toByte(float x) noexcept
{
    return std::clamp(static_cast<int>(x * 127.0f + 0.5f), 0, 127);
}

} // namespace

const qkParameterInfo* MidiTransformer::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const TransformerTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows {
            helped(entry("Input", "Input", 0.13f, &t.events), "Type of event to transform"),
            helped(entry("Random", "Random", 0.0f, &t.percent), "Random offset added to each event"),
            helped(entry("Smooth", "Smooth", 0.0f, &t.smooth), "Smoothing of output values"),
            helped(entry("Convert", "Convert", 0.0f, &t.convert), "Output or modify a different event type"),
            helped(entry("Output", "Output", 0.5f, &t.events), "Output event type"),
            entry("X0", "X0", 0.0f, &t.percent),
            entry("Y0", "Y0", 0.0f, &t.percent),
            entry("X1", "X1", 0.3f, &t.percent),
            entry("Y1", "Y1", 0.3f, &t.percent),
            entry("X2", "X2", 0.7f, &t.percent),
            entry("Y2", "Y2", 0.7f, &t.percent),
            entry("X3", "X3", 1.0f, &t.percent),
            entry("Y3", "Y3", 1.0f, &t.percent),
        };
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

MidiTransformer::MidiTransformer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

MidiTransformer::~MidiTransformer() = default;

void MidiTransformer::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const TransformerTypes& t = types();
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kInput:
    case kOutput:
        (index == kInput ? m_input : m_output).store(kCodes[std::clamp(t.events.value2int(value), 0, 8)], relaxed);
        break;
    case kRandom:
        m_randomAmount.store(value * 0.5f, relaxed);
        break;
    case kSmooth: {
        // The squared law: 100 x value² seconds to cover the whole range.
        const double seconds = 100.0 * static_cast<double>(value) * static_cast<double>(value);
        m_smoothing.store(value >= 0.01f, relaxed);
        m_step.store(static_cast<float>(1.0 / (static_cast<double>(m_sampleRate) * seconds + 1.0)), relaxed);
        break;
    }
    case kConvert:
        m_convert.store(std::clamp(t.convert.value2int(value), 0, 3), relaxed);
        break;
    default:
        m_points[static_cast<std::size_t>(index - kX0)].store(value, relaxed);
        break;
    }
}

const char* MidiTransformer::getData(long id, long& size)
{
    if (id == kValuesData) {
        size = sizeof m_values;
        return reinterpret_cast<const char*>(m_values);
    }
    if (id == kTextData) {
        m_text[0] = 0;
        const int kind = m_lastKind;
        if (kind == ZqNoteOn::kStatus || (kind & 0xF0) == 0x90) {
            if (m_lastData2 > 0)
                std::snprintf(m_text, sizeof m_text, "Note %d, vel = %d", m_lastData1, m_lastData2);
            else
                std::snprintf(m_text, sizeof m_text, "Note Off %d", m_lastData1);
        } else if ((kind & 0xF0) == 0x80) {
            std::snprintf(m_text, sizeof m_text, "Note Off %d", m_lastData1);
        } else if (kind == 0x30) {
            std::snprintf(m_text, sizeof m_text, "Pitch Bend = %d", static_cast<int>(m_lastBend * 16383.0f - 8191.5f));
        } else if ((kind & 0xF0) == 0xE0) {
            std::snprintf(m_text, sizeof m_text, "Pitch Bend = %d", m_lastData1 + m_lastData2 * 128 - 8192);
        } else if ((kind & 0xF0) == 0xB0) {
            std::snprintf(m_text, sizeof m_text, "Controller %d = %d", m_lastData1, m_lastData2);
        } else if ((kind & 0xF0) == 0xD0) {
            std::snprintf(m_text, sizeof m_text, "Aftertouch = %d", m_lastData1);
        }
        size = static_cast<long>(std::strlen(m_text) + 1);
        return m_text;
    }
    size = 0;
    return nullptr;
}

void MidiTransformer::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPart::reset(streamInfo);
    if (const qkStreamInfo* stream = getStreamInfo())
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

bool MidiTransformer::valueOf(const unsigned char* m, int length, int& code, float& value) noexcept
{
    const int kind = m[0];
    if (kind == ZqNoteOn::kStatus && length >= ZqNoteOn::kBytes) {
        const ZqNoteOn record = ZqNoteOn::read(m);
        code = m_input.load(std::memory_order_relaxed) == kNotePitch ? kNotePitch : kNoteVel;
        value = code == kNotePitch ? static_cast<float>(record.note + record.keyOffset) / 127.0f
                                   : static_cast<float>(record.velocity - 1) / 126.0f;
        return true;
    }
    if (kind == 0x30 && length >= 12) {
        float bend = 0.0f;
        std::memcpy(m_bendRange, m + 1, 2);
        std::memcpy(&m_bendWord, m + 8, 4);
        std::memcpy(&bend, m + 4, 4);
        value = std::clamp(bend * 0.5f + 0.5f, 0.0f, 1.0f);
        m_lastBend = value;
        code = kPitchBend;
        return true;
    }
    if (length < 3)
        return false;
    switch (kind & 0xF0) {
    case 0xB0:
        code = m[1];
        value = static_cast<float>(m[2]) / 127.0f;
        return true;
    case 0xD0:
        code = kAftertouch;
        value = static_cast<float>(m[1]) / 127.0f;
        return true;
    case 0xE0: {
        const int b = m[2] * 128 + m[1];
        code = kPitchBend;
        value = b >= 16257 ? 1.0f
            : b <= 8192    ? static_cast<float>(b - 8192) * 0.5f / 8192.0f + 0.5f
                           : static_cast<float>(b - 8192) * 0.5f / 8064.0f + 0.5f;
        return true;
    }
    default:
        return false;
    }
}

float MidiTransformer::curve(float v) noexcept
{
    float p[8];
    for (int k = 0; k < 8; ++k)
        p[k] = m_points[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
    int a = 1;
    if (v < p[2])
        a = 0;
    else if (v >= p[4])
        a = 2;
    const float xa = p[2 * a];
    const float ya = p[2 * a + 1];
    const float xb = p[2 * a + 2];
    const float yb = p[2 * a + 3];
    float out = ya + (xb - xa > 0.0f ? (yb - ya) * (v - xa) / (xb - xa) : 0.0f);
    out += m_random.bipolarRandom() * m_randomAmount.load(std::memory_order_relaxed);
    return std::clamp(out, 0.0f, 1.0f);
}

void MidiTransformer::writeAndPass(const unsigned char* message, int length, int code, float e) noexcept
{
    m_values[1] = e;
    unsigned char copy[kMessageBytes] = {};
    const int n = std::min(length, kMessageBytes);
    std::memcpy(copy, message, static_cast<std::size_t>(n));
    if (code == kPitchBend && copy[0] == 0x30) {
        const float bend = 2.0f * e - 1.0f;
        std::memcpy(copy + 4, &bend, 4);
    } else if (code == kNotePitch && copy[0] == ZqNoteOn::kStatus) {
        const std::int32_t transpose = toByte(e) - copy[1];
        std::memcpy(copy + 4, &transpose, 4);
    } else if (code == kAftertouch) {
        copy[1] = static_cast<unsigned char>(toByte(e));
    } else {
        copy[2] = static_cast<unsigned char>(toByte(e));
    }
    (void)ZqMidiPart::midiMessage(copy, n);
}

void MidiTransformer::makeEvent(int code) noexcept
{
    const float x = m_smoothed;
    unsigned char bytes[kMessageBytes] = {};
    int length = 3;
    if (code == kNotePitch || code == kNoteVel) {
        ZqNoteOn record = code == kNotePitch
            ? ZqNoteOn::fromMidi(toByte(x), 80)
            : ZqNoteOn::fromMidi(60, std::clamp(static_cast<int>(x * 126.0f + 1.5f), 1, 127));
        record.oneShot = 1;
        std::memcpy(bytes, &record, sizeof record);
        length = ZqNoteOn::kBytes;
    } else if (code == kPitchBend) {
        bytes[0] = 0x30;
        std::memcpy(bytes + 1, m_bendRange, 2);
        const float bend = 2.0f * x - 1.0f;
        std::memcpy(bytes + 4, &bend, 4);
        std::memcpy(bytes + 8, &m_bendWord, 4);
        length = 20;
    } else if (code == kAftertouch) {
        bytes[0] = 0xD0;
        bytes[1] = static_cast<unsigned char>(toByte(x));
    } else {
        bytes[0] = 0xB0;
        bytes[1] = static_cast<unsigned char>(code & 0x7F);
        bytes[2] = static_cast<unsigned char>(toByte(x));
    }
    (void)ZqMidiPart::midiMessage(bytes, length);
}

bool MidiTransformer::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return ZqMidiPart::midiMessage(message, length);
    m_lastKind = message[0];
    m_lastData1 = length > 1 ? message[1] : 0;
    m_lastData2 = length > 2 ? message[2] : 0;
    if (message[0] == ZqNoteOn::kStatus && length >= 8) {
        std::int32_t transpose = 0;
        std::memcpy(&transpose, message + 4, 4);
        m_lastData1 = message[1] + transpose;
    }
    int code = -1;
    float v = 0.0f;
    if (!valueOf(message, length, code, v))
        return ZqMidiPart::midiMessage(message, length);
    constexpr auto relaxed = std::memory_order_relaxed;
    const int input = m_input.load(relaxed);
    const int output = m_output.load(relaxed);
    const int mode = m_convert.load(relaxed);
    const bool isNote = message[0] == ZqNoteOn::kStatus;
    // A note record is of the input type when the input is a note type; of the output type likewise.
    const bool ofInput = isNote ? (input == kNotePitch || input == kNoteVel) : code == input;
    const bool ofOutput = isNote ? (output == kNotePitch || output == kNoteVel) : code == output;
    auto ownValue = [&](int as) {
        float own = v;
        int c = as;
        float w = 0.0f;
        if (isNote) {
            const ZqNoteOn record = ZqNoteOn::read(message);
            own = as == kNotePitch ? static_cast<float>(record.note + record.keyOffset) / 127.0f
                                   : static_cast<float>(record.velocity - 1) / 126.0f;
        } else if (valueOf(message, length, c, w)) {
            own = w;
        }
        return own;
    };
    auto replaceOrOffset = [&]() {
        const float e
            = mode == kReplace ? m_smoothed : std::clamp(m_smoothed * 2.0f - 1.0f + ownValue(output), 0.0f, 1.0f);
        writeAndPass(message, length, output, e);
    };
    if (ofInput) {
        if (isNote)
            v = ownValue(input);
        m_values[0] = v;
        float p0 = m_points[0].load(relaxed);
        float p3 = m_points[6].load(relaxed);
        if (v < p0 || v > p3)
            return true; // outside the curve: dropped
        m_target = curve(v);
        if (!m_smoothing.load(relaxed))
            m_smoothed = m_target;
        switch (mode) {
        case kOn:
            makeEvent(output);
            return true;
        case kReplace:
        case kOffset:
            if (ofOutput)
                replaceOrOffset();
            else
                (void)ZqMidiPart::midiMessage(message, length);
            return true;
        default:
            writeAndPass(message, length, input, m_smoothed);
            return true;
        }
    }
    if (ofOutput && (mode == kReplace || mode == kOffset)) {
        replaceOrOffset();
        return true;
    }
    return ZqMidiPart::midiMessage(message, length);
}

void MidiTransformer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    ZqMidiPart::render(inputs, outputs, frames, flags, offset);
    constexpr auto relaxed = std::memory_order_relaxed;
    if (!m_smoothing.load(relaxed) || m_smoothed == m_target)
        return;
    const float move = static_cast<float>(frames) * m_step.load(relaxed);
    m_smoothed = m_smoothed < m_target ? std::min(m_target, m_smoothed + move) : std::max(m_target, m_smoothed - move);
    const int mode = m_convert.load(relaxed);
    const int code = mode == kOn ? m_output.load(relaxed) : mode == kOff ? m_input.load(relaxed) : -1;
    if (code >= 0 && code != kNotePitch && code != kNoteVel)
        makeEvent(code);
}
