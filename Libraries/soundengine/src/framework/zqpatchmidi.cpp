// The patch as the MIDI input of its parts: the channel and bus filter, the
// controllers, registered parameters and mode messages the patch keeps for
// itself, keyswitches, note events, drum pads, MIDI learn and the queue by
// which the control side reaches the audio thread.
//
// Everything here that the audio thread runs allocates, locks and logs
// nothing: a completed MIDI learn or drum pad learn is only handed over
// there, and the idle thread changes the assignment lists.
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using PP = ZqPatchParameters;

constexpr long kPatchStateId = qkFourCC("Zqps");
constexpr int kRpnNone = 0x3FFF;
// The engine's note event and pitch message as parts take them: the
// message's own bytes (32 and 12) and the rest of the record, zero.
constexpr int kNoteEventBytes = 44;
constexpr int kPitchBytes = 20;
constexpr int kLearnCode = 129;
constexpr int kAssignmentCode = 133;
// What the patch does with a controller: keeps it, hands it to the parts, or refuses it.
constexpr int kUsed = 1;
constexpr int kForward = 0;
constexpr int kRefused = -1;

// The bytes a channel or system message of this status has; 0 for the engine's own records.
int shortLength(unsigned char status) noexcept
{
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 3;
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        return status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3 ? 2 : 1);
    default:
        return 0;
    }
}

// The length a message's first byte gives: an engine record's, or a MIDI message's.
int lengthOf(const unsigned char* message) noexcept
{
    return message[0] < 0x80 ? ZqMidiPart::recordLength(message[0]) : shortLength(message[0]);
}

bool loadFlag(const bool& flag) noexcept
{
    return __atomic_load_n(&flag, __ATOMIC_RELAXED);
}

// A message as parts take it: the bytes given, zeros up to the longest record.
struct Padded {
    Padded(const unsigned char* message, int length) noexcept
    {
        length = std::clamp(length, 0, ZqMidiPart::kMessageBytes);
        if (message && length > 0)
            std::memcpy(bytes, message, static_cast<size_t>(length));
        this->length = length;
    }
    unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
    int length = 0;
};

void deliver(ZqPartChain& chain, const Padded& message) noexcept
{
    // A MIDI part learns the length, so a 3-byte 0x80 note-off is not read as a wrapped record.
    if (auto* midiPart = dynamic_cast<ZqMidiPart*>(chain.part.get()))
        (void)midiPart->midiMessage(message.bytes, message.length);
    else
        (void)chain.part->midi(message.bytes);
}

} // namespace

// A learn the control thread prepared: the assignment and how it joins its slot.
struct ZqPatch::LearnRequest {
    std::unique_ptr<ZqAssignment> assignment;
    bool replacesSlot = false;
    bool removesOthers = false;
    int slot = -1;
};

void ZqPatch::releaseMidiLearns() noexcept
{
    delete m_pendingLearn.exchange(nullptr);
    delete m_learned.exchange(nullptr);
}

unsigned char ZqPatch::patchChannelNibble() const noexcept
{
    const int channel = m_controls->midiChannel();
    return static_cast<unsigned char>(channel > 0 ? channel - 1 : 0);
}

// --- delivery to the parts ---------------------------------------------------------------------------

void ZqPatch::forwardToChildren(
    ZqPartChainNode* nodes, int count, int index, const unsigned char* message, int length) noexcept
{
    const Padded padded(message, length);
    ZqPartChainNode::forEachChild(nodes, count, index, [&](int j) {
        ZqPartChain* chain = nodes[j].chain;
        if (!chain || !chain->part || !chain->receivesMidi)
            return;
        if (!loadFlag(chain->muted))
            deliver(*chain, padded);
        else if (chain->category == ZqPartChain::MidiEffect)
            forwardToChildren(nodes, count, j, message, length);
    });
}

