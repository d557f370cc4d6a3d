#pragma once
// Standard MIDI files as phrases for the MIDI parts that play them.
//
// MidiPhraseReader takes a file (bytes from outside, checked by ReadSMF)
// and gives its channel events of the kinds a part wants, all tracks merged
// in time order, times in beats; the piano roll quantises those into its
// notes, and the phrase players turn them into a PhraseSlot: timed engine
// records ready for their event ring (note records, note-offs, controllers,
// pitch records), the phrase rounded up to whole loop units.
//
// PhraseHandover gets a phrase built on the editor side to the audio thread
// without a lock: the editor publishes a whole new phrase, the audio thread
// takes it over at a block start and hands the one it played back into a
// retired queue, and the editor side frees retired phrases later (at its
// next publish, its idle pass or the part's end). The audio thread never
// frees, and a phrase it reads is never changed.

#include "soundengine/framework/smf.h"
#include "ulvo/lockfreequeue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One channel event of a file: its time in beats, its status (channel kept)
// and its two data bytes.
struct SmfChannelEvent {
    double time = 0.0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// One event of a played phrase, 44 bytes: an engine record (a note record
// of kind 0x10; a note-off 0x80 note velocity 0; a control change 0xB0
// controller value 0; a pitch record of kind 0x30 with ranges 12/12 and its
// bend at byte 4) and the event's time in beats from the phrase start.
struct PhraseEvent {
    static constexpr int kRecordBytes = 40;
    unsigned char record[kRecordBytes] = {};
    float time = 0.0f;

    unsigned char kind() const noexcept { return record[0]; }
};
static_assert(sizeof(PhraseEvent) == 44, "a phrase event is 44 bytes");

// A phrase: its events in time order and its length in beats (whole loop
// units, at least one). Never changed once built.
struct PhraseSlot {
    float length = 4.0f;
    std::vector<PhraseEvent> events;

    int count() const noexcept { return static_cast<int>(events.size()); }
};

class MidiPhraseReader
{
public:
    // Which channel events a reader keeps.
    enum Kinds : unsigned {
        kNotes = 1u << 0, // 0x8n and 0x9n
        kControllers = 1u << 1, // 0xBn
        kPitchBends = 1u << 2, // 0xEn
    };
    // Events kept of one file at most: a phrase is a loop, not a song.
    static constexpr std::size_t kMaxEvents = 65536;

    // The channel events of the kinds asked of `reader`'s tracks, merged (the
    // reader is merged in place) and in time order; events at no finite time
    // are left out.
    static std::vector<SmfChannelEvent> channelEvents(ReadSMF& reader, unsigned kinds);
    // The same of a file image; a block that is not a standard MIDI file gives none.
    static std::vector<SmfChannelEvent> channelEvents(const std::uint8_t* bytes, long size, unsigned kinds);

    // The phrase of timed records: note-ons with a velocity become note
    // records, note-ons without one and note-offs note-offs, controllers
    // control changes, pitch bends pitch records. Its length is
    // (trunc(t / unit) + 1) × unit for the last event's time t (0 without
    // events): whole units, and a last event on a unit's edge adds one.
    static PhraseSlot makePhrase(const std::vector<SmfChannelEvent>& events, double unit);
    static PhraseSlot makePhrase(const std::uint8_t* bytes, long size, unsigned kinds, double unit);

    // A file's pitch bend (LSB, MSB) as −1 .. +1: below the centre over 8192
    // steps, above it over 8064, and 1 from 16256 on.
    static float pitchBend(int lsb, int msb) noexcept;
};

class PhraseHandover
{
public:
    static constexpr int kSlots = 12;
    static constexpr std::size_t kRetiredCapacity = 64;

    PhraseHandover();
    ~PhraseHandover();
    PhraseHandover(const PhraseHandover&) = delete;
    PhraseHandover& operator=(const PhraseHandover&) = delete;

    // Editor side: `phrase` replaces slot `slot`'s phrase at the audio
    // thread's next adopt (a phrase published before and not taken over yet
    // is freed at once); frees what the audio thread retired.
    void publish(int slot, std::unique_ptr<PhraseSlot> phrase);
    // Editor or idle side: frees the phrases the audio thread retired.
    void collect();

    // Audio thread: takes the published phrases over; the bits of the slots
    // whose phrase changed. A slot whose old phrase finds the retired queue
    // full keeps it until a later call.
    unsigned adopt() noexcept;
    // Audio thread: the phrase slot `slot` plays (an empty one before any).
    const PhraseSlot& playing(int slot) const noexcept;
    // Phrases retired and not yet freed (any thread; for tests).
    int retiredCount() const noexcept { return m_retiredCount.load(std::memory_order_relaxed); }

private:
    std::array<std::atomic<PhraseSlot*>, kSlots> m_pending {};
    std::array<PhraseSlot*, kSlots> m_playing {};
    ulvo::thread::BoundedQueue<PhraseSlot*> m_retired { kRetiredCapacity };
    std::atomic<int> m_retiredCount { 0 };
    std::mutex m_collectLock; // editor side only: one consumer of the retired queue
    const PhraseSlot m_empty {};
};

// The phrase players' editor-side store: the MIDI file each phrase was made
// from, answered back byte for byte, and the phrase's name. Editor thread only.
class PhraseFileStore
{
public:
    static constexpr int kPhrases = PhraseHandover::kSlots;
    static constexpr int kNameBytes = 128;
    static constexpr int kMaxNameLength = 125;

    // Keeps `size` bytes as phrase `index`'s file and hands the kept copy to
    // `made(bytes, size)` under the store's lock; false (nothing kept) for a
    // file above the reader's cap or a missing block.
    template <typename Made> bool setFile(int index, const void* data, long size, Made&& made)
    {
        if (!validIndex(index) || size < 0 || size > ReadSMF::kMaxFileBytes || (size > 0 && !data))
            return false;
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::vector<std::uint8_t>& file = m_files[static_cast<std::size_t>(index)];
        file.assign(bytes, bytes + size);
        made(file.data(), static_cast<long>(file.size()));
        return true;
    }
    // The name, up to its first zero within `size`; false above kMaxNameLength bytes.
    bool setName(int index, const void* data, long size);
    // The kept file (null when empty) and the name's whole slot.
    const char* file(int index, long& size);
    const char* name(int index, long& size) const;

private:
    static bool validIndex(int index) noexcept { return index >= 0 && index < kPhrases; }

    std::mutex m_lock;
    std::array<std::vector<std::uint8_t>, kPhrases> m_files {};
    char m_names[kPhrases][kNameBytes] = {};
};
