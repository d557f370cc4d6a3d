#include "soundengine/parts/synths/miditracker.h"

namespace
{

const qkParameterTypedB& dummyType()
{
    static const qkParameterTypedB type(12.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}

} // namespace

const qkParameterInfo MIDITracker::PI[1] = {
    qkParameterInfo(0, "Dummy", 0, 0.5f, "Dummy", &dummyType(), nullptr, 0),
};

MIDITracker::MIDITracker(qkDSP_Parent* parent, qkStreamInfo* info)
    : qkDSP(parent, info)
{
    initParams(PI, 1, 1);
}

void MIDITracker::setCallback(Callback callback, void* data) noexcept
{
    m_callback = callback;
    m_data = data;
}

void MIDITracker::render(float**, float**, long frames, long&, long)
{
    if (frames > 0)
        m_frames += static_cast<std::uint32_t>(frames);
}

long MIDITracker::midi(const unsigned char* message)
{
    if (!message || !m_callback)
        return 0;
    switch (message[0]) {
    case 0x10:
    case 0x60:
    case 0x80:
    case 0x90:
    case 0xB0:
    case 0xE0:
        m_callback(m_data, message, static_cast<int>(static_cast<std::int32_t>(m_frames)));
        return 1;
    default:
        return 0;
    }
}