void ZqPatch::deliverNoteEvent(const unsigned char* event) noexcept
{
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    if (!array)
        return;
    const Padded padded(event, ZqMidiPart::recordLength(0x10));
    ZqPartChainNode* nodes = array->nodes.get();
    for (int i = 0; i < array->count; i += nodes[i].children + 1) {
        ZqPartChain* chain = nodes[i].chain;
        if (!chain || !chain->part || !chain->receivesMidi)
            continue;
        if (loadFlag(chain->muted)) {
            if (chain->category == ZqPartChain::MidiEffect)
                forwardToChildren(nodes, array->count, i, padded.bytes, padded.length);
            continue;
        }
        if (loadFlag(m_soloedLastBlock) && !loadFlag(chain->soloed) && chain->category != ZqPartChain::Container)
            continue;
        deliver(*chain, padded);
    }
}

void ZqPatch::forwardToParts(const unsigned char* message, int length) noexcept
{
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    if (!array)
        return;
    const Padded padded(message, length);
    ZqPartChainNode* nodes = array->nodes.get();
    for (int i = 0; i < array->count; i += nodes[i].children + 1) {
        ZqPartChain* chain = nodes[i].chain;
        if (!chain || !chain->part || !chain->receivesMidi)
            continue;
        if (!loadFlag(chain->muted))
            deliver(*chain, padded);
        else if (chain->category == ZqPartChain::MidiEffect)
            forwardToChildren(nodes, array->count, i, padded.bytes, padded.length);
    }
}

void ZqPatch::sendZqPitch() noexcept
{
    unsigned char message[kPitchBytes] = { 0x30, static_cast<unsigned char>(m_controls->bendRangeUp()),
        static_cast<unsigned char>(m_controls->bendRangeDown()), 0 };
    const float bend = m_pitchBend;
    const float fine = m_controls->finePitch();
    std::memcpy(message + 4, &bend, sizeof bend);
    std::memcpy(message + 8, &fine, sizeof fine);
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    if (!array)
        return;
    const Padded padded(message, ZqMidiPart::recordLength(0x30));
    ZqPartChainNode* nodes = array->nodes.get();
    for (int i = 0; i < array->count; i += nodes[i].children + 1) {
        if (ZqPartChain* chain = nodes[i].chain; chain && chain->part)
            deliver(*chain, padded);
    }
}

void ZqPatch::sendZqPatchState() noexcept
{
    ZqPatchState& state = m_controls->state();
    float panOffset = 0.0f;
    for (int n = 0; n < 2; ++n) {
        const int destination = n == 0 ? state.lfo1Destination : state.lfo2Destination;
        const float source = getParameter(n == 0 ? PP::Mod1Source : PP::Mod2Source);
        const float depth = getParameter(n == 0 ? PP::Mod1Depth : PP::Mod2Depth);
        if (destination == 6 && source > 0.5f)
            panOffset += (0.5f - depth) * (source - 0.5f) * 2.0f;
    }
    state.panOffset = panOffset;
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    for (int i = 0; array && i < array->count; ++i) {
        if (ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain; chain && chain->part)
            chain->part->setData(kPatchStateId, &state, static_cast<long>(sizeof state));
    }
}

// --- the input ---------------------------------------------------------------------------------------

long ZqPatch::midi(const unsigned char* message)
{
    return message && receiveMidi(message, lengthOf(message)) ? 1 : 0;
}

long ZqPatch::midi(const unsigned char* message, int bus, bool)
{
    return message && receiveMidi(message, lengthOf(message), bus) ? 1 : 0;
}

bool ZqPatch::receiveMidi(const unsigned char* message, long length, int bus) noexcept
{
    return bus == m_controls->midiBus() && receiveMidi(message, length);
}

bool ZqPatch::midiToAnyChannel(const unsigned char* message, long length) noexcept
{
    if (!message || length < 1)
        return false;
    const int channel = m_controls->midiChannel();
    if (channel == 0 || message[0] < 0x80 || message[0] >= 0xF0)
        return receiveMidi(message, length);
    unsigned char moved[3] = {};
    std::memcpy(moved, message, static_cast<size_t>(std::min<long>(length, 3)));
    moved[0] = static_cast<unsigned char>((moved[0] & 0xF0) | (channel - 1));
    return receiveMidi(moved, std::min<long>(length, 3));
}

