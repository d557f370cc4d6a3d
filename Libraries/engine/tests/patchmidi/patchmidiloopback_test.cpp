// Patch MIDI end to end: messages sent into a MIDI loopback port come in
// through the MIDI input device on its own thread, cross to the audio thread
// of the null device (rendered offline) and reach a sound-engine instance,
// whose patch hands them to listening test parts. The scenarios: the channel
// filter, pitch bend, the bend range by RPN 0, a keyswitch, a channel change
// releasing held notes, a drum pad of max 0, MIDI learn, and a burst queued
// into the patch's async queue from the MIDI thread (the newest dropped and
// counted once 32 wait). The render cycles allocate, lock and log nothing.
#include "devices/linux/midiloopback.h"
#include "devices/linux/midiports.h"
#include "devices/linux/rtmididevice.h"
#include "devices/ulvomidimessage.h"
#include "devices/ulvonullaudiodevice.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchparameters.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace
{

using PP = ZqPatchParameters;
using Bytes = std::vector<std::uint8_t>;

const qkParameterInfo kListenerParams[] = {
    { 0, "Cutoff", 0, 0.5f, "Cutoff", nullptr, nullptr, 0 },
    { 1, "Drive", 0, 0.0f, "Drive", nullptr, nullptr, 0 },
};

// A part that keeps the first 16 bytes of what it is handed, in room made ahead.
class Listener : public qkDSP
{
public:
    static constexpr int kCapacity = 512;
    using Record = std::array<std::uint8_t, 16>;

    Listener(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
        initParams(kListenerParams, 2, 2);
    }
    using qkDSP::midi;
    long midi(const unsigned char* message) override
    {
        if (m_count < kCapacity)
            std::memcpy(m_records[static_cast<size_t>(m_count++)].data(), message, 16);
        return 1;
    }
    std::vector<Record> of(std::uint8_t status) const
    {
        std::vector<Record> out;
        for (int i = 0; i < m_count; ++i) {
            if (m_records[static_cast<size_t>(i)][0] == status)
                out.push_back(m_records[static_cast<size_t>(i)]);
        }
        return out;
    }
    // Every record other than pitch messages, as its first three bytes.
    std::vector<Bytes> shortMessages() const
    {
        std::vector<Bytes> out;
        for (int i = 0; i < m_count; ++i) {
            const Record& r = m_records[static_cast<size_t>(i)];
            if (r[0] >= 0x80)
                out.push_back({ r[0], r[1], r[2] });
        }
        return out;
    }
    void clear() { m_count = 0; }

private:
    std::array<Record, kCapacity> m_records {};
    int m_count = 0;
};

std::unique_ptr<qkDSP> makeListener(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<Listener>(parent, info);
}

const ZqPartFactory& listeners()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("Listener", &makeListener, ZqPartChain::Instrument);
        return true;
    }();
    (void)filled;
    return factory;
}

float floatAt(const Listener::Record& r, int offset)
{
    float v = 0;
    std::memcpy(&v, r.data() + offset, sizeof v);
    return v;
}

// The program's side of the devices: the MIDI thread hands messages over a
// single-producer queue to the audio thread, which gives them to the
// instance before it renders. In queueing mode the MIDI thread puts them
// into the patch's own async queue instead.
class Host : public ulvoDeviceCallback
{
public:
    explicit Host(ZqInstance& instance)
        : m_instance(instance)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int, float**, int frames) override
    {
        const std::uint32_t end = m_written.load(std::memory_order_acquire);
        for (std::uint32_t at = m_read.load(std::memory_order_relaxed); at != end; ++at) {
            const Slot& slot = m_slots[at % kSlots];
            (void)m_instance.midi(slot.bytes.data(), slot.length);
            m_read.store(at + 1, std::memory_order_release);
        }
        m_instance.renderPatches(frames);
    }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages) override
    {
        for (int i = 0; i < count; ++i) {
            const ulvoMidiMessage& m = messages[i];
            m_received.fetch_add(1, std::memory_order_acq_rel);
            if (ZqPatch* patch = m_queueInto.load(std::memory_order_acquire)) {
                (void)patch->setData(ZqPatch::QueueMidiData, m.data(), static_cast<long>(m.length()));
                continue;
            }
            const std::uint32_t at = m_written.load(std::memory_order_relaxed);
            if (at - m_read.load(std::memory_order_acquire) >= kSlots || m.length() > 8)
                continue;
            Slot& slot = m_slots[at % kSlots];
            std::memcpy(slot.bytes.data(), m.data(), m.length());
            slot.length = static_cast<int>(m.length());
            m_written.store(at + 1, std::memory_order_release);
        }
    }
    void queueInto(ZqPatch* patch) { m_queueInto.store(patch, std::memory_order_release); }
    std::uint32_t received() const { return m_received.load(std::memory_order_acquire); }

