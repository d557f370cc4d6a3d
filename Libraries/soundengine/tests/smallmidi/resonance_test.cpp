// The resonance layers: the sustain pedal's ages, velocities and levels at
// 48 kHz, the pedal's press and release; the sympathetic intervals, the
// held keys' rows, keys above 90 and the "Dummy" level.
#include "midirig2.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/midi/sustainresonance.h"
#include "soundengine/parts/midi/sympatheticresonance.h"
#include "ulvo/realtimescope.h"

#include <cmath>
#include <vector>

using namespace midiparts;

namespace
{

template <typename Part> struct LayerRig : Rig<Part> {
    LayerRig()
        : Rig<Part>(48000.0f)
    {
    }
    std::vector<ZqNoteOn> records()
    {
        std::vector<ZqNoteOn> out;
        for (const Recorder::Message& m : this->recorder().messages)
            if (m.bytes[0] == ZqNoteOn::kStatus)
                out.push_back(readRecord(m));
        return out;
    }
    // (status, data1, data2) of every plain MIDI message.
    std::vector<std::array<int, 3>> plain()
    {
        std::vector<std::array<int, 3>> out;
        for (const Recorder::Message& m : this->recorder().messages)
            if (m.bytes[0] >= 0x80)
                out.push_back({ m.bytes[0], m.bytes[1], m.bytes[2] });
        return out;
    }
};

using SustainRig = LayerRig<SustainResonance>;
using SympatheticRig = LayerRig<SympatheticResonance>;

TEST(SustainResonance, TheDefaultsGiveTheDerivedRates)
{
    SustainRig rig;
    EXPECT_NEAR(rig.part().levelRate(), -0.1142f, 0.0005f);
    EXPECT_NEAR(rig.part().velocityRate(), -1.0f, 1e-5f);
    EXPECT_NEAR(rig.part().keytrackFactor(), 0.028875f, 1e-6f);
    EXPECT_NEAR(rig.part().slowDelay(), 2.5f, 1e-6f);
    EXPECT_NEAR(rig.part().slowDecay(), 0.25f, 1e-6f);
}

TEST(SustainResonance, ThePedalReplaysHeldKeysAgedByTheirTime)
{
    // (key, seconds between key and pedal, velocity, level): te = t × e^((key − 60) × 0.028875),
    // after the slow delay of 2.5 s the level ages at a quarter of the rate.
    struct Case {
        int key;
        double seconds;
        int velocity;
        float level;
    };
    const Case cases[] = {
        { 60, 1.0, 99, std::exp(-0.1142f) }, // 0.892
        { 72, 1.0, 98, std::exp(-0.1142f * 1.4137f) }, // 0.851
        { 60, 4.0, 96, std::exp(-0.1142f * 2.875f) }, // te 2.875 for the level
        { 48, 1.0, 99, std::exp(-0.1142f * 0.7074f) }, // lower keys age slower
    };
    for (const Case& c : cases) {
        SustainRig rig;
        (void)sendNoteOn(rig.part(), c.key, 100);
        EXPECT_TRUE(rig.records().empty()) << "a key alone does not sound";
        rig.render(static_cast<long>(c.seconds * 48000.0), 256);
        rig.cc(64, 127);
        const auto records = rig.records();
        ASSERT_EQ(records.size(), 1u) << c.key;
        EXPECT_EQ(records[0].note, c.key);
        EXPECT_EQ(records[0].velocity, c.velocity) << c.key << " after " << c.seconds;
        EXPECT_NEAR(records[0].gain, c.level, 0.001f) << c.key << " after " << c.seconds;
        EXPECT_EQ(rig.plain(), (std::vector<std::array<int, 3>> { { 0xB0, 64, 127 } }));
    }
}

TEST(SustainResonance, TheReplayKeepsTheKeysOffsetsAndLevel)
{
    SustainRig rig;
    ZqNoteOn on = ZqNoteOn::fromMidi(60, 100);
    on.keyOffset = -3;
    on.tune = 0.25f;
    on.gain = 0.5f;
    unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
    std::memcpy(bytes, &on, sizeof on);
    (void)rig.part().midi(bytes);
    (void)sendNoteOn(rig.part(), 64, 80);
    rig.render(48000, 512);
    rig.cc(64, 100);
    const auto records = rig.records();
    ASSERT_EQ(records.size(), 2u); // in the order the keys went down
    EXPECT_EQ(records[0].note, 60);
    EXPECT_EQ(records[0].keyOffset, -3);
    EXPECT_FLOAT_EQ(records[0].tune, 0.25f);
    EXPECT_NEAR(records[0].gain, 0.5f * 0.892f, 0.001f);
    EXPECT_EQ(records[1].note, 64);
}

TEST(SustainResonance, NotesUnderThePedalPassNoteOffsNeverAndTheReleaseSilences)
{
    SustainRig rig;
    rig.cc(64, 127); // no key held: only the controller
    EXPECT_TRUE(rig.records().empty());
    rig.cc(64, 64); // the same state again: passes, nothing else
    EXPECT_TRUE(rig.records().empty());
    (void)sendNoteOn(rig.part(), 67, 90);
    rig.off(67);
    (void)sendRaw(rig.part(), 0x90, 67, 0);
    ASSERT_EQ(rig.records().size(), 1u);
    EXPECT_EQ(rig.records()[0].note, 67);
    EXPECT_EQ(rig.records()[0].velocity, 90);
    rig.cc(64, 0);
    EXPECT_EQ(rig.plain(),
        (std::vector<std::array<int, 3>> { { 0xB0, 64, 127 }, { 0xB0, 64, 64 }, { 0xB0, 0x7B, 0 }, { 0xB0, 64, 0 } }));
    EXPECT_FALSE(rig.part().pedalDown());
}

TEST(SustainResonance, ReleasedKeysAllNotesOffAndFadedKeysSendNothing)
{
    SustainRig rig;
    (void)sendNoteOn(rig.part(), 60, 100);
    (void)sendNoteOn(rig.part(), 62, 100);
    (void)sendNoteOn(rig.part(), 64, 3);
    rig.off(62); // released before the pedal: no resonance
    rig.render(4 * 48000, 512); // key 64's velocity 3 is gone after 4 s
    rig.cc(64, 127);
    auto records = rig.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].note, 60);
    rig.cc(64, 0);
    rig.cc(123, 0); // clears the held keys
    rig.cc(64, 127);
    EXPECT_EQ(rig.records().size(), 1u);
}