bool ZqPatch::runKeyswitch(int slot, int velocity) noexcept
{
    if (slot < 0 || slot >= ZqPatchAssignments::kKeyswitchSlots)
        return false;
    ZqAssignment* list = m_assignments->getFirstAssignment(AssignKeyswitch, slot);
    if (!list && !m_assignments->keyswitchNamed(slot))
        return false;
    if (velocity > 0) {
        // CurrentKeyswitch reads (k + 1) / 32 as slot k.
        setParameter(PP::CurrentKeyswitch, static_cast<float>(slot + 1) / 32.0f);
    }
    if (list)
        m_assignments->handleAssignments(list, static_cast<float>(velocity - 1) / 126.0f);
    return true;
}

bool ZqPatch::handleKeyswitch(int note, int velocity) noexcept
{
    return runKeyswitch(note - m_controls->keyswitchStartNote(), velocity);
}

bool ZqPatch::triggerKeyswitch(int slot, int velocity) noexcept
{
    return runKeyswitch(slot, velocity);
}

void ZqPatch::setBendRanges(int semitones) noexcept
{
    const float value = semitones > 24 ? 1.0f : static_cast<float>(semitones) / 24.0f;
    setParameter(PP::BendRangeUp, value);
    setParameter(PP::BendRangeDown, value);
}

bool ZqPatch::handleRPN(int rpn, int value) noexcept
{
    if (rpn == 1) {
        setParameter(PP::FineTune, static_cast<float>(value) / 128.0f);
        return true;
    }
    if (rpn == 0) {
        setBendRanges(value);
        return true;
    }
    return false;
}

void ZqPatch::feedOwnInput(unsigned char status, unsigned char data1, unsigned char data2) noexcept
{
    const unsigned char message[3] = { static_cast<unsigned char>(status | patchChannelNibble()), data1, data2 };
    (void)receiveMidi(message, shortLength(status));
}

int ZqPatch::handleController(const unsigned char* message) noexcept
{
    const int controller = message[1];
    const int value = message[2];
    switch (controller) {
    case 6:
        m_dataEntry = value;
        (void)handleRPN(m_rpn, value);
        return kForward;
    case 38:
        return kUsed;
    case 96:
    case 97:
        m_dataEntry = std::clamp(m_dataEntry + (controller == 96 ? 1 : -1), 0, 127);
        return handleRPN(m_rpn, m_dataEntry) ? kUsed : kRefused;
    case 98:
    case 99:
        m_rpn = kRpnNone;
        return kForward;
    case 100:
        m_rpn = (m_rpn & ~0x7F) | value;
        return kUsed;
    case 101:
        m_rpn = (value << 7) | (m_rpn & 0x7F);
        return kUsed;
    case 120:
    case 123:
        m_heldNotes.allNotesOff();
        return kForward;
    case 121:
        feedOwnInput(0xB0, 1, 0);
        feedOwnInput(0xB0, 64, 0);
        feedOwnInput(0xB0, 66, 0);
        feedOwnInput(0xB0, 67, 0);
        feedOwnInput(0xB0, 11, 127);
        feedOwnInput(0xD0, 0, 0);
        feedOwnInput(0xE0, 0, 64);
        m_rpn = kRpnNone;
        return kUsed;
    case 124:
    case 125:
        feedOwnInput(0xB0, 123, 0);
        return kUsed;
    case 126:
    case 127:
        setParameter(PP::MonoMode, controller == 126 ? 1.0f : 0.5f);
        feedOwnInput(0xB0, 123, 0);
        return kUsed;
    default:
        return handleCC(controller, static_cast<float>(value) / 127.0f) ? kUsed : kForward;
    }
}

