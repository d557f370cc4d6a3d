#include "soundengine/framework/zqmidipart.h"

#include "soundengine/framework/zqnoteon.h"

#include "soundengine/framework/zqlog.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr int kWaitOffset(unsigned char type)
{
    switch (type) {
    case 0x00:
        return 4;
    case 0xA0:
        return 4;
    case 0x10:
        return 32;
    case 0x30:
        return 12;
    case 0x80:
        return 8;
    default:
        return -1;
    }
}

constexpr int kTagOffset(unsigned char type)
{
    switch (type) {
    case 0x10:
        return 36;
    case 0x30:
        return 16;
    case 0x80:
        return 12;
    case 0xA0:
        return 8;
    default:
        return -1;
    }
}

std::int32_t readInt(const unsigned char* at) noexcept
{
    std::int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

const bool kNoSolo = false;

} // namespace

int ZqMidiPart::recordLength(unsigned char type) noexcept
{
    switch (type) {
    case 0x10:
        return 44;
    case 0x30:
        return 20;
    case 0x80:
        return 16;
    case 0xA0:
        return 24;
    default:
        return 3;
    }
}

ZqMidiPart::ZqMidiPart(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : qkDSP(parent, streamInfo)
{
    long size = 0;
    const char* flag = parent ? parent->getData(kPatchSoloData, size) : nullptr;
    m_patchSoloFlag = flag && size >= 1 ? reinterpret_cast<const bool*>(flag) : &kNoSolo;
}

bool ZqMidiPart::setData(long id, const void* data, long)
{
    if (id != kNodeData)
        return false;
    m_node = static_cast<ZqPartChainNode*>(const_cast<void*>(data));
    return true;
}

void ZqMidiPart::renderChild(ZqPartChainNode& child, float** outputs, long frames, long& flags, long offset) noexcept
{
    if (child.chain && child.chain->part)
        child.chain->part->render(outputs, outputs, frames, flags, offset);
}

void ZqMidiPart::render(float**, float** outputs, long frames, long& flags, long offset)
{
    if (!m_node)
        return;
    ZqPartChainNode* nodes = m_node;
    const int count = m_node->children + 1;
    ZqPartChainNode::forEachChild(
        nodes, count, 0, [&](int j) { renderChild(nodes[j], outputs, frames, flags, offset); });
}

long ZqMidiPart::midi(const unsigned char* message)
{
    return message && midiMessage(message, recordLength(message[0])) ? 1 : 0;
}

bool ZqMidiPart::midiMessage(const unsigned char* message, int length) noexcept
{
    return forward(message, length);
}

bool ZqMidiPart::forward(const unsigned char* message, int length) noexcept
{
    if (!m_node)
        return false;
    if (!message || length <= 0)
        return true;
    unsigned char padded[kMessageBytes] = {};
    std::memcpy(padded, message, static_cast<size_t>(length < kMessageBytes ? length : kMessageBytes));
    forwardTo(m_node, padded, length < kMessageBytes ? length : kMessageBytes, false);
    return true;
}

bool ZqMidiPart::sendToChild(int position, const unsigned char* message, int length) noexcept
{
    if (!m_node || !message || length <= 0 || position < 0)
        return false;
    unsigned char padded[kMessageBytes] = {};
    const int n = length < kMessageBytes ? length : kMessageBytes;
    std::memcpy(padded, message, static_cast<size_t>(n));
    ZqPartChainNode* nodes = m_node;
    bool sent = false;
    int k = 0;
    ZqPartChainNode::forEachChild(nodes, nodes->children + 1, 0, [&](int j) {
        if (k++ != position)
            return;
        ZqPartChain* chain = nodes[j].chain;
        if (!chain || !chain->part || chain->muted)
            return;
        if (auto* midiPart = dynamic_cast<ZqMidiPart*>(chain->part.get()))
            (void)midiPart->midiMessage(padded, n);
        else
            (void)chain->part->midi(padded);
        sent = true;
    });
    return sent;
}

bool ZqMidiPart::midiAsRecord(const qkMidiMessage& message) noexcept
{
    if ((message[0] & 0xF0) == 0x90 && message[2] > 0) {
        const ZqNoteOn record = ZqNoteOn::fromMidi(message[1], message[2]);
        unsigned char bytes[kMessageBytes] = {};
        std::memcpy(bytes, &record, sizeof record);
        return midiMessage(bytes, ZqNoteOn::kBytes);
    }
    return midiMessage(message.data(), 3);
}

int ZqMidiPart::countChildren() const noexcept
{
    if (!m_node)
        return 0;
    int count = 0;
    ZqPartChainNode::forEachChild(m_node, m_node->children + 1, 0, [&](int) { ++count; });
    return count;
}

void ZqMidiPart::forwardTo(
    ZqPartChainNode* node, const unsigned char* padded, int length, bool passThroughOnly) noexcept
{
    const int count = node->children + 1;
    // The patch writes it each block; an offline render reads it on its own thread.
    const bool patchSolo = __atomic_load_n(m_patchSoloFlag, __ATOMIC_RELAXED);
    ZqPartChainNode::forEachChild(node, count, 0, [&](int j) {
        ZqPartChain* chain = node[j].chain;
        if (!chain || !chain->part || !chain->receivesMidi)
            return;
        if (chain->muted) {
            // A muted MIDI effect passes the message on to its own children.
            if (chain->category == ZqPartChain::MidiEffect)
                forwardTo(&node[j], padded, length, true);
            return;
        }
        if (!passThroughOnly && patchSolo && !chain->soloed && chain->category != ZqPartChain::Container)
            return;
        if (auto* midiPart = dynamic_cast<ZqMidiPart*>(chain->part.get()))
            (void)midiPart->midiMessage(padded, length);
        else
            (void)chain->part->midi(padded);
    });
}

ZqMidiPartArp::ZqMidiPartArp(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
}

std::int32_t ZqMidiPartArp::waitOf(const unsigned char* slot) noexcept
{
    const int at = kWaitOffset(slot[0]);
    return at < 0 ? 0 : readInt(slot + at);
}

void ZqMidiPartArp::setWait(unsigned char* slot, std::int32_t wait) noexcept
{
    const int at = kWaitOffset(slot[0]);
    if (at >= 0)
        std::memcpy(slot + at, &wait, sizeof wait);
}

std::int32_t ZqMidiPartArp::tagOf(const unsigned char* slot) noexcept
{
    const int at = kTagOffset(slot[0]);
    return at < 0 ? -1 : readInt(slot + at);
}

void ZqMidiPartArp::deleteSlot(unsigned char* slot) noexcept
{
    const std::int32_t wait = waitOf(slot);
    slot[0] = 0;
    std::memcpy(slot + 4, &wait, sizeof wait);
}

void ZqMidiPartArp::incrementAndLimitNumEvents() noexcept
{
    if (m_eventCount >= kEvents) {
        ZqLOG(0, "void ZqMidiPartArp::incrementAndLimitNumEvents() Buffersize exceeded; Buffersize: \"%d\"", kEvents);
        return;
    }
    ++m_eventCount;
}

void ZqMidiPartArp::addEventToBuffer(const unsigned char* message, int length) noexcept
{
    unsigned char record[kEventBytes] = {};
    std::memcpy(record, message, static_cast<size_t>(length));
    const std::int32_t wait = waitOf(record);
    if (m_eventCount >= kEvents) {
        // Full: the earliest event gives way.
        incrementAndLimitNumEvents();
        m_readIndex = (m_readIndex + 1) & (kEvents - 1);
        --m_eventCount;
    }
    // The first position whose wait is later than the new one (equal waits
    // keep their order); the shorter side of the ring moves to make room.
    int low = 0;
    int high = m_eventCount;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (waitOf(slotAt(mid)) <= wait)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < m_eventCount / 2) {
        // Nearer the front: the earlier events move one slot towards it.
        m_readIndex = (m_readIndex + kEvents - 1) & (kEvents - 1);
        for (int position = 0; position < low; ++position)
            std::memcpy(slotAt(position), slotAt(position + 1), kEventBytes);
    } else {
        for (int position = m_eventCount; position > low; --position)
            std::memcpy(slotAt(position), slotAt(position - 1), kEventBytes);
    }
    std::memcpy(slotAt(low), record, kEventBytes);
    incrementAndLimitNumEvents();
    if (record[0] == 0x10)
        m_lastNoteEventWait = wait;
}

