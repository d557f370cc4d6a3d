#include "soundengine/dsp/heldnotes.h"

#include <algorithm>

void HeldNotes::noteOn(int note) noexcept
{
    if (note < 0 || note >= kMaxNotes || noteIsHeld(note) || m_count >= kMaxNotes)
        return;
    m_notes[static_cast<std::size_t>(m_count++)] = static_cast<std::int8_t>(note);
    ++m_changes;
}

void HeldNotes::noteOff(int note) noexcept
{
    const int at = indexOf(note);
    if (at < 0)
        return;
    std::copy(m_notes.begin() + at + 1, m_notes.begin() + m_count, m_notes.begin() + at);
    --m_count;
    ++m_changes;
}

void HeldNotes::allNotesOff() noexcept
{
    m_count = 0;
    ++m_changes;
}

int HeldNotes::highest() const noexcept
{
    if (m_count == 0)
        return -1;
    return *std::max_element(m_notes.begin(), m_notes.begin() + m_count);
}

int HeldNotes::lowest() const noexcept
{
    if (m_count == 0)
        return -1;
    return *std::min_element(m_notes.begin(), m_notes.begin() + m_count);
}

int HeldNotes::indexOf(int note) const noexcept
{
    if (note < 0 || note >= kMaxNotes)
        return -1;
    for (int i = 0; i < m_count; ++i) {
        if (m_notes[static_cast<std::size_t>(i)] == note)
            return i;
    }
    return -1;
}