bool ZqPatch::receiveMidi(const unsigned char* message, long length) noexcept
{
    updateSyncPartChain();
    if (!message || length < 1)
        return false;
    const unsigned char status = message[0];
    if (status < 0x80) {
        // An engine record: only whole ones go on.
        if (length < ZqMidiPart::recordLength(status))
            return false;
        ++m_midiEventCount;
        forwardToParts(message, ZqMidiPart::recordLength(status));
        return true;
    }
    const int channel = m_controls->midiChannel();
    if (channel != 0 && status < 0xF0 && (status & 0x0F) != channel - 1)
        return false;
    if (length < shortLength(status))
        return false;
    ++m_midiEventCount;
    // A copy of the whole message, so that no byte past `length` is read.
    unsigned char bytes[3] = {};
    std::memcpy(bytes, message, static_cast<size_t>(std::min<long>(length, 3)));
    const int note = bytes[1];
    const int velocity = bytes[2];
    switch (status & 0xF0) {
    case 0x90:
        if (velocity > 0) {
            m_heldNotes.noteOn(note);
            if (m_controls->keyswitchMidiEnabled() && handleKeyswitch(note, velocity))
                return true;
            if (m_controls->disabled() || m_controls->silenced())
                return false;
            const float gain = m_controls->keyRange().levelAt(note) * m_controls->velRange().levelAt(velocity);
            if (gain < 0.001f)
                return true;
            unsigned char event[kNoteEventBytes]
                = { 0x10, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity) };
            const std::int32_t transpose = m_controls->transpose();
            std::memcpy(event + 4, &transpose, sizeof transpose);
            std::memcpy(event + 12, &gain, sizeof gain);
            deliverNoteEvent(event);
            return true;
        }
        [[fallthrough]];
    case 0x80:
        m_heldNotes.noteOff(note);
        if (m_controls->keyswitchMidiEnabled() && handleKeyswitch(note, 0))
            return true;
        break;
    case 0xB0:
        if (const int outcome = handleController(bytes); outcome != kForward)
            return outcome == kUsed;
        break;
    case 0xE0: {
        const int v = bytes[2] * 128 + bytes[1];
        m_pitchBend = v > 16256
            ? 1.0f
            : (v < 8192 ? static_cast<float>(v - 8192) / 8192.0f : static_cast<float>(v - 8192) / 8064.0f);
        const float bend = m_pitchBend;
        if (m_assignments->getFirstAssignment(AssignCC, 128))
            (void)handleCC(128, bend);
        if (m_assignments->getFirstAssignment(AssignCC, 129))
            (void)handleCC(129, std::max(bend, 0.0f));
        if (m_assignments->getFirstAssignment(AssignCC, 130))
            (void)handleCC(130, bend < 0.0f ? -bend : 0.0f);
        sendZqPitch();
        return true;
    }
    case 0xD0:
        if (handleCC(131, static_cast<float>(bytes[1]) / 127.0f))
            return true;
        break;
    case 0xA0:
    case 0xC0:
        break;
    default:
        return false; // system messages
    }
    bytes[0] = static_cast<unsigned char>(status & 0xF0);
    forwardToParts(bytes, shortLength(status));
    return true;
}

bool ZqPatch::midiToOnePart(const unsigned char* message, long length, int index) noexcept
{
    updateSyncPartChain();
    if (!message || length < 3 || m_controls->midiBus() == 8)
        return false;
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    if (!array || index < 0 || index >= array->count)
        return false;
    const unsigned char status = message[0];
    const int channel = m_controls->midiChannel();
    if (channel != 0 && status < 0xF0 && (status & 0x0F) != channel - 1)
        return false;
    ++m_midiEventCount;
    ZqPartChain* chain = array->nodes[static_cast<size_t>(index)].chain;
    const bool receives = chain && chain->part && chain->receivesMidi;
    const int note = message[1];
    const int velocity = message[2];
    const int kind = status & 0xF0;
    if (kind == 0x90 && velocity > 0) {
        m_heldNotes.noteOn(note);
        if (m_controls->disabled() || m_controls->silenced())
            return false;
        const float gain = m_controls->keyRange().levelAt(note) * m_controls->velRange().levelAt(velocity);
        if (gain < 0.001f || !receives || loadFlag(chain->muted))
            return true;
        unsigned char event[kNoteEventBytes]
            = { 0x10, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity) };
        const std::int32_t transpose = m_controls->transpose();
        std::memcpy(event + 4, &transpose, sizeof transpose);
        std::memcpy(event + 12, &gain, sizeof gain);
        deliver(*chain, Padded(event, ZqMidiPart::recordLength(0x10)));
        return true;
    }
    if (kind == 0x80 || kind == 0x90) {
        m_heldNotes.noteOff(note);
        if (receives)
            deliver(*chain, Padded(message, 3));
        return true;
    }
    return false;
}

