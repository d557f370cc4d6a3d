#include "soundengine/parts/riser/djriser.h"
#include "soundengine/framework/qkparametertype.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{

qkMidiMessage noteOn(int note, int velocity = 127)
{
    return { 0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity), 0 };
}

qkMidiMessage noteOff(int note)
{
    return { 0x80, static_cast<std::uint8_t>(note), 0, 0 };
}

std::string itemText(DJRiser& riser, int index)
{
    char buffer[kParameterTextSize] = {};
    riser.getParameterInfo(index)->type->value2string(buffer, riser.getParameter(index));
    return buffer;
}

TEST(DJRiser, HasItsFiftyFiveParametersWithTheirNamesAndDefaults)
{
    DJRiser riser;
    ASSERT_EQ(riser.numParameters(), 55);
    const struct {
        int index;
        const char* name;
        float defaultValue;
        const char* text; // the default's text for list types, else null
    } rows[] = {
        { 0, "Direction1", 0.0f, "Off" },
        { 5, "Speed11", 0.17f, "8 Bars" },
        { 6, "Speed12", 0.34f, "4 Bars" },
        { 7, "Speed13", 0.67f, "1 Bar" },
        { 4, "SyncMode", 0.0f, "Off" },
        { 17, "Level1", 0.708f, nullptr },
        { 21, "ReverbOn", 1.0f, "On" },
        { 23, "ReverbStart", 0.2f, nullptr },
        { 24, "ReverbEnd", 0.5f, nullptr },
        { 26, "DelayOn", 1.0f, "On" },
        { 28, "DelayStart", 0.2f, nullptr },
        { 29, "DelayEnd", 0.5f, nullptr },
        { 30, "DelayFeedback", 0.35f, nullptr },
        { 32, "DelayPingPong", 1.0f, "On" },
        { 33, "PumperOn", 1.0f, "On" },
        { 36, "ChordType", 0.0f, "Major" },
        { 37, "TuneMode", 0.0f, "Auto" },
        { 38, "KeyAndScale", 0.0f, "Undefined" },
        { 22, "ReverbLevel", 0.3f, nullptr },
        { 25, "ReverbTime", 0.6f, nullptr },
        { 27, "DelayLevel", 0.4f, nullptr },
        { 31, "DelayTime", 0.474f, "1/4" },
        { 34, "PumperDepth", 0.3f, nullptr },
        { 35, "PumperRate", 0.462f, "1/4" },
        { 39, "RiserActive1", 0.0f, "Off" },
        { 43, "RiserPos1", 0.0f, nullptr },
        { 47, "RiserAbsoluteLength1", 0.05f, nullptr },
        { 51, "RiserTimeSinceEnd1", 0.0f, nullptr },
        { 54, "RiserTimeSinceEnd4", 0.0f, nullptr },
    };
    for (const auto& row : rows) {
        const qkParameterInfo* info = riser.getParameterInfo(row.index);
        ASSERT_NE(info, nullptr) << row.index;
        EXPECT_STREQ(info->name, row.name) << row.index;
        EXPECT_FLOAT_EQ(info->defaultValue, row.defaultValue) << row.name;
        ASSERT_NE(info->type, nullptr) << row.name;
        if (row.text) {
            EXPECT_EQ(itemText(riser, row.index), row.text) << row.name;
        }
    }
    int count = 0;
    riser.getParameterInfo(31)->type->getItemText(count);
    EXPECT_EQ(count, 20);
    riser.getParameterInfo(35)->type->getItemText(count);
    EXPECT_EQ(count, 14);
    EXPECT_STREQ(riser.getParameterInfo(47)->type->getFormatString(), "%+.2f");
    const struct {
        int index;
        const char* displayName;
    } displayNames[] = { { 3, "Direction" }, { 16, "Speed Riser4-Pad3" }, { 18, "Riser2 Level" }, { 35, "Pumper Rata" },
        { 42, "Riser 4 Active" }, { 47, "Riser 1 Pos" }, { 54, "Riser 4 TSE" } };
    for (const auto& row : displayNames)
        EXPECT_STREQ(riser.getParameterInfo(row.index)->displayName, row.displayName) << row.index;
    EXPECT_EQ(itemText(riser, 38 /* KeyAndScale */), "Undefined");
    EXPECT_EQ(riser.padNote(0, 0), 36);
    EXPECT_EQ(riser.padNote(3, 2), 72);
    EXPECT_NEAR(riser.riserLevel(0), 2.2557f, 1e-4f);
}

