#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/framework/qkparametertype.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::string text(DrumModule& drums, long index)
{
    char buffer[kParameterTextSize] = {};
    drums.getParameterInfo(index)->type->value2string(buffer, drums.getParameter(index));
    return buffer;
}

TEST(DrumModuleTable, LaysOutItsRowsAndEntriesByPad)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    EXPECT_EQ(drums.getNumParameters(true), 1544);
    EXPECT_EQ(drums.getNumParameters(false), 1301);
    const struct {
        long index;
        const char* name;
        const char* display; // null: none
        float value;
    } rows[] = {
        { 0, "BaseKey", "Base Key", 0.378f },
        { 4, "Decay", "Decay", 1.0f },
        { 5, "A_Poly", "Pad 1 Poly", 0.0f },
        { 13, "A_Decay", "Pad 1 Release", 1.0f },
        { 16, "A_FX1Alg", "Pad 1 FX1 Type", 0.0f },
        { 17, "A_FX1p1", "Pad 1 FX1 -", 0.5f }, // named after the slot's type (none)
        { 31, "A_FX3On", "Pad 1 FX3", 1.0f },
        { 39, "A_Level", "Pad 1 Level", 0.501187f },
        { 44, "A_Length", "Length", 1.0f },
        { 48, "A1_Start", "Pad 1 A Start", 0.0f },
        { 61, "A1_Level", "Pad 1 A Level", 0.71f },
        { 67, "A2_Start", "Pad 1 B Start", 0.0f },
        { 86, "B_Poly", "Pad 2 Poly", 0.0f },
        { 1300, "P2_Dummy4", "Dummy 4", 0.5f },
        { 1301, "A1_WaveInfo", nullptr, 0.0f },
        { 1302, "A1_Wave", nullptr, 0.0f },
        { 1315, "A_LastPreset", nullptr, 0.0f },
        { 1316, "B1_WaveInfo", nullptr, 0.0f },
        { 1540, "P_LastPreset", nullptr, 0.0f },
        { 1541, "DeGlitch", "De-Glitch Startpoint", 0.0f },
        { 1542, "LengthOn", "Enable per-pad Length", 0.0f },
        { 1543, "MAKE_KIT_FROM_LOOP", nullptr, 0.0f },
    };
    for (const auto& row : rows) {
        const qkParameterInfo* info = drums.getParameterInfo(row.index);
        ASSERT_NE(info, nullptr) << row.index;
        EXPECT_STREQ(info->name, row.name) << row.index;
        if (row.display)
            EXPECT_STREQ(info->displayName, row.display) << row.index;
        else
            EXPECT_EQ(info->displayName, nullptr) << row.index;
        EXPECT_FLOAT_EQ(info->defaultValue, row.value) << row.index;
    }
    // The effect rows' names follow their slot's type, per instance; the shared table keeps none.
    drums.setParameter(16, 1.0f / 12.0f); // A_FX1Alg: EQ
    EXPECT_STREQ(drums.getParameterInfo(17)->displayName, "Pad 1 FX1 Low");
    EXPECT_STREQ(drums.getParameterInfo(18)->displayName, "Pad 1 FX1 High");
    EXPECT_STREQ(drums.getParameterInfo(17 + 81)->displayName, "Pad 2 FX1 -");
    EXPECT_EQ(DrumModule::parameterTable()[17].displayName, nullptr);
    EXPECT_STREQ(DrumModule(nullptr, &stream).getParameterInfo(17)->displayName, "Pad 1 FX1 -");
    EXPECT_EQ(drums.getParameterInfo(1302)->kind, qkFourCC("text"));
    EXPECT_EQ(drums.getParameterInfo(1303)->kind, 0); // a View record
    EXPECT_EQ(drums.getParameterInfo(1543)->kind, qkFourCC("text"));
    EXPECT_EQ(text(drums, 0), "C2"); // note 48
    EXPECT_EQ(text(drums, 6), "Off"); // A_Group
    EXPECT_EQ(text(drums, 39), "0.0"); // 4 v² = 1.005 at the pad level's default

    // Indices outside the table are ignored.
    drums.setParameter(-1, 1.0f);
    drums.setParameter(1544, 1.0f);
    EXPECT_EQ(drums.getParameterInfo(-1), nullptr);
    EXPECT_EQ(drums.getParameterInfo(1544), nullptr);

    EXPECT_NE(ZqPartFactory::builtIn().create("DrumModule", nullptr, &stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("DrumModule"), 2);
}

