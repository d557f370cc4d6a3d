// The MIDI transformer: velocity to mod wheel through the identity curve,
// the curve's ends dropping events, smoothing re-sent every block, and the
// text of the last message.
#include "midirig2.h"

#include "soundengine/parts/midi/miditransformer.h"

#include <cmath>
#include <string>
#include <vector>

using namespace midiparts;

namespace
{

using Transformer = MidiTransformer;

std::vector<std::array<int, 3>> plain(Recorder& recorder)
{
    std::vector<std::array<int, 3>> out;
    for (const Recorder::Message& m : recorder.messages)
        if (m.bytes[0] != ZqNoteOn::kStatus)
            out.push_back({ m.bytes[0], m.bytes[1], m.bytes[2] });
    return out;
}

TEST(MidiTransformer, VelocityBecomesTheModWheelInPlaceOfTheNote)
{
    Rig<Transformer> rig;
    rig.choose(Transformer::kConvert, Transformer::kOn);
    for (int velocity : { 1, 64, 100, 127 }) {
        rig.recorder().messages.clear();
        (void)sendNoteOn(rig.part(), 60, velocity);
        (void)sendRaw(rig.part(), 0x80, 60, 0);
        const int expected = static_cast<int>((velocity - 1) / 126.0f * 127.0f + 0.5f);
        EXPECT_EQ(
            plain(rig.recorder()), (std::vector<std::array<int, 3>> { { 0xB0, 0x01, expected }, { 0x80, 60, 0 } }))
            << velocity;
        EXPECT_TRUE(rig.recorder().noteOns().empty());
    }
    long size = 0;
    rig.recorder().messages.clear();
    (void)sendNoteOn(rig.part(), 60, 100);
    EXPECT_EQ(std::string(rig.part().getData(Transformer::kTextData, size)), "Note 60, vel = 100");
    EXPECT_EQ(size, 19);
}

TEST(MidiTransformer, TheCurvesEndsDropEventsAndOffWritesInPlace)
{
    Rig<Transformer> rig;
    rig.choose(Transformer::kInput, 4); // Mod Wheel
    rig.part().setParameter(Transformer::kX0, 0.2f);
    (void)sendRaw(rig.part(), 0xB0, 1, 20); // 0.157: below X0
    EXPECT_TRUE(rig.recorder().messages.empty());
    (void)sendRaw(rig.part(), 0xB0, 1, 60);
    (void)sendRaw(rig.part(), 0xB0, 7, 10); // not the input type: unchanged
    EXPECT_EQ(plain(rig.recorder()), (std::vector<std::array<int, 3>> { { 0xB0, 1, 60 }, { 0xB0, 7, 10 } }));
    long size = 0;
    EXPECT_EQ(std::string(rig.part().getData(Transformer::kTextData, size)), "Controller 7 = 10");
}

TEST(MidiTransformer, SmoothingGlidesAndIsResentEveryBlock)
{
    Rig<Transformer> rig;
    rig.choose(Transformer::kInput, 4);
    rig.part().setParameter(Transformer::kSmooth, 1.0f); // 100 s
    (void)sendRaw(rig.part(), 0xB0, 1, 127);
    rig.render(44100 * 4, 4096);
    const auto sent = plain(rig.recorder());
    ASSERT_GT(sent.size(), 40u);
    for (std::size_t k = 1; k < sent.size(); ++k) {
        EXPECT_EQ(sent[k][1], 1);
        EXPECT_GE(sent[k][2], sent[k - 1][2]);
    }
    EXPECT_LT(sent.back()[2], 20); // four seconds of a hundred-second glide
    EXPECT_GT(sent.back()[2], 0);
}

// Replace and Offset: the mod wheel (input) sets the value, expression
// (output) events carry it; input events that are not of the output type
// pass unchanged.
TEST(MidiTransformer, ReplaceAndOffsetWriteTheValueIntoOutputEvents)
{
    struct Case {
        int mode;
        int wheel;
        int expression;
        int expected;
    };
    const Case cases[] = {
        { Transformer::kReplace, 60, 10, 60 },
        { Transformer::kReplace, 0, 100, 0 },
        { Transformer::kOffset, 60, 10, 3 }, // 2 x 60/127 - 1 + 10/127
        { Transformer::kOffset, 127, 100, 127 }, // limited to 1
        { Transformer::kOffset, 0, 50, 0 }, // limited to 0
        { Transformer::kOffset, 64, 64, 65 },
    };
    for (const Case& c : cases) {
        Rig<Transformer> rig;
        rig.choose(Transformer::kInput, 4); // Mod Wheel
        rig.choose(Transformer::kOutput, 5); // Expression
        rig.choose(Transformer::kConvert, c.mode);
        (void)sendRaw(rig.part(), 0xB0, 1, c.wheel);
        (void)sendRaw(rig.part(), 0xB0, 7, c.expression);
        (void)sendRaw(rig.part(), 0xB0, 10, 33); // neither type: unchanged
        EXPECT_EQ(plain(rig.recorder()),
            (std::vector<std::array<int, 3>> { { 0xB0, 1, c.wheel }, { 0xB0, 7, c.expected }, { 0xB0, 10, 33 } }))
            << c.mode << " " << c.wheel << " " << c.expression;
    }
}

// Offset on note pitch: the note record's transpose moves it by the value.
TEST(MidiTransformer, OffsetOnNotePitchTransposesTheRecord)
{
    Rig<Transformer> rig;
    rig.choose(Transformer::kInput, 4); // Mod Wheel
    rig.choose(Transformer::kOutput, 0); // Note Pitch
    rig.choose(Transformer::kConvert, Transformer::kOffset);
    (void)sendRaw(rig.part(), 0xB0, 1, 70); // 2 x 70/127 - 1 = +13/127
    (void)sendNoteOn(rig.part(), 60, 90);
    std::vector<ZqNoteOn> notes;
    for (const Recorder::Message& m : rig.recorder().messages)
        if (m.bytes[0] == ZqNoteOn::kStatus)
            notes.push_back(ZqNoteOn::read(m.bytes.data()));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].note + notes[0].keyOffset, 73);
    EXPECT_EQ(notes[0].velocity, 90);
}

} // namespace