bool ZqPatch::handleCC(int slot, float value) noexcept
{
    if (slot < 0 || slot >= ZqPatchAssignments::kCCSlots)
        return false;
    bool skipList = false;
    // A waiting learn completes on this controller: the learned assignment
    // moves its target at once; idle joins it to the slot's list (the
    // lists are changed on the idle thread only).
    if (!m_learned.load(std::memory_order_acquire)) {
        if (LearnRequest* learn = m_pendingLearn.exchange(nullptr, std::memory_order_acq_rel)) {
            learn->slot = slot;
            ZqAssignment& a = *learn->assignment;
            const float r = a.apply(value);
            if (ZqPartChain* chain = a.getPartChainPointer(); chain && r != -1.0f) {
                if (chain == &m_patchChain)
                    setParameter(a.getParamIndex(), r);
                else
                    setPartParameter(chain, a.getParamIndex(), r);
            }
            skipList = learn->replacesSlot;
            m_learned.store(learn, std::memory_order_release);
            m_learnedSlot.store(slot + 1, std::memory_order_release);
        }
    }
    ZqAssignment* list = m_assignments->getFirstAssignment(AssignCC, slot);
    if (list && !skipList)
        m_assignments->handleAssignments(list, value);
    m_lastController.slot = slot;
    m_lastController.value = value;
    ++m_lastController.count;
    return (list || skipList) && !m_controls->sendAllCCsToParts();
}

// --- the queue ---------------------------------------------------------------------------------------

bool ZqPatch::queueAsyncMidi(const unsigned char* message, int length) noexcept
{
    if (!message || length < 1)
        return false;
    // A part index (drum pad notes) carries a note and a velocity.
    const int needed = message[0] < 0x80 ? 3 : shortLength(message[0]);
    if (message[0] >= 0xF0 || length < needed)
        return false;
    if (!m_asyncMidi.push(message, needed))
        return false;
    if ((message[0] & 0xF0) == 0xB0 && message[1] == 120)
        m_allSoundOffQueued.fetch_add(1, std::memory_order_relaxed);
    m_controls->asyncPending().store(true, std::memory_order_release);
    return true;
}

void ZqPatch::resetAsyncMidi() noexcept
{
    m_asyncMidi.clear();
    // The next block sends pitch and state whatever the counters say.
    m_pitchSent = m_controls->pitchCounter() - 1;
    m_stateSent = m_controls->stateCounter() - 1;
    m_controls->asyncPending().store(true, std::memory_order_release);
}

