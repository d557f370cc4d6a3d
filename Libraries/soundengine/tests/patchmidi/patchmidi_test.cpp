// The patch as the MIDI input of its parts, on a patch of listening test
// parts: the channel and bus filter, note events with their transposition
// and ranges, pitch bend and bend ranges, controllers kept or handed on,
// the mode messages, keyswitches, solo, the release of held notes after a
// channel change, drum pads, MIDI learn, the async queue (full: the newest
// message is dropped and counted) and the data ids that report it all.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqasyncmidiring.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

using PP = ZqPatchParameters;
using Bytes = std::vector<unsigned char>;

const qkParameterInfo kListenerParams[] = {
    { 0, "Cutoff", 0, 0.5f, "Cutoff", nullptr, nullptr, 0 },
    { 1, "Drive", 0, 0.0f, "Drive", nullptr, nullptr, 0 },
};

// A part that keeps the first 20 bytes of every message it is handed, in
// room made ahead (so the audio thread's checks see only the patch).
class Listener : public qkDSP
{
public:
    static constexpr int kCapacity = 256;
    struct Message {
        std::array<unsigned char, 20> bytes {};
    };

    Listener(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
        initParams(kListenerParams, 2, 2);
    }
    using qkDSP::midi;
    long midi(const unsigned char* message) override
    {
        if (m_count < kCapacity)
            std::memcpy(m_messages[static_cast<size_t>(m_count++)].bytes.data(), message, 20);
        return 1;
    }
    bool setData(long id, const void* data, long size) override
    {
        if (id == qkFourCC("Zqps"))
            ++stateRecords;
        return qkDSP::setData(id, data, size);
    }
    using qkDSP::render;
    void render(float**, float**, long, long&, long) override { }

    int count() const { return m_count; }
    const Message& at(int i) const { return m_messages[static_cast<size_t>(i)]; }
    // The messages of engine type or status `status` (channel nibble included).
    std::vector<Message> of(unsigned char status) const
    {
        std::vector<Message> out;
        for (int i = 0; i < m_count; ++i) {
            if (at(i).bytes[0] == status)
                out.push_back(at(i));
        }
        return out;
    }
    void clear() { m_count = 0; }
    int stateRecords = 0;

private:
    std::array<Message, kCapacity> m_messages {};
    int m_count = 0;
};

float floatAt(const Listener::Message& m, int offset)
{
    float v = 0;
    std::memcpy(&v, m.bytes.data() + offset, sizeof v);
    return v;
}

std::int32_t intAt(const Listener::Message& m, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, m.bytes.data() + offset, sizeof v);
    return v;
}

std::unique_ptr<qkDSP> makeListener(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<Listener>(parent, info);
}

const ZqPartFactory& listeners()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("Synth", &makeListener, ZqPartChain::Instrument);
        factory.registerType("Box", &makeListener, ZqPartChain::Container);
        factory.registerType("Fx", &makeListener, ZqPartChain::Effect);
        return true;
    }();
    (void)filled;
    return factory;
}

// A patch of listening parts, reset and with its tree installed.
struct Rig {
    explicit Rig(std::vector<ZqPatch::PartSpec> parts = { { "Synth", "a", 0 } })
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(64);
        patch = std::make_unique<ZqPatch>(nullptr, &stream, nullptr, nullptr, nullptr, &listeners());
        EXPECT_TRUE(patch->setPartTree(parts));
        patch->reset(&stream);
        render();
        clear();
    }
    Listener& part(int i) { return *static_cast<Listener*>(patch->getPartPointer(i)); }
    void clear()
    {
        for (int i = 0; i < patch->numParts(); ++i)
            part(i).clear();
    }
    void render()
    {
        long flags = qkDSP::kFlagInputsSilent;
        patch->render(nullptr, channels, 64, flags, 0);
    }
    bool send(Bytes bytes) { return patch->receiveMidi(bytes.data(), static_cast<long>(bytes.size())); }
    void setInt(int index, int value)
    {
        patch->setParameter(index, PP::s_getParameterInfo(index)->type->int2value(value));
    }
    template <typename T> T data(long id)
    {
        long size = 0;
        const char* bytes = patch->getData(id, size);
        T value {};
        if (bytes && size >= static_cast<long>(sizeof(T)))
            std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    qkStreamInfo stream;
    std::unique_ptr<ZqPatch> patch;
    std::array<float, 64> left {}, right {};
    float* channels[2] = { left.data(), right.data() };
};