TEST(SustainResonance, AWrappedFrameCounterStillGivesTheAge)
{
    // The counter wraps modulo 2^32 frames (about a day at 48 kHz): a key
    // struck half a second before the wrap, the pedal half a second after.
    SustainRig rig;
    const long beforeWrap = (1L << 32) - 24000;
    rig.render(beforeWrap, 1L << 26);
    (void)sendNoteOn(rig.part(), 60, 100);
    rig.render(48000, 4096);
    rig.cc(64, 127);
    ASSERT_EQ(rig.records().size(), 1u);
    EXPECT_EQ(rig.records()[0].velocity, 99);
    EXPECT_NEAR(rig.records()[0].gain, 0.892f, 0.001f);
}

TEST(SympatheticResonance, TheDefaultLevelsAndTheDummy)
{
    SympatheticRig rig;
    // Slot 24 + interval: −24 0.49, −19 0.6724, −12 1, −7 0.3249, −5 0.1681 and mirrored.
    const std::vector<std::pair<int, float>> levels = { { 0, 0.49f }, { 5, 0.6724f }, { 12, 1.0f }, { 17, 0.3249f },
        { 19, 0.1681f }, { 24, 0.0f }, { 29, 0.1681f }, { 31, 0.3249f }, { 36, 1.0f }, { 43, 0.6724f } };
    for (const auto& [slot, level] : levels)
        EXPECT_NEAR(rig.part().intervalLevel(slot), level, 1e-5f) << slot;
    rig.part().setParameter(SympatheticResonance::kDummy, 0.9f);
    EXPECT_FLOAT_EQ(rig.part().getParameter(SympatheticResonance::kDummy), 0.9f);
    for (int slot = 0; slot < SympatheticResonance::kIntervalSlots; ++slot) {
        const bool interval = slot == 0 || slot == 5 || slot == 12 || slot == 17 || slot == 19 || slot == 29
            || slot == 31 || slot == 36 || slot == 43;
        if (!interval) {
            EXPECT_EQ(rig.part().intervalLevel(slot), 0.0f) << slot;
        }
    }
    rig.part().setParameter(SympatheticResonance::kPlus7, 0.5f);
    EXPECT_FLOAT_EQ(rig.part().intervalLevel(31), 0.25f);
}