TEST(DJRiser, DataIdsFillPresetsKeysTheBuiltInSoundAndTheStopFlag)
{
    DJRiser riser;
    const char path[] = "/presets/Big.tfx";
    riser.setData(DJRiser::kPresetFile1 + 1, path, static_cast<long>(std::strlen(path)));
    EXPECT_EQ(riser.presetFile(1), path);
    EXPECT_EQ(riser.presetFile(0), "");
    riser.setData(DJRiser::kPresetFile1, nullptr, 4);
    riser.setData(DJRiser::kPresetFile1, path, 0);
    EXPECT_EQ(riser.presetFile(0), "");
    EXPECT_FALSE(riser.builtInSoundReady());
    riser.setData(DJRiser::kBuiltInSound, nullptr, 0);
    EXPECT_TRUE(riser.builtInSoundReady());
    riser.setData(DJRiser::kStop, nullptr, 0);
    EXPECT_EQ(riser.stopRequests(), 1);
    // Without a patch there are no risers whose key could be told.
    for (long id = DJRiser::kCurrentKey1; id < DJRiser::kCurrentKey1 + 4; ++id) {
        long size = 7;
        EXPECT_EQ(riser.getData(id, size), nullptr);
        EXPECT_EQ(size, 0);
    }
    long size = 7;
    EXPECT_EQ(riser.getData(70, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(DJRiser, NotesAddressRiserAndPadByTheirNumberModulo48)
{
    DJRiser riser;
    // One riser until the four-riser layout: the notes of riser 2 address nothing.
    ASSERT_TRUE(riser.midi(noteOn(52)));
    riser.render(64);
    EXPECT_FALSE(riser.padSounding(1, 0));
    ASSERT_TRUE(riser.setData(DJRiser::kFourRisers, nullptr, 0));
    EXPECT_EQ(riser.riserCount(), 4);
    const struct {
        int note;
        int riser;
        int pad;
    } rows[] = { { 48, 0, 0 }, { 49, 0, 1 }, { 50, 0, 2 }, { 0, 0, 0 }, { 52, 1, 0 }, { 62, 3, 2 }, { 110, 3, 2 } };
    for (const auto& row : rows) {
        ASSERT_TRUE(riser.midi(noteOn(row.note))) << row.note;
        riser.render(64);
        EXPECT_TRUE(riser.padSounding(row.riser, row.pad)) << row.note;
        ASSERT_TRUE(riser.midi(noteOn(row.note, 0))) << row.note; // velocity 0: a note-off
        riser.render(64);
        EXPECT_FALSE(riser.padSounding(row.riser, row.pad)) << row.note;
    }
    // Pad 4 of a riser, risers past the fourth and other messages address nothing.
    EXPECT_FALSE(riser.midi(noteOn(51)));
    EXPECT_FALSE(riser.midi(noteOn(64)));
    EXPECT_FALSE(riser.midi({ 0x91, 48, 127, 0 }));
    EXPECT_FALSE(riser.midi({ 0xB0, 48, 127, 0 }));
    EXPECT_EQ(riser.queuedMidi(), 0);
}

TEST(DJRiser, AFullQueueDropsANoteOnButNeverANoteOff)
{
    DJRiser riser;
    for (int i = 0; i < DJRiser::kMidiQueueSize; ++i)
        ASSERT_TRUE(riser.midi(noteOn(48 + (i % 3))));
    EXPECT_FALSE(riser.midi(noteOn(49)));
    EXPECT_EQ(riser.queuedMidi(), DJRiser::kMidiQueueSize);
    // Every pad's note-off gets in, each in place of the latest note-on.
    for (int note : { 48, 49, 50 })
        EXPECT_TRUE(riser.midi(noteOff(note)));
    EXPECT_EQ(riser.queuedMidi(), DJRiser::kMidiQueueSize);
    const std::vector<qkMidiMessage> taken = riser.takeQueuedMidi();
    ASSERT_EQ(taken.size(), static_cast<size_t>(DJRiser::kMidiQueueSize));
    EXPECT_EQ(taken[13], noteOff(48));
    EXPECT_EQ(taken[14], noteOff(49));
    EXPECT_EQ(taken[15], noteOff(50));
    for (int pad = 0; pad < 3; ++pad)
        EXPECT_FALSE(riser.padSounding(0, pad)) << pad;

    // A queue of note-offs only: a further note-off of a waiting pad joins it.
    for (int i = 0; i < DJRiser::kMidiQueueSize; ++i)
        ASSERT_TRUE(riser.midi(noteOff(48 + (i % 3))));
    EXPECT_TRUE(riser.midi(noteOff(49)));
    EXPECT_EQ(riser.queuedMidi(), DJRiser::kMidiQueueSize);
}

TEST(DJRiser, RenderPlaysTheQueueWithoutAllocatingLockingOrLogging)
{
    DJRiser riser;
    ASSERT_TRUE(riser.midi(noteOn(49)));
    ASSERT_TRUE(riser.midi(noteOn(50)));
    ASSERT_TRUE(riser.midi(noteOff(50)));
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        riser.render(512);
        riser.render(512);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
    EXPECT_EQ(riser.queuedMidi(), 0);
    EXPECT_TRUE(riser.padSounding(0, 1));
    EXPECT_FALSE(riser.padSounding(0, 2));
}

} // namespace