// The codes and indexes an observer heard.
class Hears : public qkObserver
{
public:
    void notify(qkDSP*, int code, int index, float, const void*, int) override { heard.push_back({ code, index }); }
    std::vector<std::array<int, 2>> heard;
};

} // namespace

TEST(PatchMidi, ChannelAndBusFilterAndSystemMessages)
{
    Rig rig;
    rig.setInt(PP::MidiChannel, 3);
    rig.render();
    rig.clear();
    const auto before = rig.data<std::int32_t>(ZqPatch::MidiEventCountData);
    EXPECT_FALSE(rig.send({ 0x93, 60, 100 })); // channel 4
    EXPECT_EQ(rig.part(0).count(), 0);
    EXPECT_EQ(rig.data<std::int32_t>(ZqPatch::MidiEventCountData), before);
    EXPECT_FALSE(rig.send({ 0xF8 })); // the clock passes the filter, is counted, and is refused
    EXPECT_EQ(rig.data<std::int32_t>(ZqPatch::MidiEventCountData), before + 1);
    const unsigned char sysex[] = { 0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7 };
    EXPECT_FALSE(rig.patch->receiveMidi(sysex, sizeof sysex));
    EXPECT_TRUE(rig.send({ 0x92, 60, 100 }));
    ASSERT_EQ(rig.part(0).of(0x10).size(), 1u);
    // Another bus: nothing; a message shorter than its status: nothing.
    const unsigned char note[] = { 0x92, 61, 100 };
    EXPECT_FALSE(rig.patch->receiveMidi(note, 3, 1));
    EXPECT_FALSE(rig.patch->receiveMidi(note, 2));
    EXPECT_EQ(rig.patch->midi(note, 1, true), 0);
    EXPECT_EQ(rig.part(0).of(0x10).size(), 1u);
    // The DSP object's form reads the length from the status; any channel is moved onto the patch's.
    EXPECT_EQ(rig.patch->midi(note, 0, true), 1);
    const unsigned char elsewhere[] = { 0x9A, 62, 100 };
    EXPECT_FALSE(rig.patch->receiveMidi(elsewhere, 3));
    EXPECT_TRUE(rig.patch->midiToAnyChannel(elsewhere, 3));
    EXPECT_EQ(elsewhere[0], 0x9A);
    EXPECT_EQ(rig.part(0).of(0x10).size(), 3u);
}

TEST(PatchMidi, NoteEventsCarryTranspositionAndRangeGain)
{
    Rig rig;
    rig.setInt(PP::Octave, 1);
    rig.setInt(PP::Transpose, 2);
    // Key range C3 .. C5 (48 .. 72), four notes of fade at each end.
    rig.setInt(PP::KeyHigh, 72);
    rig.setInt(PP::KeyLow, 48);
    rig.setInt(PP::KeyLow + 1, 4);
    rig.setInt(PP::KeyHigh + 1, 4);
    EXPECT_TRUE(rig.send({ 0x90, 40, 100 })); // outside: swallowed
    EXPECT_TRUE(rig.send({ 0x90, 47, 100 }));
    EXPECT_EQ(rig.part(0).count(), 0);
    EXPECT_TRUE(rig.send({ 0x90, 49, 100 }));
    EXPECT_TRUE(rig.send({ 0x90, 60, 100 }));
    const auto events = rig.part(0).of(0x10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bytes[1], 49);
    EXPECT_EQ(events[0].bytes[2], 100);
    EXPECT_EQ(intAt(events[0], 4), 14);
    EXPECT_FLOAT_EQ(floatAt(events[0], 12), 0.4f); // (49 - 48 + 1) / 5
    EXPECT_FLOAT_EQ(floatAt(events[1], 12), 1.0f);
    // The held notes (data id 133) hold all four, oldest first.
    long size = 0;
    const char* held = rig.patch->getData(ZqPatch::HeldNotesData, size);
    ASSERT_EQ(size, static_cast<long>(sizeof(HeldNotes)));
    const auto* notes = reinterpret_cast<const HeldNotes*>(held);
    EXPECT_EQ(notes->count(), 4);
    EXPECT_EQ(notes->first(), 40);
    EXPECT_EQ(notes->last(), 60);
    // A note-off goes on with the channel removed.
    rig.clear();
    EXPECT_TRUE(rig.send({ 0x80, 60, 0 }));
    ASSERT_EQ(rig.part(0).count(), 1);
    EXPECT_EQ(rig.part(0).at(0).bytes[0], 0x80);
    EXPECT_EQ(notes->count(), 3);
}

