#include "soundengine/parts/midi/midichord.h"

#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cstring>

namespace
{

struct ChordTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeInt semi { -24, 24, "", "%+d" };
    qkParameterTypeFloat cents { -100.0f, 100.0f, "%+.0f", "" };
    qkParameterTypeInt velocity { -64, 64, "", "%+d" };
};

const ChordTypes& types()
{
    static const ChordTypes t;
    return t;
}

constexpr const char* kNames[MidiChord::kParameters]
    = { "On1", "Semi1", "Cent1", "Vel1", "On2", "Semi2", "Cent2", "Vel2", "On3", "Semi3", "Cent3", "Vel3", "On4",
          "Semi4", "Cent4", "Vel4", "On5", "Semi5", "Cent5", "Vel5", "On6", "Semi6", "Cent6", "Vel6" };
constexpr const char* kLabels[MidiChord::kParameters] = { "Note 1", "Note 1 Semi", "Note 1 Cents", "Note 1 Vel",
    "Note 2", "Note 2 Semi", "Note 2 Cents", "Note 2 Vel", "Note 3", "Note 3 Semi", "Note 3 Cents", "Note 3 Vel",
    "Note 4", "Note 4 Semi", "Note 4 Cents", "Note 4 Vel", "Note 5", "Note 5 Semi", "Note 5 Cents", "Note 5 Vel",
    "Note 6", "Note 6 Semi", "Note 6 Cents", "Note 6 Vel" };

} // namespace

const qkParameterInfo* MidiChord::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const ChordTypes& t = types();
        std::array<qkParameterInfo, kParameters> rows {};
        for (int n = 0; n < kNotes; ++n) {
            const int at = 4 * n;
            const float semi = n == 1 ? 0.56f : n == 2 ? 0.65f : 0.5f;
            rows[at] = qkParameterInfo::withDisplay(kNames[at], kLabels[at], n < 3 ? 1.0f : 0.0f, &t.onOff);
            rows[at + 1] = qkParameterInfo::withDisplay(kNames[at + 1], kLabels[at + 1], semi, &t.semi);
            rows[at + 2] = qkParameterInfo::withDisplay(kNames[at + 2], kLabels[at + 2], 0.5f, &t.cents);
            rows[at + 3] = qkParameterInfo::withDisplay(kNames[at + 3], kLabels[at + 3], 0.5f, &t.velocity);
        }
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

MidiChord::MidiChord(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

MidiChord::~MidiChord() = default;

void MidiChord::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const ChordTypes& t = types();
    Note& note = m_notes[static_cast<std::size_t>(index / 4)];
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index % 4) {
    case 0:
        note.on.store(t.onOff.value2int(value) != 0, relaxed);
        break;
    case 1:
        note.semi.store(t.semi.value2int(value), relaxed);
        break;
    case 2:
        note.cents.store(2.0f * value - 1.0f, relaxed);
        break;
    default:
        note.velocity.store(t.velocity.value2int(value), relaxed);
        break;
    }
}

void MidiChord::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPart::reset(streamInfo);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

bool MidiChord::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length < ZqNoteOn::kBytes || message[0] != ZqNoteOn::kStatus)
        return ZqMidiPart::midiMessage(message, length);
    const ZqNoteOn incoming = ZqNoteOn::read(message);
    unsigned char copy[kMessageBytes] = {};
    const int n = std::min(length, kMessageBytes);
    std::memcpy(copy, message, static_cast<std::size_t>(n));
    constexpr auto relaxed = std::memory_order_relaxed;
    for (const Note& note : m_notes) {
        if (!note.on.load(relaxed))
            continue;
        ZqNoteOn record = incoming;
        record.keyOffset = incoming.keyOffset + note.semi.load(relaxed);
        record.tune = incoming.tune + note.cents.load(relaxed);
        record.velocity
            = static_cast<std::uint8_t>(std::clamp(incoming.velocity + note.velocity.load(relaxed), 1, 127));
        std::memcpy(copy, &record, sizeof record);
        (void)ZqMidiPart::midiMessage(copy, n);
    }
    return true;
}
