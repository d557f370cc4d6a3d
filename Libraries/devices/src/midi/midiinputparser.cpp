#include "devices/linux/midiinputparser.h"

namespace ulvoMidi
{

MidiInputParser::MidiInputParser(std::size_t maxSysExBytes)
    : m_maxSysExBytes(maxSysExBytes < 2 ? 2 : maxSysExBytes)
{
    m_short.reserve(4);
    m_sysEx.reserve(m_maxSysExBytes);
    m_realtime.reserve(1);
}

void MidiInputParser::reset() noexcept
{
    m_state = kIdle;
    m_short.clear();
    m_sysEx.clear();
}

void MidiInputParser::parse(const std::uint8_t* bytes, std::size_t count, double timestamp, Receiver& receiver) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b >= ulvoMidiMessage::kMidiClock) {
            m_realtime.clear();
            m_realtime.append(b);
            m_realtime.setTimestamp(timestamp);
            receiver.midiMessage(m_realtime);
            continue;
        }
        switch (m_state) {
        case kSysExState:
            m_sysEx.append(b);
            if (b == ulvoMidiMessage::kSysExEnd) {
                m_state = kIdle;
                receiver.midiMessage(m_sysEx);
                m_sysEx.clear();
            } else if (m_sysEx.length() >= m_maxSysExBytes) {
                m_droppedSysEx.fetch_add(1, std::memory_order_relaxed);
                m_state = kIdle;
                m_sysEx.clear();
            }
            break;
        case kIdle:
            if (b == ulvoMidiMessage::kSysEx) {
                m_sysEx.clear();
                m_sysEx.setTimestamp(timestamp);
                m_sysEx.append(b);
                m_state = kSysExState;
            } else if (const int length = ulvoMidiMessage::lengthFromByte(b); length == 1) {
                m_short.clear();
                m_short.append(b);
                m_short.setTimestamp(timestamp);
                receiver.midiMessage(m_short);
                m_short.clear();
            } else if (length >= 2) {
                m_short.clear();
                m_short.append(b);
                m_state = length;
            } else {
                // A stray data byte: dropped (this runs on the delivering thread, which never logs).
                m_short.clear();
            }
            break;
        case 2:
            m_short.append(b);
            m_short.setTimestamp(timestamp);
            m_state = kIdle;
            receiver.midiMessage(m_short);
            m_short.clear();
            break;
        default:
            m_short.append(b);
            --m_state;
            break;
        }
    }
}

} // namespace ulvoMidi