TEST(PatchMidi, PitchBendAndRegisteredParameters)
{
    Rig rig;
    const struct {
        int raw;
        float bend;
    } bends[] = { { 16383, 1.0f }, { 8192, 0.0f }, { 0, -1.0f }, { 16300, 1.0f }, { 8192 + 4032, 0.5f } };
    for (const auto& row : bends) {
        SCOPED_TRACE(row.raw);
        rig.clear();
        EXPECT_TRUE(
            rig.send({ 0xE0, static_cast<unsigned char>(row.raw & 0x7F), static_cast<unsigned char>(row.raw >> 7) }));
        EXPECT_FLOAT_EQ(rig.patch->pitchBend(), row.bend);
        const auto pitch = rig.part(0).of(0x30);
        ASSERT_EQ(pitch.size(), 1u);
        EXPECT_FLOAT_EQ(floatAt(pitch[0], 4), row.bend);
    }
    // RPN 0 (101 = 0, 100 = 0) with data entry 12: both ranges 12 of 24.
    EXPECT_TRUE(rig.send({ 0xB0, 101, 0 }));
    EXPECT_TRUE(rig.send({ 0xB0, 100, 0 }));
    EXPECT_EQ(rig.patch->rpnNumber(), 0);
    rig.clear();
    EXPECT_TRUE(rig.send({ 0xB0, 6, 12 }));
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::BendRangeUp), 0.5f);
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::BendRangeDown), 0.5f);
    EXPECT_EQ(rig.part(0).of(0xB0).size(), 1u); // data entry goes on too
    EXPECT_TRUE(rig.send({ 0xB0, 6, 30 }));
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::BendRangeUp), 1.0f);
    // Increment steps the data entry; an NRPN clears the number, and a step is then refused.
    EXPECT_TRUE(rig.send({ 0xB0, 6, 12 }));
    EXPECT_TRUE(rig.send({ 0xB0, 96, 0 }));
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::BendRangeUp), 13.0f / 24.0f);
    EXPECT_TRUE(rig.send({ 0xB0, 99, 0 }));
    EXPECT_EQ(rig.patch->rpnNumber(), 0x3FFF);
    EXPECT_FALSE(rig.send({ 0xB0, 97, 0 }));
    EXPECT_TRUE(rig.send({ 0xB0, 38, 5 })); // data entry fine: swallowed
    // The next block sends the pitch message with the new ranges.
    rig.clear();
    rig.render();
    const auto pitch = rig.part(0).of(0x30);
    ASSERT_EQ(pitch.size(), 1u);
    EXPECT_EQ(pitch[0].bytes[1], 13);
}