TEST(SympatheticResonance, TheRowsOfTheHeldKeys)
{
    // (held, played, transposition or −1)
    const std::vector<std::array<int, 3>> cases = {
        { 48, 60, 12 },
        { 60, 36, 0 },
        { 60, 41, 0 },
        { 60, 48, 0 },
        { 60, 53, 12 },
        { 60, 55, 19 },
        { 60, 65, 24 },
        { 60, 67, 19 },
        { 60, 79, 19 },
        { 60, 61, -1 },
        { 10, 22, -1 },
        { 10, 5, 19 },
        { 72, 77, -1 },
        { 72, 84, 12 },
        { 78, 54, -1 },
        { 78, 66, 0 },
        { 85, 78, -1 },
        { 85, 73, 0 },
        { 85, 97, 12 },
        { 91, 79, -1 },
        { 95, 83, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SympatheticResonance::resonanceTransposition(c[0], c[1]), c[2]) << c[0] << " / " << c[1];
}

TEST(SympatheticResonance, PlayedKeysRingTheHeldOnesAndStayThemselves)
{
    SympatheticRig rig;
    (void)sendNoteOn(rig.part(), 48, 70);
    EXPECT_TRUE(rig.records().empty()); // a played key is not passed on
    (void)sendNoteOn(rig.part(), 60, 90);
    auto records = rig.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].note, 48);
    EXPECT_EQ(records[0].velocity, 90);
    EXPECT_EQ(records[0].keyOffset, 12);
    EXPECT_EQ(records[0].tune, 0.0f);
    EXPECT_FLOAT_EQ(records[0].gain, 1.0f); // "+12"
    rig.off(48);
    (void)sendNoteOn(rig.part(), 36, 80); // 60 held: "−24" at 0.49
    records = rig.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].note, 60);
    EXPECT_EQ(records[1].keyOffset, 0);
    EXPECT_NEAR(records[1].gain, 0.49f, 1e-5f);
    EXPECT_EQ(rig.plain(), (std::vector<std::array<int, 3>> { { 0x80, 48, 0x40 } }));
}

TEST(SympatheticResonance, HighKeysOtherIntervalsAndClearedKeysNeverRing)
{
    SympatheticRig rig;
    (void)sendNoteOn(rig.part(), 95, 100);
    (void)sendNoteOn(rig.part(), 83, 100); // 95 − 83 = 12, but 95 is above 90
    (void)sendNoteOn(rig.part(), 78, 100); // 83 − 78 = 5: the row of 82..90 has no 5
    EXPECT_TRUE(rig.records().empty());
    (void)sendRaw(rig.part(), 0x90, 83, 0); // a note-on of velocity 0 is a note-off, passed on
    (void)sendNoteOn(rig.part(), 71, 100); // 83 is gone; 78 − 71 = 7 rings at +12
    ASSERT_EQ(rig.records().size(), 1u);
    EXPECT_EQ(rig.records()[0].note, 78);
    rig.cc(120, 0);
    (void)sendNoteOn(rig.part(), 59, 100); // 71 − 59 = 12 once more, but nothing is held now
    EXPECT_EQ(rig.records().size(), 1u);
    EXPECT_EQ(rig.plain(), (std::vector<std::array<int, 3>> { { 0x90, 83, 0 }, { 0xB0, 120, 0 } }));
}

TEST(ResonanceParts, TheFactoryMakesBothAndTheyAreRealtimeClean)
{
    (void)ZqPartFactory::builtIn().rows(); // fills the registry
    for (const char* type : { "SustainResonance", "SympatheticResonance" }) {
        EXPECT_EQ(ZqPartFactory::builtIn().partCategory(type), 0) << type;
        qkStreamInfo stream;
        EXPECT_NE(ZqPartFactory::builtIn().create(type, nullptr, &stream), nullptr) << type;
    }
    SustainRig sustain;
    SympatheticRig sympathetic;
    sustain.recorder().record = false;
    sympathetic.recorder().record = false;
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int k = 0; k < 32; ++k) {
            (void)sendNoteOn(sustain.part(), 40 + k);
            (void)sendNoteOn(sympathetic.part(), 40 + k);
            sustain.cc(64, (k & 1) ? 0 : 127);
            sustain.render(1024, 256);
            sympathetic.render(1024, 256);
        }
        counts = scope.counts();
    }
    EXPECT_GE(sustain.recorder().received, 32);
    EXPECT_GE(sympathetic.recorder().received, 32);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace
