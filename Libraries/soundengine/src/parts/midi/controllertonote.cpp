#include "soundengine/parts/midi/controllertonote.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

struct PedalTypes {
    qkParameterTypeNote note { -1, 127, "%s%d" };
    qkParameterTypeInt controller { 1, 119 };
    qkParameterTypeOnOff onOff;
};

const PedalTypes& types()
{
    static const PedalTypes t;
    return t;
}

constexpr int kControllers[3] = { 64, 66, 67 };

} // namespace

const qkParameterInfo* ControllerToNote::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const PedalTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows { entry("SusDown", "Sus Down", 0.28125f, &t.note),
            entry("SusUp", "Sus Up", 0.0f, &t.note), entry("SostDown", "Sost Down", 0.296875f, &t.note),
            entry("SostUp", "Sost Up", 0.0f, &t.note), entry("SoftDown", "Soft Down", 0.3125f, &t.note),
            entry("SoftUp", "Soft Up", 0.0f, &t.note), entry("UserCC", "User CC", 0.0f, &t.controller),
            entry("UserDown", "User On", 0.476562f, &t.note), entry("UserUp", "User Off", 0.0f, &t.note),
            entry("UserTrigger", "User Trigger", 0.0f, &t.onOff) };
        rows[kUserTrigger].description = "Trigger the user-defined note(s)";
        rows[kUserTrigger].kind = static_cast<std::int32_t>(qkFourCC("butn"));
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

ControllerToNote::ControllerToNote(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_changed.store(false, std::memory_order_relaxed);
}

ControllerToNote::~ControllerToNote() = default;

void ControllerToNote::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const qkParameterInfo& info = PI()[index];
    m_values[static_cast<std::size_t>(index)].store(info.type->value2int(value), std::memory_order_relaxed);
    if (index != kUserTrigger)
        m_changed.store(true, std::memory_order_relaxed);
}

void ControllerToNote::allNotesOff() noexcept
{
    const unsigned char message[3] = { 0xB0, 0x7B, 0x00 };
    (void)ZqMidiPart::midiMessage(message, 3);
}

void ControllerToNote::reset(qkStreamInfo* streamInfo)
{
    allNotesOff();
    m_lastValue.fill(0);
    m_lastFrame.fill(0);
    m_frames = 0;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_triggerActed = 0;
    m_changed.store(false, std::memory_order_relaxed);
    ZqMidiPart::reset(streamInfo);
    if (const qkStreamInfo* stream = getStreamInfo())
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
}

void ControllerToNote::startNote(int note, int velocity, bool release) noexcept
{
    ZqNoteOn record = ZqNoteOn::fromMidi(note, velocity);
    record.oneShot = release ? 1 : 0;
    unsigned char bytes[kMessageBytes] = {};
    std::memcpy(bytes, &record, sizeof record);
    (void)ZqMidiPart::midiMessage(bytes, ZqNoteOn::kBytes);
}

void ControllerToNote::stopNote(int note) noexcept
{
    const unsigned char message[3] = { 0x90, static_cast<unsigned char>(note & 0x7F), 0x00 };
    (void)ZqMidiPart::midiMessage(message, 3);
}

void ControllerToNote::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (m_changed.exchange(false, relaxed))
        allNotesOff();
    const std::int32_t trigger = m_values[kUserTrigger].load(relaxed);
    if (trigger != m_triggerActed) {
        m_triggerActed = trigger;
        const int on = m_values[kUserDown].load(relaxed);
        const int off = m_values[kUserUp].load(relaxed);
        const bool pressed = trigger != 0;
        if (!pressed && on >= 0)
            stopNote(on);
        const int note = pressed ? on : off;
        if (note >= 0)
            startNote(note, 64, !pressed);
    }
    m_frames = static_cast<std::int32_t>((static_cast<std::int64_t>(m_frames) + frames) & 0x7FFFFFFF);
    ZqMidiPart::render(inputs, outputs, frames, flags, offset);
}

bool ControllerToNote::midiMessage(const unsigned char* message, int length) noexcept
{
    if (message && length >= 3 && (message[0] & 0xF0) == 0xB0) {
        constexpr auto relaxed = std::memory_order_relaxed;
        const int controller = message[1];
        int pedal = -1;
        for (int k = 0; k < 3; ++k)
            pedal = controller == kControllers[k] ? k : pedal;
        if (pedal < 0 && controller == m_values[kUserCC].load(relaxed))
            pedal = kUser;
        if (pedal >= 0) {
            const std::size_t p = static_cast<std::size_t>(pedal);
            const std::int32_t dt = m_frames - m_lastFrame[p];
            m_lastFrame[p] = m_frames;
            const int value = message[2];
            const int last = m_lastValue[p];
            const bool pressed = (value & 0x40) != 0;
            if (pressed != ((last & 0x40) != 0)) {
                const int down = m_values[pedal == kUser ? kUserDown : kSusDown + 2 * pedal].load(relaxed);
                const int up = m_values[pedal == kUser ? kUserUp : kSusUp + 2 * pedal].load(relaxed);
                const int start = pressed ? down : up;
                const int stop = pressed ? up : down;
                if (stop >= 0)
                    stopNote(stop);
                if (start >= 0) {
                    int velocity = 64;
                    if (last != 0 && last != 127 && dt > 0) {
                        const float speed
                            = static_cast<float>(std::abs(last - value)) * 0.1f * m_sampleRate / static_cast<float>(dt);
                        velocity = static_cast<int>(std::clamp(speed, 1.0f, 127.0f));
                    }
                    startNote(start, velocity, !pressed);
                }
            }
            m_lastValue[p] = value;
        }
    }
    return ZqMidiPart::midiMessage(message, length);
}