TEST(PatchMidi, ControllersKeptOrHandedOnAndModeMessages)
{
    Rig rig;
    // CC 7 has its default assignment: Level moves, the parts hear nothing.
    EXPECT_TRUE(rig.send({ 0xB0, 7, 127 }));
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::Level), 1.0f);
    EXPECT_EQ(rig.part(0).count(), 0);
    const auto last = rig.data<std::array<std::int32_t, 3>>(ZqPatch::LastControllerData);
    EXPECT_EQ(last[0], 7);
    // An unassigned controller goes on with the channel removed.
    EXPECT_TRUE(rig.send({ 0xB5, 75, 33 }));
    ASSERT_EQ(rig.part(0).count(), 1);
    EXPECT_EQ(rig.part(0).at(0).bytes[0], 0xB0);
    EXPECT_EQ(rig.part(0).at(0).bytes[1], 75);
    using Last = std::array<std::int32_t, 3>;
    EXPECT_EQ(rig.data<Last>(ZqPatch::LastControllerData)[2], last[2] + 1);
    // With SendAllCCsToParts CC 7 goes on as well.
    rig.patch->setParameter(PP::SendAllCCsToParts, 1.0f);
    rig.clear();
    EXPECT_TRUE(rig.send({ 0xB0, 7, 64 }));
    EXPECT_EQ(rig.part(0).of(0xB0).size(), 1u);
    rig.patch->setParameter(PP::SendAllCCsToParts, 0.0f);

    // Reset All Controllers through the patch's own input.
    rig.clear();
    EXPECT_TRUE(rig.send({ 0xB0, 121, 0 }));
    const auto& p = rig.part(0);
    ASSERT_EQ(p.count(), 7);
    const int controllers[][2] = { { 1, 0 }, { 64, 0 }, { 66, 0 }, { 67, 0 }, { 11, 127 } };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.at(i).bytes[0], 0xB0);
        EXPECT_EQ(p.at(i).bytes[1], controllers[i][0]);
        EXPECT_EQ(p.at(i).bytes[2], controllers[i][1]);
    }
    EXPECT_EQ(p.at(5).bytes[0], 0xD0);
    EXPECT_EQ(p.at(6).bytes[0], 0x30);
    EXPECT_FLOAT_EQ(floatAt(p.at(6), 4), 0.0f);
    EXPECT_EQ(rig.patch->rpnNumber(), 0x3FFF);

    // Mono On: MonoMode, then All Notes Off, which empties the held notes.
    EXPECT_TRUE(rig.send({ 0x90, 60, 100 }));
    rig.clear();
    EXPECT_TRUE(rig.send({ 0xB0, 126, 0 }));
    EXPECT_FLOAT_EQ(rig.patch->getParameter(PP::MonoMode), 1.0f);
    ASSERT_EQ(p.count(), 1);
    EXPECT_EQ(p.at(0).bytes[1], 123);
    EXPECT_EQ(rig.patch->heldNotes().count(), 0);
}

TEST(PatchMidi, KeyswitchesSelectAndAreNotPlayed)
{
    Rig rig;
    rig.patch->setKeyswitchStartNote(36);
    ASSERT_EQ(rig.patch->controls().keyswitchStartNote(), 36);
    rig.patch->assignments().createAssignment(AssignKeyswitch, 4, 0, 1, ZqAssignment::ModeNormal);
    EXPECT_TRUE(rig.send({ 0x90, 40, 127 }));
    EXPECT_EQ(rig.part(0).of(0x10).size(), 0u);
    EXPECT_EQ(rig.patch->controls().state().currentKeyswitch, 4);
    using Status = std::array<std::int32_t, 32>;
    EXPECT_EQ(rig.data<Status>(ZqPatch::KeyswitchStatusData)[4], 3);
    EXPECT_TRUE(rig.send({ 0x90, 70, 127 })); // slot 34: a note
    ASSERT_EQ(rig.part(0).of(0x10).size(), 1u);
    EXPECT_TRUE(rig.send({ 0x90, 41, 127 })); // slot 5: neither assignments nor name, a note
    EXPECT_EQ(rig.part(0).of(0x10).size(), 2u);
    rig.patch->assignments().setAssignmentSourceName(AssignKeyswitch, 6, "Legato");
    EXPECT_TRUE(rig.send({ 0x90, 42, 127 }));
    EXPECT_EQ(rig.part(0).of(0x10).size(), 2u);
    EXPECT_EQ(rig.patch->controls().state().currentKeyswitch, 6);
    EXPECT_TRUE(rig.send({ 0x80, 42, 0 })); // its release is the keyswitch's
    EXPECT_EQ(rig.part(0).of(0x80).size(), 0u);
    EXPECT_FALSE(rig.patch->handleKeyswitch(90, 100));
}

