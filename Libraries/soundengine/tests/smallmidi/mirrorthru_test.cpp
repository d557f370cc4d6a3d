// The note mirror and MIDI thru: 127 − n on note records, note-ons and
// note-offs with the caller's record unchanged; thru's pad answers and its
// activity count; the factory rows and parameter texts of the small parts.
#include "midirig2.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/midi/sustainresonance.h"
#include "soundengine/parts/midi/sympatheticresonance.h"
#include "soundengine/parts/midi/testarp.h"
#include "soundengine/parts/midi/thru.h"
#include "soundengine/parts/midi/tuningscales.h"

#include <QString>

#include <vector>

using namespace midiparts;

namespace
{

TEST(TestArp, NotesLeaveMirroredAndTheCallersRecordStays)
{
    Rig<TestArp> rig;
    rig.recorder().messages.clear();
    // (kind, note in, note out)
    const std::vector<std::array<int, 3>> cases = {
        { 0x10, 0, 127 },
        { 0x10, 60, 67 },
        { 0x10, 63, 64 },
        { 0x90, 127, 0 },
        { 0x80, 67, 60 },
        { 0x83, 1, 126 },
    };
    for (const auto& c : cases) {
        unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
        if (c[0] == 0x10) {
            ZqNoteOn record = ZqNoteOn::fromMidi(c[1], 90);
            record.keyOffset = 2;
            std::memcpy(bytes, &record, sizeof record);
        } else {
            bytes[0] = static_cast<unsigned char>(c[0]);
            bytes[1] = static_cast<unsigned char>(c[1]);
            bytes[2] = 64;
        }
        unsigned char before[ZqMidiPart::kMessageBytes];
        std::memcpy(before, bytes, sizeof before);
        (void)rig.part().midi(bytes);
        EXPECT_EQ(std::memcmp(bytes, before, sizeof before), 0) << c[1];
        const auto& got = rig.recorder().messages.back().bytes;
        EXPECT_EQ(got[0], c[0]);
        EXPECT_EQ(got[1], c[2]) << c[1];
        EXPECT_EQ(got[2], c[0] == 0x10 ? 90 : 64);
        if (c[0] == 0x10) {
            EXPECT_EQ(readRecord(rig.recorder().messages.back()).keyOffset, 2);
        }
    }
    rig.cc(60, 10); // a control change passes untouched
    const auto& cc = rig.recorder().messages.back().bytes;
    EXPECT_EQ((std::array<int, 3> { cc[0], cc[1], cc[2] }), (std::array<int, 3> { 0xB0, 60, 10 }));
    EXPECT_EQ(rig.recorder().messages.size(), cases.size() + 1);
}

std::int32_t poll(Thru& thru)
{
    long size = 0;
    const char* data = thru.getData(Thru::kPadState, size);
    EXPECT_EQ(size, 4);
    std::int32_t value = -1;
    if (data && size == 4)
        std::memcpy(&value, data, 4);
    return value;
}

TEST(Thru, PassesEverythingAndCountsItsActivity)
{
    Rig<Thru> rig;
    rig.recorder().messages.clear();
    long size = 0;
    const char* info = rig.part().getData(Thru::kPadInfo, size);
    ASSERT_EQ(size, 20);
    std::int32_t words[5];
    std::memcpy(words, info, sizeof words);
    EXPECT_EQ(std::vector<std::int32_t>(words, words + 5), (std::vector<std::int32_t> { 0, 0, 1, 1, 3 }));
    EXPECT_EQ(rig.part().getData(qkFourCC("nope"), size), nullptr);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(poll(rig.part()), 0); // idle since reset
    (void)sendNoteOn(rig.part(), 60);
    rig.note(62);
    rig.off(60);
    std::vector<std::int32_t> polled;
    for (int k = 0; k < 33; ++k) {
        polled.push_back(poll(rig.part()));
        if (k == 4)
            rig.cc(1, 5); // a message meanwhile leaves the running count alone
    }
    std::vector<std::int32_t> expected;
    for (int k = 1; k <= 30; ++k)
        expected.push_back(k);
    expected.insert(expected.end(), { 0, 0, 0 });
    EXPECT_EQ(polled, expected);
    rig.note(64);
    EXPECT_EQ(poll(rig.part()), 1);
    rig.cc(123, 0); // a channel mode message: 0 at once
    EXPECT_EQ(poll(rig.part()), 0);
    rig.note(65);
    rig.part().reset(&rig.stream);
    EXPECT_EQ(poll(rig.part()), 0);
    EXPECT_EQ(rig.recorder().messages.size(), 7u); // everything passed
    EXPECT_EQ(rig.recorder().messages[0].bytes[0], 0x10);
    EXPECT_EQ(rig.recorder().messages[2].bytes[0], 0x80);
}

TEST(SmallMidiParts, TheFactoryMakesTheMidiEffects)
{
    (void)ZqPartFactory::builtIn().rows(); // fills the registry
    for (const char* type : { "TuningScales", "TestArp", "Thru" }) {
        EXPECT_EQ(ZqPartFactory::builtIn().partCategory(type), 1) << type;
        qkStreamInfo stream;
        EXPECT_NE(ZqPartFactory::builtIn().create(type, nullptr, &stream), nullptr) << type;
    }
}

} // namespace

namespace
{

// What an editor shows for the small parts' parameters at their defaults and at an end.
TEST(SmallMidiParts, TheParametersReadAsTheirUnits)
{
    qkStreamInfo stream;
    SustainResonance sustain(nullptr, &stream);
    SympatheticResonance sympathetic(nullptr, &stream);
    TuningScales scales(nullptr, &stream);
    struct Case {
        qkDSP* part;
        long index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { &sustain, SustainResonance::kTimeToLevel, 0.5f, "1.0 dB/sec" },
        { &sustain, SustainResonance::kTimeToVelocity, 1.0f, "100.0 /sec" },
        { &sustain, SustainResonance::kSlowDelay, 0.5f, "50 %" },
        { &sympathetic, SympatheticResonance::kMinus24, 0.7f, "-6.2 dB" },
        { &sympathetic, SympatheticResonance::kPlus12, 1.0f, "0.0 dB" }, // the sign of a zero is dropped
        { &sympathetic, SympatheticResonance::kDummy, 0.0f, "-Inf dB" },
        { &scales, TuningScales::kLength, 0.086f, "12 Notes" },
        { &scales, TuningScales::kDepth, 0.5f, "100.0 %" },
        { &scales, TuningScales::kMode, 1.0f, "Re-pitch only" },
        { &scales, TuningScales::kSelect, 1.0f, "Playing Direction" },
    };
    for (const Case& c : cases) {
        const qkParameterInfo* info = c.part->getParameterInfo(c.index);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->type, nullptr);
        char text[kParameterTextSize] = {};
        info->type->valueWithUnits2string(text, c.value);
        EXPECT_STREQ(QString::fromUtf8(text).trimmed().toUtf8().constData(), c.text) << info->name;
    }
}

} // namespace