void ZqPatch::sendAsyncMidi() noexcept
{
    if (!m_controls->asyncPending().exchange(false, std::memory_order_acq_rel))
        return;
    if (const std::uint32_t pitch = m_controls->pitchCounter(); pitch != m_pitchSent) {
        m_pitchSent = pitch;
        sendZqPitch();
    }
    if (const std::uint32_t state = m_controls->stateCounter(); state != m_stateSent) {
        m_stateSent = state;
        sendZqPatchState();
    }
    if (m_controls->channelChanged().exchange(false, std::memory_order_acq_rel)) {
        // Newest first; each note-off takes its note out of the list.
        for (int guard = HeldNotes::kMaxNotes; m_heldNotes.count() > 0 && guard > 0; --guard) {
            const int note = m_heldNotes.last();
            feedOwnInput(0x80, static_cast<unsigned char>(note), 64);
            m_heldNotes.noteOff(note);
        }
        feedOwnInput(0xB0, 64, 0);
    }
    const NodeArray* current = m_currentNodes.load(std::memory_order_acquire);
    const int parts = current ? current->count : 0;
    const int start = m_controls->keyswitchStartNote();
    ZqAsyncMidiRing::Entry entry;
    for (std::uint32_t n = 0; n < ZqAsyncMidiRing::kEntries && m_asyncMidi.pop(entry); ++n) {
        unsigned char bytes[3] = { entry.bytes[0], entry.bytes[1], entry.bytes[2] };
        if (bytes[0] < 0x80) {
            // A drum pad note for one part (only indexes below the status range mean a part).
            if (bytes[0] < parts) {
                const int part = bytes[0];
                bytes[0] = static_cast<unsigned char>(0x90 | patchChannelNibble());
                (void)midiToOnePart(bytes, 3, part);
            }
            continue;
        }
        if (m_controls->midiChannel() != 0)
            bytes[0] = static_cast<unsigned char>((bytes[0] & 0xF0) | patchChannelNibble());
        const int kind = bytes[0] & 0xF0;
        const bool noteMessage = kind == 0x90 || kind == 0x80;
        // Queued keyswitches work even while MIDI keyswitches are off.
        if (noteMessage && !m_controls->keyswitchMidiEnabled() && bytes[1] - start >= 0
            && bytes[1] - start < ZqPatchAssignments::kKeyswitchSlots
            && handleKeyswitch(bytes[1], kind == 0x90 ? bytes[2] : 0))
            continue;
        (void)receiveMidi(bytes, entry.length);
    }
    // Entries that arrived while delivering wait for the next block.
    if (m_asyncMidi.ready())
        m_controls->asyncPending().store(true, std::memory_order_release);
}

// --- drum pads ----------------------------------------------------------------------------------------

bool ZqPatch::assignDrumPad(int channel, int pad, int note)
{
    if (pad < 0 || pad >= ZqPatchAssignments::kDrumPadSlots || note < 0 || note > 127)
        return false;
    while (ZqAssignment* a = m_assignments->getFirstAssignment(AssignDrumPad, pad))
        m_assignments->deleteAssignment(AssignDrumPad, pad, a);
    const int patchChannel = m_controls->midiChannel();
    if (channel != -1 && patchChannel != 0 && patchChannel != channel + 1)
        return false;
    m_pendingPad.store(pad + note * 256, std::memory_order_release);
    return true;
}

void ZqPatch::finishDrumPadLearn()
{
    const int value = m_pendingPad.exchange(0, std::memory_order_acq_rel);
    if (value == 0)
        return;
    const int pad = value & 0xFF;
    const float note = static_cast<float>(value >> 8) / 127.0f;
    m_assignments->createAssignment(AssignDrumPad, pad, -1, 0, ZqAssignment::ModeDrumPad, nullptr, note, note);
}

bool ZqPatch::triggerDrumPad(int pad, int velocity, int partIndex, bool queued) noexcept
{
    if (pad < 0 || pad >= ZqPatchAssignments::kDrumPadSlots)
        return false;
    ZqAssignment* list = m_assignments->getFirstAssignment(AssignDrumPad, pad);
    const unsigned char vel = static_cast<unsigned char>(std::clamp(velocity, 0, 127));
    for (ZqAssignment* a = list; a; a = a->next()) {
        const float max = a->getMax();
        unsigned char message[3]
            = { 0x90, static_cast<unsigned char>(std::clamp<long>(std::lround(max * 127.0f), 0, 127)), vel };
        if (max == 0.0f) {
            message[0] = 0xB0;
            message[1] = 123;
        }
        const bool onePart = a->getMin() == 0.0f;
        if (queued) {
            if (onePart) {
                if (partIndex < 0 || partIndex >= 0x80)
                    continue;
                message[0] = static_cast<unsigned char>(partIndex);
            }
            (void)queueAsyncMidi(message, 3);
        } else {
            message[0] = static_cast<unsigned char>(message[0] | patchChannelNibble());
            if (onePart)
                (void)midiToOnePart(message, 3, partIndex);
            else
                (void)receiveMidi(message, 3);
        }
    }
    return list != nullptr;
}