TEST(DrumModuleTable, PadIndexFoldsRowsAndEntriesToPadOne)
{
    const struct {
        long index;
        int pad;
        long folded;
    } rows[] = {
        { 0, 0, 0 },
        { 5, 0, 5 },
        { 6, 0, 6 },
        { 85, 0, 85 },
        { 86, 1, 5 },
        { 166, 1, 85 },
        { 1300, 15, 85 },
        { 1220, 15, 5 },
        { 1301, 0, 1301 },
        { 1315, 0, 1315 },
        { 1316, 1, 1301 },
        { 1540, 15, 1315 },
        { 1541, 0, 1541 },
        { 1543, 0, 1543 },
    };
    for (const auto& row : rows) {
        long index = row.index;
        EXPECT_EQ(DrumModule::padIndex(index), row.pad) << row.index;
        EXPECT_EQ(index, row.folded) << row.index;
    }
}

TEST(DrumModuleTable, TheBaseKeyPlacesTheSixteenPads)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    EXPECT_EQ(drums.baseKey(), 48);
    // Pad 1 answers 48, pad 16 answers 63, note 64 is no pad's.
    for (const int note : { 48, 63 }) {
        const unsigned char on[3] = { 0x90, static_cast<unsigned char>(note), 100 };
        EXPECT_EQ(drums.midi(on), 1) << note;
    }
    const unsigned char beyond[3] = { 0x90, 64, 100 };
    EXPECT_EQ(drums.midi(beyond), 0);
    const unsigned char below[3] = { 0x90, 47, 100 };
    EXPECT_EQ(drums.midi(below), 0);

    // A 0x60 record whose gate float is negative is not handled (and counts no hit).
    ZqSliceNoteOn gated;
    gated.note = 50;
    gated.velocity = 100;
    gated.afterLevel = -1.0f;
    EXPECT_EQ(drums.midi(gated.bytes()), 0);
    gated.afterLevel = 0.0f;
    EXPECT_EQ(drums.midi(gated.bytes()), 1);

    drums.setParameter(DrumModule::kBaseKey, 36.0f / 127.0f);
    EXPECT_EQ(drums.baseKey(), 36);
    const unsigned char moved[3] = { 0x90, 36, 100 };
    EXPECT_EQ(drums.midi(moved), 1);
}

} // namespace

namespace
{

TEST(DrumModuleTable, DerivesLevelsPitchesAndLengthsFromTheRows)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    const long pad3 = 5 + 81 * 2;
    // Row, value, what the pad or layer row derives.
    const struct {
        long index;
        float value;
        float derived;
        int layer; // -1 pad row
        int row;
    } rows[] = {
        { pad3 + 34, 0.5f, 1.0f, -1, 34 }, // level 4v²
        { pad3 + 34, 1.0f, 4.0f, -1, 34 }, { pad3 + 43 + 13, 0.5f, 0.5f, 0, 13 }, // layer A level 2v²
        { pad3 + 62 + 13, 1.0f, 2.0f, 1, 13 }, // layer B
        { pad3 + 43 + 5, 1.0f, 5.5452f * 0.25f, 0, 5 }, // +24 semitones
        { pad3 + 43 + 5, 0.0f, -5.5452f * 0.25f, 0, 5 }, // −24 semitones
        { pad3 + 43 + 6, 1.0f, 11.0904f * 0.25f, 0, 6 }, // pitch envelope ±48
        { pad3 + 0, 0.0f, 1.0f, -1, 0 }, // Poly 1..8
        { pad3 + 0, 1.0f, 8.0f, -1, 0 }, { pad3 + 1, 0.25f, 1.0f, -1, 1 }, // group A
        { pad3 + 35, 0.0f, -1.0f, -1, 35 }, // pan
        { pad3 + 37, 0.5f, 0.25f, -1, 37 }, // send v²
        { pad3 + 39, 0.3f, 1.0f, -1, 39 }, // Length without LengthOn
    };
    for (const auto& row : rows) {
        drums.setParameter(row.index, row.value);
        const float got = row.layer < 0 ? drums.padValue(2, row.row) : drums.layerValue(2, row.layer, row.row);
        EXPECT_NEAR(got, row.derived, 1e-4f) << row.index << " " << row.value;
    }
    // A pad pitch term carries the rate: ln(1 / rate) at the centre.
    EXPECT_NEAR(drums.padValue(0, 4), std::log(1.0f / 44100.0f), 1e-4f);
    // LengthOn applies the stored Length rows at once, and off again gives 1.
    drums.setParameter(DrumModule::kLengthOn, 1.0f);
    EXPECT_FLOAT_EQ(drums.padValue(2, 39), 0.3f);
    EXPECT_FLOAT_EQ(drums.padValue(0, 39), 1.0f);
    drums.setParameter(DrumModule::kLengthOn, 0.0f);
    EXPECT_FLOAT_EQ(drums.padValue(2, 39), 1.0f);
    // Globals: pitch ±24 semitones, cut-off offset, decay scale (v² + v) / 2.
    drums.setParameter(DrumModule::kPitch, 1.0f);
    EXPECT_NEAR(drums.globalValue(DrumModule::kPitch), 5.5452f * 0.25f, 1e-5f);
    drums.setParameter(DrumModule::kCutoff, 0.0f);
    EXPECT_NEAR(drums.globalValue(DrumModule::kCutoff), -7.6009f, 1e-5f);
    drums.setParameter(DrumModule::kDecay, 0.5f);
    EXPECT_NEAR(drums.globalValue(DrumModule::kDecay), 0.375f, 1e-6f);
    // Out of range reads give 0.
    EXPECT_EQ(drums.padValue(16, 0), 0.0f);
    EXPECT_EQ(drums.layerValue(0, 2, 0), 0.0f);
}