private:
    static constexpr std::uint32_t kSlots = 256;
    struct Slot {
        std::array<std::uint8_t, 8> bytes {};
        int length = 0;
    };
    ZqInstance& m_instance;
    std::array<Slot, kSlots> m_slots {};
    std::atomic<std::uint32_t> m_written { 0 };
    std::atomic<std::uint32_t> m_read { 0 };
    std::atomic<std::uint32_t> m_received { 0 };
    std::atomic<ZqPatch*> m_queueInto { nullptr };
};

struct Rig {
    Rig()
        : instance(ZqStreamInfo { 2, 2 }, &listeners())
        , host(instance)
        , loop(ulvoMidi::MidiLoopback::create("Patch MIDI"))
        , device(ulvoNullAudioDevice::kDefaultName, 2, 0, true)
    {
        const std::string text = "<ZqPatch><ZqPart Type='Listener' Name='a'/></ZqPatch>";
        std::unique_ptr<ZqPatch> made = instance.createPatch(text.c_str(), static_cast<long>(text.size()));
        patch = made.get();
        ok = patch && instance.setPatchSlot(0, std::move(made), false, true);
        ulvoMidi::MidiEndpoint endpoint;
        endpoint.kind = ulvoMidi::MidiEndpoint::Kind::kLoopback;
        endpoint.loopback = loop;
        endpoint.loopbackId = loop->id();
        input = new RtMidiInDevice(endpoint, "Midi::In::Patch MIDI");
        sender = loop->openSender();
        device.setCallback(&host);
        ok = ok && input->start(&host) && sender && device.start() && device.renderOffline(1);
        listener().clear();
    }
    // Every scenario's render cycles and MIDI deliveries allocate, lock and log nothing.
    ~Rig()
    {
        input->stop();
        device.stop();
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            const ulvo::RealtimeScope::Counts audio = device.realtimeCounts();
            EXPECT_TRUE(audio.clean()) << audio.allocations << " allocations, " << audio.lockWaits << " lock waits, "
                                       << audio.logCalls << " log calls";
            EXPECT_TRUE(input->realtimeCounts().clean());
        }
    }
    Listener& listener() { return *static_cast<Listener*>(patch->getPartPointer(0)); }
    // Sends the messages through the port, waits until the MIDI thread has
    // handed all of them over, then renders one block.
    bool play(const std::vector<Bytes>& messages)
    {
        const std::uint32_t before = host.received();
        for (const Bytes& m : messages) {
            if (!testsupport::waitUntil([&] { return sender->send(m.data(), m.size()); }))
                return false;
        }
        const auto expected = before + static_cast<std::uint32_t>(messages.size());
        return testsupport::waitUntil([&] { return host.received() >= expected; }) && device.renderOffline(1);
    }
    void setInt(int index, int value)
    {
        patch->setParameter(index, PP::s_getParameterInfo(index)->type->int2value(value));
    }

    ZqInstance instance;
    Host host;
    ZqPatch* patch = nullptr;
    std::shared_ptr<ulvoMidi::MidiLoopback> loop;
    ulvo::refptr<RtMidiInDevice> input;
    std::unique_ptr<ulvoMidi::MidiLoopback::Sender> sender;
    ulvoNullAudioDevice device;
    bool ok = false;
};

} // namespace