bool ZqMidiPartArp::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    const unsigned char type = message[0];
    if (type == 0x10 || type == 0x30 || type == 0x80 || type == 0xA0) {
        // Only a whole record is a timed event; a raw message passes through at once.
        if (length >= recordLength(type)) {
            addEventToBuffer(message, recordLength(type));
            return true;
        }
        return ZqMidiPart::midiMessage(message, length);
    }
    if (type == 0x70) {
        const int command = length >= 2 ? message[1] : -1;
        const int argument = length >= 3 ? message[2] : 0;
        switch (command) {
        case 0:
            m_readIndex = 0;
            m_eventCount = 0;
            break;
        case 1:
            deleteSpecificEvents(argument);
            break;
        case 2:
            deleteAllButNotNoteOffs();
            break;
        case 3:
            deleteSpecificNoteOffs(argument, false);
            break;
        case 4:
            deleteAllButNotNoteOffs();
            processNoteOffNow();
            break;
        case 5:
            deleteSpecificNoteOffs(argument, true);
            break;
        case 6:
            deleteAllButNotArpMIDI();
            break;
        case 7:
            deleteAllButNotArpMIDI();
            processNoteOffNow();
            break;
        case 8:
            deleteSpecificArpMIDI(argument);
            break;
        default:
            break;
        }
        return true;
    }
    return ZqMidiPart::midiMessage(message, length);
}