TEST(PatchMidi, WhileAPartIsSoloedNotesReachItAndTheContainersOnly)
{
    Rig rig({ { "Synth", "a", 0 }, { "Synth", "b", 0 }, { "Box", "c", 0 } });
    rig.patch->setPartParameter(0, ZqPatch::kPartSolo, 1.0f);
    rig.render();
    rig.clear();
    EXPECT_TRUE(rig.send({ 0x90, 60, 100 }));
    EXPECT_EQ(rig.part(0).of(0x10).size(), 1u);
    EXPECT_EQ(rig.part(1).of(0x10).size(), 0u);
    EXPECT_EQ(rig.part(2).of(0x10).size(), 1u);
    // Other messages ignore solo; a muted part hears nothing.
    rig.patch->setPartParameter(2, ZqPatch::kPartMute, 1.0f);
    EXPECT_TRUE(rig.send({ 0xB0, 75, 1 }));
    EXPECT_EQ(rig.part(1).of(0xB0).size(), 1u);
    EXPECT_EQ(rig.part(2).of(0xB0).size(), 0u);
}

TEST(PatchMidi, AChannelChangeReleasesHeldNotesAtTheNextBlock)
{
    Rig rig;
    EXPECT_TRUE(rig.send({ 0x90, 60, 100 }));
    EXPECT_TRUE(rig.send({ 0x95, 64, 100 }));
    rig.clear();
    rig.setInt(PP::MidiChannel, 2);
    EXPECT_EQ(rig.part(0).count(), 0);
    rig.render();
    const auto& p = rig.part(0);
    std::vector<std::array<unsigned char, 3>> got;
    for (int i = 0; i < p.count(); ++i) {
        if (p.at(i).bytes[0] != 0x30)
            got.push_back({ p.at(i).bytes[0], p.at(i).bytes[1], p.at(i).bytes[2] });
    }
    const std::vector<std::array<unsigned char, 3>> expected = { { 0x80, 64, 64 }, { 0x80, 60, 64 }, { 0xB0, 64, 0 } };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rig.patch->heldNotes().count(), 0);
}

TEST(PatchMidi, DrumPads)
{
    Rig rig({ { "Synth", "a", 0 }, { "Synth", "b", 0 } });
    // A pad whose max is 0 sends All Notes Off instead of a note.
    rig.patch->assignments().createAssignment(AssignDrumPad, 2, -1, 0, ZqAssignment::ModeDrumPad, nullptr, 0.5f, 0.0f);
    EXPECT_TRUE(rig.patch->triggerDrumPad(2, 90, 0, false));
    ASSERT_EQ(rig.part(0).count(), 1);
    EXPECT_EQ(rig.part(0).at(0).bytes[0], 0xB0);
    EXPECT_EQ(rig.part(0).at(0).bytes[1], 123);
    EXPECT_FALSE(rig.patch->triggerDrumPad(3, 90, 0, false));

    // On channel 5, a pad for channel 2 loses its assignments and is refused.
    rig.setInt(PP::MidiChannel, 5);
    rig.render();
    EXPECT_FALSE(rig.patch->assignDrumPad(2, 2, 38));
    EXPECT_EQ(rig.patch->assignments().getFirstAssignment(AssignDrumPad, 2), nullptr);
    // Note 0 on pad 0 hands idle the value 0, which makes nothing.
    EXPECT_TRUE(rig.patch->assignDrumPad(-1, 0, 0));
    rig.patch->idle();
    EXPECT_EQ(rig.patch->assignments().getFirstAssignment(AssignDrumPad, 0), nullptr);
    EXPECT_TRUE(rig.patch->assignDrumPad(4, 3, 38));
    rig.patch->idle();
    const ZqAssignment* pad = rig.patch->assignments().getFirstAssignment(AssignDrumPad, 3);
    ASSERT_NE(pad, nullptr);
    EXPECT_FLOAT_EQ(pad->getMin(), 38.0f / 127.0f);
    EXPECT_EQ(pad->getMode(), ZqAssignment::ModeDrumPad);

    // Queued: the note arrives at the next block on the patch's channel, to both parts.
    rig.clear();
    EXPECT_TRUE(rig.patch->triggerDrumPad(3, 100, 1, true));
    EXPECT_EQ(rig.part(0).count(), 0);
    rig.render();
    for (int i = 0; i < 2; ++i) {
        const auto events = rig.part(i).of(0x10);
        ASSERT_EQ(events.size(), 1u) << i;
        EXPECT_EQ(events[0].bytes[1], 38);
        EXPECT_EQ(events[0].bytes[2], 100);
    }
    // A pad of note 0 on another pad plays one part only, queued or direct.
    rig.patch->assignments().createAssignment(AssignDrumPad, 5, -1, 0, ZqAssignment::ModeDrumPad, nullptr, 0.0f, 0.3f);
    rig.clear();
    EXPECT_TRUE(rig.patch->triggerDrumPad(5, 80, 1, true));
    rig.render();
    EXPECT_EQ(rig.part(0).of(0x10).size(), 0u);
    ASSERT_EQ(rig.part(1).of(0x10).size(), 1u);
    EXPECT_EQ(rig.part(1).of(0x10)[0].bytes[1], 38);
    rig.clear();
    EXPECT_TRUE(rig.patch->triggerDrumPad(5, 80, 0, false));
    EXPECT_EQ(rig.part(0).of(0x10).size(), 1u);
    EXPECT_EQ(rig.part(1).of(0x10).size(), 0u);
}

