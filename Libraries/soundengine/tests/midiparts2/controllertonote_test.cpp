// Pedal noises: the sustain pedal's press and release notes, the velocity
// from the pedal's speed, the user trigger button and the all-notes-off
// after a parameter change.
#include "midirig2.h"

#include "soundengine/parts/midi/controllertonote.h"

#include <vector>

using namespace midiparts;

namespace
{

struct PedalRig : Rig<ControllerToNote> {
    PedalRig()
        : Rig<ControllerToNote>(48000.0f)
    {
        recorder().messages.clear();
    }
    std::vector<ZqNoteOn> records() const
    {
        std::vector<ZqNoteOn> out;
        for (const Recorder::Message& m : const_cast<PedalRig*>(this)->recorder().messages)
            if (m.bytes[0] == ZqNoteOn::kStatus)
                out.push_back(readRecord(m));
        return out;
    }
    // (frame, status, data1, data2) of every plain message.
    std::vector<std::array<long, 4>> plain() const
    {
        std::vector<std::array<long, 4>> out;
        for (const Recorder::Message& m : const_cast<PedalRig*>(this)->recorder().messages)
            if (m.bytes[0] != ZqNoteOn::kStatus)
                out.push_back({ m.frame, m.bytes[0], m.bytes[1], m.bytes[2] });
        return out;
    }
};

TEST(ControllerToNote, TheSustainPedalStartsAndStopsItsNote)
{
    PedalRig rig;
    rig.render(512);
    (void)sendRaw(rig.part(), 0xB0, 64, 127);
    ASSERT_EQ(rig.records().size(), 1u);
    EXPECT_EQ(rig.records()[0].note, 35);
    EXPECT_EQ(rig.records()[0].velocity, 64);
    EXPECT_EQ(rig.records()[0].oneShot, 0);
    rig.render(12000);
    (void)sendRaw(rig.part(), 0xB0, 64, 0);
    EXPECT_EQ(rig.records().size(), 1u); // no Up note
    const auto plain = rig.plain();
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], (std::array<long, 4> { 512, 0xB0, 64, 127 }));
    EXPECT_EQ(plain[1], (std::array<long, 4> { 12512, 0x90, 35, 0 }));
    EXPECT_EQ(plain[2], (std::array<long, 4> { 12512, 0xB0, 64, 0 }));
}

TEST(ControllerToNote, ThePedalSpeedGivesTheVelocity)
{
    // (from, to, frames between, velocity)
    const std::vector<std::array<int, 4>> cases = {
        { 30, 80, 4800, 50 }, // 50 x 0.1 x 48000 / 4800
        { 30, 80, 100, 127 }, // limited
        { 60, 64, 96000, 1 }, // raised to 1
    };
    for (const auto& c : cases) {
        PedalRig rig;
        (void)sendRaw(rig.part(), 0xB0, 66, c[0]);
        rig.render(c[2], 64);
        (void)sendRaw(rig.part(), 0xB0, 66, c[1]);
        ASSERT_EQ(rig.records().size(), 1u);
        EXPECT_EQ(rig.records()[0].note, 37); // Sost Down
        EXPECT_EQ(rig.records()[0].velocity, c[3]) << c[0] << " -> " << c[1] << " in " << c[2];
    }
}

TEST(ControllerToNote, TheUserTriggerAndAParameterChange)
{
    PedalRig rig;
    rig.choose(ControllerToNote::kUserUp, 62);
    rig.render(512); // the change above: all notes off
    rig.part().setParameter(ControllerToNote::kUserTrigger, 1.0f);
    rig.render(512);
    rig.part().setParameter(ControllerToNote::kUserTrigger, 0.0f);
    rig.render(512);
    const auto records = rig.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].note, 60);
    EXPECT_EQ(records[0].oneShot, 0);
    EXPECT_EQ(records[1].note, 62);
    EXPECT_EQ(records[1].oneShot, 1);
    const auto plain = rig.plain();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0], (std::array<long, 4> { 0, 0xB0, 0x7B, 0 }));
    EXPECT_EQ(plain[1], (std::array<long, 4> { 1024, 0x90, 60, 0 }));
    // The user controller (1 by default) plays the user notes too; others only pass.
    (void)sendRaw(rig.part(), 0xB0, 1, 100);
    (void)sendRaw(rig.part(), 0xB0, 7, 100);
    EXPECT_EQ(rig.records().size(), 3u);
}

} // namespace