void ZqMidiPartArp::processEvent(int) noexcept
{
    const unsigned char* slot = slotAt(0);
    if (slot[0] == 0x10 || slot[0] == 0x30)
        (void)ZqMidiPart::midiMessage(slot, recordLength(slot[0]));
    else if (slot[0] == 0x80)
        (void)ZqMidiPart::midiMessage(slot + 1, 3);
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
}

void ZqMidiPartArp::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    if (m_eventCount == 0) {
        ZqMidiPart::render(inputs, outputs, frames, flags, offset);
    } else {
        long due = getNextEventFrames();
        long done = 0;
        for (;;) {
            const long end = due < frames ? due : frames;
            if (end > done) {
                ZqMidiPart::render(inputs, outputs, end - done, flags, offset + done);
                done = end;
            }
            if (due >= frames)
                break;
            processEvent(static_cast<int>(done));
            due = m_eventCount == 0 ? kNoEvent : getNextEventFrames();
        }
        updateEventFrames(static_cast<int>(frames));
    }
    if (m_lastNoteEventWait > 0)
        m_lastNoteEventWait -= static_cast<std::int32_t>(frames);
}

std::int32_t ZqMidiPartArp::getNextEventFrames() const noexcept
{
    return m_eventCount == 0 ? kNoEvent : waitOf(slotAt(0));
}

void ZqMidiPartArp::updateEventFrames(int frames) noexcept
{
    for (int i = 0; i < m_eventCount; ++i) {
        unsigned char* slot = slotAt(i);
        setWait(slot, waitOf(slot) - frames);
    }
}

std::int32_t ZqMidiPartArp::getEventWaitFrames(int slot) const noexcept
{
    return waitOf(m_events[slot & (kEvents - 1)]);
}

void ZqMidiPartArp::deleteSpecificEvents(int tag) noexcept
{
    for (int i = 0; i < m_eventCount; ++i) {
        unsigned char* slot = slotAt(i);
        if (slot[0] != 0 && tagOf(slot) == tag)
            deleteSlot(slot);
    }
}

void ZqMidiPartArp::deleteAllButNotNoteOffs() noexcept
{
    for (int i = 0; i < m_eventCount; ++i) {
        unsigned char* slot = slotAt(i);
        if (slot[0] != 0 && !(slot[0] == 0x80 && slot[1] == 0x80))
            deleteSlot(slot);
    }
}

void ZqMidiPartArp::deleteSpecificNoteOffs(int note, bool onlyAfterLastNote) noexcept
{
    for (int i = 0; i < m_eventCount; ++i) {
        unsigned char* slot = slotAt(i);
        if (slot[0] == 0x80 && slot[1] == 0x80 && slot[2] == note
            && (!onlyAfterLastNote || waitOf(slot) >= m_lastNoteEventWait))
            deleteSlot(slot);
    }
}

void ZqMidiPartArp::deleteAllButNotArpMIDI() noexcept
{
    for (int i = 0; i < m_eventCount; ++i) {
        unsigned char* slot = slotAt(i);
        if (slot[0] == 0x10 || slot[0] == 0x30 || slot[0] == 0xA0)
            deleteSlot(slot);
    }
}

void ZqMidiPartArp::deleteSpecificArpMIDI(int tag) noexcept
{
    for (int i = 0; i < m_eventCount; ++i) {
        unsigned char* slot = slotAt(i);
        if (slot[0] == 0x80 && tagOf(slot) == tag)
            deleteSlot(slot);
    }
}

void ZqMidiPartArp::processNoteOffNow() noexcept
{
    for (int i = 0; i < m_eventCount; ++i) {
        unsigned char* slot = slotAt(i);
        if (slot[0] == 0x80 && slot[1] == 0x80)
            setWait(slot, 0);
    }
}

float ZqMidiPartArp::getSwing(float position, float stepLength) noexcept
{
    const float a = std::fmod(position, 2.0f * stepLength);
    const int k = static_cast<int>(a / stepLength);
    if (k == 0)
        return 0.333333f * stepLength * a / stepLength;
    if (k == 1)
        return (1.0f - (a - stepLength) / stepLength) * 0.333333f * stepLength;
    return 0.0f;
}

float ZqMidiPartArp::getHQ(float position, float grid, float* out) noexcept
{
    if (grid < 0.1f) {
        if (out)
            *out = 0.0f;
        return 0.0f;
    }
    const float n = std::floor(position / grid);
    const float next = (n + 1.0f) * grid - position;
    const float previous = position - n * grid;
    return next < previous ? next : -previous;
}