TEST(DrumModuleTable, AMutedPadIsHandledSilentlyAndStillBecomesTheLastHit)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    EXPECT_EQ(drums.lastHitPad(), -1);
    drums.setParameter(5 + 81 * 4 + 2, 1.0f); // pad 5 Mute
    EXPECT_EQ(drums.muteMask(), 1u << 4);
    const unsigned char hit[3] = { 0x90, 52, 100 };
    EXPECT_EQ(drums.midi(hit), 1);
    EXPECT_EQ(drums.lastHitPad(), 4);
    EXPECT_EQ(drums.activeVoices(), 0);
    drums.setParameter(5 + 81 * 1 + 3, 1.0f); // pad 2 Solo
    EXPECT_EQ(drums.soloMask(), 1u << 1);
    const unsigned char other[3] = { 0x90, 48, 100 };
    EXPECT_EQ(drums.midi(other), 1);
    EXPECT_EQ(drums.lastHitPad(), 0);
}

} // namespace

namespace
{

std::unique_ptr<DrumModule::PadSample> constantSample(long frames)
{
    auto sample = std::make_unique<DrumModule::PadSample>();
    sample->data.assign(static_cast<std::size_t>(frames), 0.5f);
    sample->frames = frames;
    return sample;
}

void renderFrames(DrumModule& drums, long frames)
{
    std::vector<float> left(256), right(256);
    float* out[2] = { left.data(), right.data() };
    for (long done = 0; done < frames; done += 256) {
        long flags = 0;
        drums.render(out, out, std::min(256L, frames - done), flags, 0);
    }
}

void hit(DrumModule& drums, int note, int velocity = 100)
{
    const unsigned char on[3] = { 0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity) };
    ASSERT_EQ(drums.midi(on), 1);
}

// Poly n: a new hit keeps the newest n − 1 voices of its pad (Poly 1 fades the previous one).
TEST(DrumModuleTable, PolyKeepsTheNewestVoicesAndAGroupChokesItsOtherPads)
{
    qkStreamInfo stream;
    const struct {
        float poly;
        int hits;
        int sounding;
    } rows[] = { { 0.0f, 2, 1 }, { 2.0f / 7.0f, 3, 3 }, { 2.0f / 7.0f, 5, 3 }, { 1.0f, 5, 5 } };
    for (const auto& row : rows) {
        DrumModule drums(nullptr, &stream);
        ASSERT_TRUE(drums.setPadSample(0, constantSample(44100)));
        drums.setParameter(5, row.poly);
        for (int i = 0; i < row.hits; ++i) {
            hit(drums, 48);
            renderFrames(drums, 64);
        }
        renderFrames(drums, 12000); // past the cut (5 % every 32 frames)
        EXPECT_EQ(drums.activeVoices(), row.sounding) << row.poly << " " << row.hits;
    }

    DrumModule drums(nullptr, &stream);
    for (int pad = 0; pad < 3; ++pad)
        ASSERT_TRUE(drums.setPadSample(pad, constantSample(44100)));
    drums.setParameter(5 + 1, 0.25f); // pad 1 group A
    drums.setParameter(5 + 81 + 1, 0.25f); // pad 2 group A
    hit(drums, 48);
    hit(drums, 50); // pad 3, no group
    renderFrames(drums, 64);
    hit(drums, 49);
    renderFrames(drums, 12000);
    EXPECT_EQ(drums.activeVoices(), 2);
}

std::vector<std::int32_t> ints(DrumModule& drums, long id)
{
    long size = 0;
    const char* data = drums.getData(id, size);
    std::vector<std::int32_t> values(static_cast<std::size_t>(size) / 4);
    if (data && size > 0)
        std::memcpy(values.data(), data, static_cast<std::size_t>(size));
    return values;
}