// --- MIDI learn ---------------------------------------------------------------------------------------

void ZqPatch::beginMidiLearn(int index, long paramIndex, bool exclusive, float min, float max, bool removeOthers)
{
    delete m_pendingLearn.exchange(nullptr, std::memory_order_acq_rel);
    ZqPartChain* chain = index < 0 ? &m_patchChain : chainAt(index);
    if (!chain)
        return;
    auto learn = std::make_unique<LearnRequest>();
    learn->assignment = std::make_unique<ZqAssignment>();
    learn->assignment->setPartChainPointer(chain);
    learn->assignment->setParamIndex(paramIndex);
    learn->assignment->setMin(min);
    learn->assignment->setMax(max);
    learn->replacesSlot = exclusive;
    learn->removesOthers = removeOthers;
    m_pendingLearn.store(learn.release(), std::memory_order_release);
}

bool ZqPatch::midiLearnWaiting(bool keep)
{
    if (!m_pendingLearn.load(std::memory_order_acquire))
        return false;
    if (!keep)
        delete m_pendingLearn.exchange(nullptr, std::memory_order_acq_rel);
    return true;
}

void ZqPatch::finishMidiLearn()
{
    LearnRequest* taken = m_learned.load(std::memory_order_acquire);
    if (!taken)
        return;
    std::unique_ptr<LearnRequest> learn(taken);
    const int slot = learn->slot;
    ZqPartChain* chain = learn->assignment->getPartChainPointer();
    const long param = learn->assignment->getParamIndex();
    if (learn->removesOthers) {
        for (int s = 0; s < ZqPatchAssignments::kCCSlots; ++s) {
            for (ZqAssignment* a = m_assignments->getFirstAssignment(AssignCC, s); a;) {
                ZqAssignment* next = a->next();
                if (a->getPartChainPointer() == chain && a->getParamIndex() == param)
                    m_assignments->deleteAssignment(AssignCC, s, a);
                a = next;
            }
        }
    }
    if (learn->replacesSlot) {
        while (ZqAssignment* a = m_assignments->getFirstAssignment(AssignCC, slot))
            m_assignments->deleteAssignment(AssignCC, slot, a);
    }
    (void)m_assignments->installAssignment(AssignCC, slot, std::move(learn->assignment));
    // The slot is named after its first assignment's target (mute and solo keep the name).
    if (const ZqAssignment* first = m_assignments->getFirstAssignment(AssignCC, slot);
        first && !first->isMuteOrSolo()) {
        ZqPartChain* target = first->getPartChainPointer();
        const qkParameterInfo* info = target == &m_patchChain
            ? PP::s_getParameterInfo(first->getParamIndex())
            : (target && target->part ? target->part->getParameterInfo(first->getParamIndex()) : nullptr);
        if (info) {
            const char* label = info->displayName ? info->displayName : info->name;
            m_assignments->setAssignmentSourceName(AssignCC, slot, label ? label : "");
        }
    }
    notifyObservers(kAssignmentCode, slot, 0.0f, nullptr, 0);
    notifyObservers(kLearnCode, slot, 0.0f, nullptr, 0);
    if (chain && chain != &m_patchChain && chain->part) {
        if (qkObserver* observer = chain->part->observer())
            observer->notify(chain->part.get(), kAssignmentCode, slot, 0.0f, nullptr, 0);
    }
    m_learnedSlot.store(0, std::memory_order_release);
    m_learned.store(nullptr, std::memory_order_release);
}