TEST(PatchMidi, MidiLearnCompletesOnTheNextControllerAndIdleNamesTheSlot)
{
    // The observers outlive the patch, which tells them it goes.
    Hears patchHears;
    Hears partHears;
    Rig rig({ { "Synth", "a", 0 } });
    ASSERT_TRUE(rig.patch->addObserver(&patchHears));
    ASSERT_TRUE(rig.part(0).addObserver(&partHears));
    rig.patch->beginMidiLearn(0, 1, true, 0.0f, 1.0f, false);
    EXPECT_TRUE(rig.patch->midiLearnWaiting(true));
    EXPECT_TRUE(rig.send({ 0xB0, 20, 127 }));
    EXPECT_FALSE(rig.patch->midiLearnWaiting(true));
    EXPECT_EQ(rig.patch->completedLearnSlot(), 21);
    EXPECT_FLOAT_EQ(rig.part(0).getParameter(1), 1.0f);
    rig.patch->idle();
    EXPECT_EQ(rig.patch->completedLearnSlot(), 0);
    const ZqAssignment* learned = rig.patch->assignments().getFirstAssignment(AssignCC, 20);
    ASSERT_NE(learned, nullptr);
    EXPECT_EQ(learned->getParamIndex(), 1);
    EXPECT_STREQ(rig.patch->assignments().getAssignmentSourceName(AssignCC, 20), "Drive");
    // The patch hears 133, then 129, with the slot; the part 133.
    ASSERT_GE(patchHears.heard.size(), 2u);
    const std::array<int, 2> assigned { 133, 20 };
    const std::array<int, 2> learnt { 129, 20 };
    EXPECT_EQ(patchHears.heard[patchHears.heard.size() - 2], assigned);
    EXPECT_EQ(patchHears.heard.back(), learnt);
    bool partTold = false;
    for (const auto& h : partHears.heard)
        partTold = partTold || h == assigned;
    EXPECT_TRUE(partTold);
    EXPECT_TRUE(rig.send({ 0xB0, 20, 0 }));
    EXPECT_FLOAT_EQ(rig.part(0).getParameter(1), 0.0f);
    // A new learn with removeOthers takes the target away from controller 20.
    rig.patch->beginMidiLearn(0, 1, false, 0.0f, 1.0f, true);
    EXPECT_TRUE(rig.send({ 0xB0, 21, 64 }));
    rig.patch->idle();
    EXPECT_EQ(rig.patch->assignments().getFirstAssignment(AssignCC, 20), nullptr);
    EXPECT_NE(rig.patch->assignments().getFirstAssignment(AssignCC, 21), nullptr);
    // A cancelled learn leaves the next controller alone.
    rig.patch->beginMidiLearn(0, 0, true, 0.0f, 1.0f, false);
    EXPECT_TRUE(rig.patch->midiLearnWaiting(false));
    EXPECT_FALSE(rig.patch->midiLearnWaiting(true));
    EXPECT_TRUE(rig.send({ 0xB0, 22, 64 }));
    rig.patch->idle();
    EXPECT_EQ(rig.patch->assignments().getFirstAssignment(AssignCC, 22), nullptr);
}

