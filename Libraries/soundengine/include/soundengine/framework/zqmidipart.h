#pragma once
// Bases of the MIDI-processing parts. ZqMidiPart hands MIDI and engine
// messages to the direct children of its node in the patch's node array and
// renders them; ZqMidiPartArp adds a ring of 512 timed events, sorted by
// wait and executed sample-accurately inside the render block.
//
// Engine messages are byte records whose first byte is the type: 0x10 note
// event (44 bytes), 0x30 (20), 0x80 wrapped raw MIDI (16), 0xA0 marker (24),
// 0x70 buffer command {0x70, command, argument}. A message comes with its
// length; one shorter than its type's record is never read as the whole
// record (a raw 3-byte 0x80/0xA0 message passes through at once), and the
// buffers handed on are zero-padded to kMessageBytes.
//
// Threads. render and the midi calls run on the audio thread and allocate,
// lock and log nothing but the ring's overflow warning, which goes through
// the engine log's lock-free ring.

#include "soundengine/framework/zqpart.h"

#include <cstdint>

class ZqMidiPart : public qkDSP
{
public:
    static constexpr long kNodeData = qkFourCC("Zqpc");
    static constexpr long kPatchSoloData = 136;
    static constexpr int kMessageBytes = 52;

    ZqMidiPart(qkDSP_Parent* parent, qkStreamInfo* streamInfo);

    // 'Zqpc': `data` is the part's own node in the patch's node array.
    bool setData(long id, const void* data, long size) override;
    using qkDSP::render;
    // Renders the direct children of the node in array order.
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    // A whole record of the type's length (what patches hand on).
    long midi(const unsigned char* message) override;
    // `length` bytes of a message; false when the part has no node yet.
    virtual bool midiMessage(const unsigned char* message, int length) noexcept;

    ZqPartChainNode* node() const noexcept { return m_node; }
    // The record length of an engine message type; 3 for anything else.
    static int recordLength(unsigned char type) noexcept;

protected:
    // Hands the message to the direct children by the mute, solo and MIDI-effect rules.
    bool forward(const unsigned char* message, int length) noexcept;
    // Hands the message to the direct child at `position` (0 the first) only,
    // when it exists, has a part and is not muted; false when nothing was sent.
    bool sendToChild(int position, const unsigned char* message, int length) noexcept;
    // The number of direct children of the node (0 without one).
    int countChildren() const noexcept;
    // A plain MIDI message as the patch hands it on: a note-on with a
    // velocity becomes a note-on record, anything else goes as its bytes.
    bool midiAsRecord(const qkMidiMessage& message) noexcept;
    // Renders one child in place (the patch's renderer once patches render their node trees).
    virtual void renderChild(ZqPartChainNode& child, float** outputs, long frames, long& flags, long offset) noexcept;

private:
    void forwardTo(ZqPartChainNode* node, const unsigned char* padded, int length, bool passThroughOnly) noexcept;

    ZqPartChainNode* m_node = nullptr;
    const bool* m_patchSoloFlag = nullptr;
};

class ZqMidiPartArp : public ZqMidiPart
{
public:
    static constexpr int kEvents = 512;
    static constexpr int kEventBytes = 128;
    static constexpr std::int32_t kNoEvent = 99999999;

    ZqMidiPartArp(qkDSP_Parent* parent, qkStreamInfo* streamInfo);

    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    // Executes the event at readIndex and removes it.
    virtual void processEvent(int frameOffset) noexcept;

    std::int32_t getNextEventFrames() const noexcept;
    void updateEventFrames(int frames) noexcept;
    std::int32_t getEventWaitFrames(int slot) const noexcept;
    void deleteSpecificEvents(int tag) noexcept;
    void deleteAllButNotNoteOffs() noexcept;
    void deleteSpecificNoteOffs(int note, bool onlyAfterLastNote) noexcept;
    void deleteAllButNotArpMIDI() noexcept;
    void deleteSpecificArpMIDI(int tag) noexcept;
    void processNoteOffNow() noexcept;
    static float getSwing(float position, float stepLength) noexcept;
    static float getHQ(float position, float grid, float* out) noexcept;

    int eventCount() const noexcept { return m_eventCount; }
    int readIndex() const noexcept { return m_readIndex; }
    const unsigned char* eventSlot(int slot) const noexcept { return m_events[slot & (kEvents - 1)]; }

protected:
    // The ring insert: a binary search for the first later wait and a shift
    // of the shorter side, so equal waits keep their order.
    void addEventToBuffer(const unsigned char* message, int length) noexcept;
    void incrementAndLimitNumEvents() noexcept;
    unsigned char* slotAt(int position) noexcept { return m_events[(m_readIndex + position) & (kEvents - 1)]; }
    const unsigned char* slotAt(int position) const noexcept
    {
        return m_events[(m_readIndex + position) & (kEvents - 1)];
    }
    static std::int32_t waitOf(const unsigned char* slot) noexcept;
    static void setWait(unsigned char* slot, std::int32_t wait) noexcept;
    static std::int32_t tagOf(const unsigned char* slot) noexcept;
    static void deleteSlot(unsigned char* slot) noexcept;

    alignas(16) unsigned char m_events[kEvents][kEventBytes] {};
    int m_readIndex = 0;
    int m_eventCount = 0;
    std::int32_t m_lastNoteEventWait = -1;
};
