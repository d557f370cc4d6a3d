#include "soundengine/parts/synths/notestacks.h"

void MonoNotes::drop(int index) noexcept
{
    for (int i = index; i + 1 < m_count; ++i)
        m_entries[static_cast<std::size_t>(i)] = m_entries[static_cast<std::size_t>(i + 1)];
    --m_count;
}

void MonoNotes::removeNoteFromList(int note) noexcept
{
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[static_cast<std::size_t>(i)].note == static_cast<std::uint8_t>(note)) {
            drop(i);
            return;
        }
    }
}

bool MonoNotes::add(const ZqNoteOn* note) noexcept
{
    if (!note)
        return false;
    removeNoteFromList(note->note);
    if (m_count == kCapacity)
        drop(0);
    m_entries[static_cast<std::size_t>(m_count)] = *note;
    ++m_count;
    const int others = m_count - 1;
    switch (m_priority) {
    case kFirst:
        return m_count == 1;
    case kLowest:
        for (int i = 0; i < others; ++i) {
            if (m_entries[static_cast<std::size_t>(i)].note < note->note)
                return false;
        }
        return true;
    case kHighest:
        for (int i = 0; i < others; ++i) {
            if (m_entries[static_cast<std::size_t>(i)].note > note->note)
                return false;
        }
        return true;
    default:
        return true;
    }
}

const ZqNoteOn* MonoNotes::remove(int note) noexcept
{
    removeNoteFromList(note);
    if (m_count == 0)
        return nullptr;
    int chosen = m_count - 1;
    switch (m_priority) {
    case kFirst:
        chosen = 0;
        break;
    case kLowest:
        chosen = 0;
        for (int i = 1; i < m_count; ++i) {
            if (m_entries[static_cast<std::size_t>(i)].note < m_entries[static_cast<std::size_t>(chosen)].note)
                chosen = i;
        }
        break;
    case kHighest:
        chosen = 0;
        for (int i = 1; i < m_count; ++i) {
            if (m_entries[static_cast<std::size_t>(i)].note > m_entries[static_cast<std::size_t>(chosen)].note)
                chosen = i;
        }
        break;
    default:
        break;
    }
    return &m_entries[static_cast<std::size_t>(chosen)];
}

void SostenutoNotes::add(int note) noexcept
{
    if (note < 0 || note > 127)
        return;
    m_bits[static_cast<std::size_t>(note >> 5)] |= 1u << (note & 31);
}

bool SostenutoNotes::latched(int note) const noexcept
{
    if (note < 0 || note > 127)
        return false;
    return (m_bits[static_cast<std::size_t>(note >> 5)] >> (note & 31)) & 1u;
}
