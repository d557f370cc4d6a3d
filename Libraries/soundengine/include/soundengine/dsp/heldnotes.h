#pragma once
// The notes a part holds, in the order they were pressed (oldest first), each
// at most once, with a counter that moves at every change. A fixed array of
// 128 notes: MIDI notes 0 to 127 cannot run it over, and no operation
// allocates.

#include <array>
#include <cstdint>

class HeldNotes
{
public:
    static constexpr int kMaxNotes = 128;

    HeldNotes() = default;
    virtual ~HeldNotes() = default;
    HeldNotes(const HeldNotes&) = default;
    HeldNotes& operator=(const HeldNotes&) = default;

    // Appends a note not yet held (0 to 127; others are not added).
    void noteOn(int note) noexcept;
    // Removes a held note; the later ones move up, keeping their order.
    void noteOff(int note) noexcept;
    virtual void allNotesOff() noexcept;

    // −1 when no note is held.
    int first() const noexcept { return m_count > 0 ? m_notes[0] : -1; }
    int last() const noexcept { return m_count > 0 ? m_notes[static_cast<std::size_t>(m_count - 1)] : -1; }
    int highest() const noexcept;
    int lowest() const noexcept;
    bool noteIsHeld(int note) const noexcept { return indexOf(note) >= 0; }

    int count() const noexcept { return m_count; }
    // The held note at `index` (0 the oldest); −1 outside the list.
    int at(int index) const noexcept
    {
        return index >= 0 && index < m_count ? m_notes[static_cast<std::size_t>(index)] : -1;
    }
    std::int32_t changeCounter() const noexcept { return m_changes; }

private:
    int indexOf(int note) const noexcept;

    std::int32_t m_changes = 0;
    std::int32_t m_count = 0;
    std::array<std::int8_t, kMaxNotes> m_notes {};
};