TEST(PatchMidiLoopback, ChannelFilterBendAndBendRange)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    rig.setInt(PP::MidiChannel, 3);
    ASSERT_TRUE(rig.play({ { 0x93, 60, 100 }, { 0x92, 62, 100 } }));
    const auto notes = rig.listener().of(0x10);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0][1], 62);

    // 16300 is above 16256: a full bend up.
    rig.listener().clear();
    ASSERT_TRUE(rig.play({ { 0xE2, 16300 & 0x7F, 16300 >> 7 } }));
    EXPECT_FLOAT_EQ(rig.patch->pitchBend(), 1.0f);
    const auto pitch = rig.listener().of(0x30);
    ASSERT_FALSE(pitch.empty());
    EXPECT_FLOAT_EQ(floatAt(pitch.back(), 4), 1.0f);

    // RPN 0 with data entry 12: both bend ranges 0.5.
    ASSERT_TRUE(rig.play({ { 0xB2, 101, 0 }, { 0xB2, 100, 0 }, { 0xB2, 6, 12 } }));
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::BendRangeUp), 0.5f);
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::BendRangeDown), 0.5f);
}

TEST(PatchMidiLoopback, KeyswitchAndChannelChangeReleasingHeldNotes)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    rig.patch->setKeyswitchStartNote(36);
    rig.patch->assignments().createAssignment(AssignKeyswitch, 4, 0, 1, ZqAssignment::ModeNormal);
    ASSERT_TRUE(rig.play({ { 0x90, 40, 127 }, { 0x90, 60, 100 }, { 0x90, 64, 100 } }));
    EXPECT_EQ(rig.patch->controls().state().currentKeyswitch, 4);
    const auto notes = rig.listener().of(0x10);
    ASSERT_EQ(notes.size(), 2u); // the keyswitch is not played
    EXPECT_EQ(notes[0][1], 60);

    // Held notes 40, 60 and 64: a channel of 2 releases them, newest first, at the next block.
    rig.listener().clear();
    rig.setInt(PP::MidiChannel, 2);
    ASSERT_TRUE(rig.device.renderOffline(1));
    const std::vector<Bytes> expected = { { 0x80, 64, 64 }, { 0x80, 60, 64 }, { 0xB0, 64, 0 } };
    EXPECT_EQ(rig.listener().shortMessages(), expected);
    EXPECT_EQ(rig.patch->heldNotes().count(), 0);
}

TEST(PatchMidiLoopback, DrumPadOfMaxZeroAndMidiLearn)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    rig.patch->assignments().createAssignment(AssignDrumPad, 1, -1, 0, ZqAssignment::ModeDrumPad, nullptr, 0.5f, 0.0f);
    EXPECT_TRUE(rig.patch->triggerDrumPad(1, 100, 0, true));
    ASSERT_TRUE(rig.device.renderOffline(1));
    const std::vector<Bytes> allNotesOff = { { 0xB0, 123, 100 } };
    EXPECT_EQ(rig.listener().shortMessages(), allNotesOff);

    // The next controller through the port learns the part's Drive.
    rig.patch->beginMidiLearn(0, 1, true, 0.0f, 1.0f, false);
    ASSERT_TRUE(rig.play({ { 0xB0, 30, 127 } }));
    EXPECT_FALSE(rig.patch->midiLearnWaiting(true));
    EXPECT_FLOAT_EQ(rig.listener().getParameter(1), 1.0f);
    rig.instance.idlePatches();
    ASSERT_NE(rig.patch->assignments().getFirstAssignment(AssignCC, 30), nullptr);
    ASSERT_TRUE(rig.play({ { 0xB0, 30, 0 } }));
    EXPECT_FLOAT_EQ(rig.listener().getParameter(1), 0.0f);
}

TEST(PatchMidiLoopback, ABurstQueuedFromTheMidiThreadKeepsTheFirst32)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    rig.host.queueInto(rig.patch);
    std::vector<Bytes> burst;
    for (int i = 0; i < 40; ++i)
        burst.push_back({ 0x90, static_cast<std::uint8_t>(40 + i + 30), 90 });
    ASSERT_TRUE(rig.play(burst));
    EXPECT_EQ(rig.patch->asyncMidiDropped(), 8u);
    const auto notes = rig.listener().of(0x10);
    ASSERT_EQ(notes.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(notes[static_cast<size_t>(i)][1], 70 + i);
}