TEST(DrumModuleTable, ReportsHitsAndTheLastHitPadForTheDisplay)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    EXPECT_EQ(ints(drums, DrumModule::kDisplayInfo), (std::vector<std::int32_t> { 4, 2, 3, 4, 3 }));
    EXPECT_EQ(ints(drums, DrumModule::kLastHitPad), std::vector<std::int32_t> { -1 });
    hit(drums, 48, 127); // pad 1: 'PADs' 9, 'CADs' entry 8
    hit(drums, 52, 1); // pad 5: 2, entry 4
    hit(drums, 56, 64); // pad 9: 6, entry 0
    hit(drums, 63, 64); // pad 16: no 'CADs' entry
    EXPECT_EQ(ints(drums, DrumModule::kLastHitPad), std::vector<std::int32_t> { 15 });
    EXPECT_EQ(ints(drums, DrumModule::kLastHitPad), std::vector<std::int32_t> { -1 });

    const std::vector<std::int32_t> pads = ints(drums, DrumModule::kPadHits);
    ASSERT_EQ(pads.size(), 16u);
    EXPECT_EQ(pads[0], 8); // read back counted down by one
    EXPECT_EQ(pads[4], 1);
    EXPECT_EQ(pads[8], 5);
    EXPECT_EQ(pads[15], 5);
    EXPECT_EQ(ints(drums, DrumModule::kPadHits)[4], 0);
    EXPECT_EQ(ints(drums, DrumModule::kPadHits)[4], 0); // stays at 0

    const std::vector<std::int32_t> display = ints(drums, DrumModule::kDisplayHits);
    ASSERT_EQ(display.size(), 16u);
    EXPECT_EQ(display[8], 8);
    EXPECT_EQ(display[4], 1);
    EXPECT_EQ(display[0], 5);
    for (const int unused : { 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15 })
        EXPECT_EQ(display[static_cast<std::size_t>(unused)], 0) << unused;

    ASSERT_TRUE(drums.setData(DrumModule::kPadHits, nullptr, 0));
    EXPECT_EQ(ints(drums, DrumModule::kPadHits)[0], 0);
}

} // namespace

namespace
{

TEST(DrumModuleTable, PlaysWithoutAllocatingWhileAHostThreadChangesRowsAndReadsHits)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    for (int pad = 0; pad < DrumModule::kPads; ++pad)
        ASSERT_TRUE(drums.setPadSample(pad, constantSample(4410)));
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* out[2] = { left.data(), right.data() };
        long flags = 0;
        drums.render(out, out, 256, flags, 0);
        ulvo::RealtimeScope scope;
        int note = 0;
        while (!done.load(std::memory_order_acquire)) {
            const unsigned char on[3] = { 0x90, static_cast<unsigned char>(48 + note), 100 };
            (void)drums.midi(on);
            note = (note + 1) % 16;
            flags = 0;
            drums.render(out, out, 256, flags, 0);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i) {
        drums.setParameter(5 + (i * 7) % 1296, static_cast<float>(i % 11) / 10.0f);
        long size = 0;
        (void)drums.getData(i % 2 ? DrumModule::kPadHits : DrumModule::kLastHitPad, size);
        if (i % 1000 == 0)
            (void)drums.setData(DrumModule::kStopAll, nullptr, 0);
        // The kit side at the same time: slices, curves, names, pad stops, auditions, replaced samples.
        const int pad = i % DrumModule::kPads;
        double slice[3] = { 0.1 * (i % 5), 0.6 + 0.05 * (i % 7), 0.0 };
        const std::int32_t marker = 1;
        std::memcpy(&slice[2], &marker, 4);
        (void)drums.setData(DrumModule::dataEntry(pad, i % 2, DrumModule::kView), slice, 20);
        const struct {
            std::int32_t position;
            float value;
        } curve[3] = { { 3, 0.2f + 0.001f * static_cast<float>(i % 100) }, { 5000, 1.0f }, { 200000, 0.0f } };
        (void)drums.setData(DrumModule::dataEntry(pad, 0, DrumModule::kAmpCurve + i % 3 - 2), curve, sizeof curve);
        (void)drums.setData(DrumModule::dataEntry(pad, 1, DrumModule::kName), "Name", 5);
        const std::int32_t stopped = (i * 3) % 20 - 2;
        (void)drums.setData(DrumModule::kStopPad, &stopped, 4);
        const unsigned char audition[8] = { 0x90, static_cast<unsigned char>(48 + pad), 90 };
        (void)drums.setData(DrumModule::kAudition, audition, 8);
        drums.setParameter(5 + 81 * pad + 11 + 8 * (i % 3), static_cast<float>(i % 13) / 12.0f);
        if (i % 500 == 0) {
            ASSERT_TRUE(drums.setPadSample(pad, constantSample(4410)));
            drums.idle();
        }
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean());
}

} // namespace