TEST(PatchMidi, TheAsyncQueueDeliversInOrderAndDropsTheNewestWhenFull)
{
    Rig rig;
    for (int i = 0; i < 40; ++i) {
        const unsigned char note[3] = { 0x90, static_cast<unsigned char>(50 + i), 100 };
        const bool taken = rig.patch->setData(ZqPatch::QueueMidiData, note, 3);
        EXPECT_EQ(taken, i < 32) << i;
    }
    EXPECT_EQ(rig.patch->asyncMidiDropped(), 8u);
    EXPECT_EQ(rig.part(0).count(), 0);
    rig.render();
    const auto events = rig.part(0).of(0x10);
    ASSERT_EQ(events.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(events[static_cast<size_t>(i)].bytes[1], 50 + i);
    // Short and system messages are refused.
    const unsigned char shortNote[2] = { 0x90, 60 };
    const unsigned char clock[3] = { 0xF8, 0, 0 };
    EXPECT_FALSE(rig.patch->setData(ZqPatch::QueueMidiData, shortNote, 2));
    EXPECT_FALSE(rig.patch->setData(ZqPatch::QueueMidiData, clock, 3));
    // Muting queues All Sound Off for the next block.
    rig.clear();
    rig.patch->setParameter(PP::Mute, 1.0f);
    rig.render();
    const auto controllers = rig.part(0).of(0xB0);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].bytes[1], 120);
}

TEST(PatchMidi, TheQueueTakesManyWritersWhileTheAudioThreadRendersWithoutAllocating)
{
    Rig rig;
    constexpr int kWriters = 3;
    constexpr int kEach = 400;
    std::atomic<bool> done { false };
    std::atomic<int> taken { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        while (!done.load(std::memory_order_acquire)) {
            rig.render();
            // The listener's room is reused block by block.
            rig.part(0).clear();
        }
        rig.render();
        counts = scope.counts();
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                const unsigned char cc[3]
                    = { 0xB0, static_cast<unsigned char>(80 + w), static_cast<unsigned char>(i & 0x7F) };
                if (rig.patch->queueAsyncMidi(cc, 3))
                    taken.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(taken.load() + static_cast<int>(rig.patch->asyncMidiDropped()), kWriters * kEach);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
    }
}

TEST(PatchMidi, ResetEmptiesTheQueueAndSendsPitchAndState)
{
    Rig rig;
    const unsigned char note[3] = { 0x90, 60, 100 };
    EXPECT_TRUE(rig.patch->queueAsyncMidi(note, 3));
    EXPECT_TRUE(rig.send({ 0x90, 61, 100 }));
    rig.patch->reset(&rig.stream);
    EXPECT_EQ(rig.patch->heldNotes().count(), 0);
    rig.clear();
    const int states = rig.part(0).stateRecords;
    rig.render();
    EXPECT_EQ(rig.part(0).of(0x10).size(), 0u);
    EXPECT_EQ(rig.part(0).of(0x30).size(), 1u);
    EXPECT_EQ(rig.part(0).stateRecords, states + 1);
    // Nothing new: the next block sends nothing.
    rig.clear();
    rig.render();
    EXPECT_EQ(rig.part(0).count(), 0);
}

TEST(AsyncMidiRing, FullRefusesTheNewestAndEmptiesInOrder)
{
    ZqAsyncMidiRing ring;
    for (std::uint32_t round = 0; round < 3; ++round) {
        for (int i = 0; i < 33; ++i) {
            const unsigned char m[3] = { 0xB0, static_cast<unsigned char>(i), 0 };
            EXPECT_EQ(ring.push(m, 3), i < 32);
        }
        EXPECT_EQ(ring.dropped(), round + 1);
        ZqAsyncMidiRing::Entry e;
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(ring.pop(e));
            EXPECT_EQ(e.bytes[1], i);
            EXPECT_EQ(e.length, 3);
        }
        EXPECT_FALSE(ring.pop(e));
        EXPECT_FALSE(ring.ready());
    }
    const unsigned char program[2] = { 0xC0, 5 };
    EXPECT_TRUE(ring.push(program, 2));
    ZqAsyncMidiRing::Entry e;
    ASSERT_TRUE(ring.pop(e));
    EXPECT_EQ(e.length, 2);
    EXPECT_EQ(e.bytes[2], 0);
}
