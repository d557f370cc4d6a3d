#include "soundengine/parts/midi/thru.h"

#include "soundengine/framework/zqslicenoteon.h"

Thru::Thru(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
}

Thru::~Thru() = default;

void Thru::reset(qkStreamInfo* streamInfo)
{
    m_activity.store(0, std::memory_order_relaxed);
    qkDSP::reset(streamInfo);
}

const char* Thru::getData(long id, long& size)
{
    if (id == kPadInfo) {
        size = static_cast<long>(sizeof m_padInfo);
        return reinterpret_cast<const char*>(m_padInfo.data());
    }
    if (id == kPadState) {
        // Hands out the count, then moves a running count on (a message meanwhile may have restarted it).
        std::int32_t current = m_activity.load(std::memory_order_relaxed);
        std::int32_t next = 0;
        do {
            m_activityShown = current;
            next = current == 0 ? 0 : (current + 1 > kLastActivity ? 0 : current + 1);
        } while (current != 0 && !m_activity.compare_exchange_weak(current, next, std::memory_order_relaxed));
        size = static_cast<long>(sizeof m_activityShown);
        return reinterpret_cast<const char*>(&m_activityShown);
    }
    return qkDSP::getData(id, size);
}

long Thru::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    return midiMessage(message, message[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(message[0])) ? 1 : 0;
}

bool Thru::midiMessage(const unsigned char* message, int length) noexcept
{
    if (message && length > 0) {
        if ((message[0] & 0xF0) == 0xB0 && length >= 2 && message[1] >= 120) {
            m_activity.store(0, std::memory_order_relaxed);
        } else {
            std::int32_t idle = 0;
            (void)m_activity.compare_exchange_strong(idle, 1, std::memory_order_relaxed);
        }
    }
    return forward(message, length);
}
