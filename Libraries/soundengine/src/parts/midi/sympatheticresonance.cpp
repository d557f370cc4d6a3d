#include "soundengine/parts/midi/sympatheticresonance.h"

#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/framework/qkparametertype.h"

#include <cstring>

namespace
{

// The interval (played minus held) of each parameter; 0 for "Dummy", which sets nothing.
constexpr int kIntervals[SympatheticResonance::kParameters] = { -24, -19, -12, -7, -5, 0, 5, 7, 12, 19 };

// One entry of a held key's row: held minus played, and the harmonic it rings at.
struct Resonance {
    int heldMinusPlayed;
    int transposition;
};

constexpr Resonance kLowRow[] = { { 24, 0 }, { 19, 0 }, { 12, 0 }, { 7, 12 }, { 5, 19 } };
constexpr Resonance kMiddleRow[]
    = { { 24, 0 }, { 19, 0 }, { 12, 0 }, { 7, 12 }, { 5, 19 }, { -5, 24 }, { -7, 19 }, { -12, 12 }, { -19, 19 } };
constexpr Resonance kUpperRow[] = { { 24, 0 }, { 19, 0 }, { 12, 0 }, { 7, 12 }, { 5, 19 }, { -12, 12 } };
constexpr Resonance kHighRow[] = { { 12, 0 }, { 7, 12 }, { 5, 19 }, { -12, 12 } };
constexpr Resonance kTopRow[] = { { 12, 0 }, { -12, 12 } };

template <std::size_t N> int lookUp(const Resonance (&row)[N], int heldMinusPlayed) noexcept
{
    for (const Resonance& r : row) {
        if (r.heldMinusPlayed == heldMinusPlayed)
            return r.transposition;
    }
    return -1;
}

const qkParameterTypedB& levelType()
{
    static const qkParameterTypedB type(0.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}

} // namespace

const qkParameterInfo* SympatheticResonance::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const qkParameterTypedB* t = &levelType();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows { entry("Minus24", "-24", 0.7f, t),
            entry("Minus19", "-19", 0.82f, t), entry("Minus12", "-12", 1.0f, t), entry("Minus7", "-7", 0.57f, t),
            entry("Minus5", "-5", 0.41f, t), entry("Dummy", "Dummy", 0.0f, t), entry("Plus5", "+5", 0.41f, t),
            entry("Plus7", "+7", 0.57f, t), entry("Plus12", "+12", 1.0f, t), entry("Plus19", "+19", 0.82f, t) };
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

SympatheticResonance::SympatheticResonance(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    for (std::atomic<float>& level : m_intervalLevel)
        level.store(0.0f, std::memory_order_relaxed);
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

SympatheticResonance::~SympatheticResonance() = default;

void SympatheticResonance::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index < 0 || index >= kParameters || index == kDummy)
        return;
    const float v = getParameter(index);
    m_intervalLevel[static_cast<std::size_t>(24 + kIntervals[index])].store(v * v, std::memory_order_relaxed);
}

float SympatheticResonance::intervalLevel(int slot) const noexcept
{
    if (slot < 0 || slot >= kIntervalSlots)
        return 0.0f;
    return m_intervalLevel[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
}

int SympatheticResonance::resonanceTransposition(int held, int played) noexcept
{
    const int d = held - played;
    if (held < 0 || held > 90)
        return -1;
    if (held <= 20)
        return lookUp(kLowRow, d);
    if (held <= 69)
        return lookUp(kMiddleRow, d);
    if (held <= 74)
        return lookUp(kUpperRow, d);
    if (held <= 81)
        return lookUp(kHighRow, d);
    return lookUp(kTopRow, d);
}

void SympatheticResonance::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    m_heldKeys.allNotesOff();
}

long SympatheticResonance::midi(const unsigned char* message)
{
    if (message)
        (void)midiMessage(message, message[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(message[0]));
    return 1;
}

void SympatheticResonance::resonate(int played, int velocity) noexcept
{
    for (int i = 0; i < m_heldKeys.count(); ++i) {
        const int held = m_heldKeys.at(i);
        const int transposition = resonanceTransposition(held, played);
        if (transposition < 0)
            continue;
        ZqNoteOn record = ZqNoteOn::fromMidi(held, velocity);
        record.keyOffset = transposition;
        record.gain = intervalLevel(24 - (held - played));
        unsigned char bytes[kMessageBytes] = {};
        std::memcpy(bytes, &record, sizeof record);
        (void)forward(bytes, recordLength(ZqNoteOn::kStatus));
    }
}

bool SympatheticResonance::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    const int kind = message[0] & 0xF0;
    switch (kind) {
    case 0x10:
    case 0x60:
    case 0x90:
        if (length < 3)
            return forward(message, length);
        if (message[2] > 0) {
            const int played = message[1] & 0x7F;
            resonate(played, message[2]);
            m_heldKeys.noteOn(played);
            return true; // the played note itself stays here
        }
        m_heldKeys.noteOff(message[1] & 0x7F);
        return forward(message, length);
    case 0x80:
        if (length >= 2)
            m_heldKeys.noteOff(message[1] & 0x7F);
        return forward(message, length);
    case 0xB0:
        if (length >= 3 && (message[1] == 123 || message[1] == 120))
            m_heldKeys.allNotesOff();
        return forward(message, length);
    default:
        return forward(message, length);
    }
}
