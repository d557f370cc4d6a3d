#pragma once
// The note bookkeeping of mono and legato play and of the sostenuto pedal.
// MonoNotes keeps up to 16 held note-on records in arrival order and says
// which one should sound under the priority rule; SostenutoNotes is the set
// of notes the pedal latched. Plain members of their synth, no heap memory,
// used on the audio thread only.

#include "soundengine/framework/zqnoteon.h"

#include <array>
#include <cstdint>

class MonoNotes
{
public:
    // The order of the choice list "Last|First|Lowest|Highest"; any other
    // value behaves as Last.
    enum Priority : int { kLast = 0, kFirst = 1, kLowest = 2, kHighest = 3 };
    static constexpr int kCapacity = 16;

    MonoNotes() = default;

    void setPriority(int priority) noexcept { m_priority = priority; }
    int priority() const noexcept { return m_priority; }
    // Pushes the note (a held one moves to the newest place; a 17th note
    // forgets the oldest) and tells whether it should sound now.
    bool add(const ZqNoteOn* note) noexcept;
    // Releases the note (nothing when it is not held) and returns the held
    // note that should sound now, or null when none is held. The pointer is
    // valid until the next change.
    const ZqNoteOn* remove(int note) noexcept;
    void removeNoteFromList(int note) noexcept;
    void clear() noexcept { m_count = 0; }
    int numHeldNotes() const noexcept { return m_count; }

private:
    void drop(int index) noexcept;

    std::int32_t m_priority = kLast;
    std::array<ZqNoteOn, kCapacity> m_entries {};
    std::int32_t m_count = 0;
};

class SostenutoNotes
{
public:
    SostenutoNotes() = default;

    void clear() noexcept { m_bits = {}; }
    // Notes outside 0..127 are ignored.
    void add(int note) noexcept;
    bool latched(int note) const noexcept;

private:
    std::array<std::uint32_t, 4> m_bits {};
};
