// The drum module's kit data: samples by path through the content cache,
// slices, names, missing files and relinking, the kit reset, bad records,
// and the kit made of a loop.
#include "../djsampler/padsupport.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/drummodule.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{

using D = DrumModule;

std::vector<float> decaying(int frames, float hz, float noise, int rate = 44100)
{
    std::vector<float> out(static_cast<std::size_t>(frames));
    std::uint32_t seed = 12345;
    for (int k = 0; k < frames; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const float white = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        const float envelope = std::exp(-8.0f * static_cast<float>(k) / static_cast<float>(frames));
        out[static_cast<std::size_t>(k)] = envelope
            * ((1.0f - noise) * std::sin(6.2831853f * hz * static_cast<float>(k) / static_cast<float>(rate))
                + noise * white)
            * 0.8f;
    }
    return out;
}

struct Kit {
    QTemporaryDir dir;
    qkStreamInfo stream;
    D drums { nullptr, &stream };

    std::string wav(const char* name, const std::vector<float>& samples)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(padtest::writeWav(path, samples, 1, 44100));
        return path.toStdString();
    }
    bool load(long id, const std::string& path)
    {
        return drums.setData(id, path.c_str(), static_cast<long>(path.size() + 1));
    }
    std::string text(long id)
    {
        long size = 0;
        const char* data = drums.getData(id, size);
        return data && size > 0 ? std::string(data, static_cast<std::size_t>(size - 1)) : std::string();
    }
    // A sample list answer, taken over: a line an entry (path, tab, information text), head first.
    std::string list(long id)
    {
        long size = 0;
        const char* answer = drums.getData(id, size);
        const auto head = ZqContent::SampleList::adopt(answer, size);
        std::string lines;
        for (const ZqContent::SampleList* entry = head.get(); entry; entry = entry->next)
            lines += entry->path + "\t" + entry->name.value_or("") + "\n";
        return lines;
    }
};

std::vector<unsigned char> view(double start, double end, std::int32_t marker = 1, bool swap = false)
{
    std::vector<unsigned char> bytes(20);
    std::memcpy(bytes.data(), &start, 8);
    std::memcpy(bytes.data() + 8, &end, 8);
    std::memcpy(bytes.data() + 16, &marker, 4);
    if (swap) {
        std::reverse(bytes.begin(), bytes.begin() + 8);
        std::reverse(bytes.begin() + 8, bytes.begin() + 16);
        std::reverse(bytes.begin() + 16, bytes.begin() + 20);
    }
    return bytes;
}

TEST(DrumModuleKit, LoadsSlicesListsAndRelinksSamples)
{
    Kit kit;
    const std::string kick = kit.wav("kick.wav", decaying(22050, 60.0f, 0.1f));
    const long wave = D::dataEntry(2, 0, D::kWave);
    const long slice = D::dataEntry(2, 0, D::kView);
    ASSERT_TRUE(kit.load(wave, kick));
    EXPECT_EQ(kit.text(wave), kick);
    EXPECT_NE(kit.text(D::dataEntry(2, 0, D::kWaveInfo)).find("22050 frames"), std::string::npos);
    EXPECT_EQ(kit.list(D::kLoadedSamples), kick + "\t" + kit.text(D::dataEntry(2, 0, D::kWaveInfo)) + "\n");
    EXPECT_EQ(kit.list(D::kMissingSamples), "");

    // A slice; a new sample resets it, a relink keeps it.
    const auto quarter = view(0.25, 0.5);
    ASSERT_TRUE(kit.drums.setData(slice, quarter.data(), 20));
    EXPECT_DOUBLE_EQ(kit.drums.sliceStart(2, 0), 0.25);
    long size = 0;
    const char* record = kit.drums.getData(slice, size);
    ASSERT_EQ(size, 64);
    std::int32_t frames = 0;
    std::memcpy(&frames, record + 20, 4);
    EXPECT_EQ(frames, 22050);
    ASSERT_TRUE(kit.drums.setData(slice, record, 64)) << "a read record goes back as it is";
    const std::string moved = kit.dir.filePath("moved.wav").toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kick), QString::fromStdString(moved)));
    const char* paths[2] = { kick.c_str(), moved.c_str() };
    EXPECT_TRUE(kit.drums.setData(D::kContentRelocated, paths, sizeof paths));
    EXPECT_EQ(kit.text(wave), moved);
    EXPECT_DOUBLE_EQ(kit.drums.sliceStart(2, 0), 0.25);
    EXPECT_DOUBLE_EQ(kit.drums.sliceEnd(2, 0), 0.5);
    ASSERT_TRUE(kit.load(wave, kick));
    EXPECT_DOUBLE_EQ(kit.drums.sliceStart(2, 0), 0.0);
    EXPECT_DOUBLE_EQ(kit.drums.sliceEnd(2, 0), 1.0);

    // The loaded sample plays.
    std::vector<float> left(512), right(512);
    float* out[2] = { left.data(), right.data() };
    const unsigned char on[3] = { 0x90, 50, 127 };
    ASSERT_EQ(kit.drums.midi(on), 1);
    long flags = 0;
    kit.drums.render(out, out, 512, flags, 0);
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f);

    // A missing file keeps its path (listed as missing); with id 24 it keeps none.
    const std::string gone = kit.dir.filePath("gone.wav").toStdString();
    const long other = D::dataEntry(5, 1, D::kWave);
    EXPECT_FALSE(kit.load(other, gone));
    EXPECT_EQ(kit.text(other), gone);
    EXPECT_EQ(kit.list(D::kMissingSamples), gone + "\t\n");
    ASSERT_TRUE(kit.drums.setData(D::kKeepNoPath, nullptr, 0));
    EXPECT_FALSE(kit.load(D::dataEntry(6, 0, D::kWave), gone));
    EXPECT_EQ(kit.text(D::dataEntry(6, 0, D::kWave)), "");
    // An empty payload unloads.
    ASSERT_TRUE(kit.drums.setData(wave, "", 1));
    EXPECT_EQ(kit.text(wave), "");
    for (int i = 0; i < 3; ++i)
        kit.drums.render(out, out, 512, flags, 0);
    kit.drums.idle();
}

TEST(DrumModuleKit, RefusesBadRecordsAndIndices)
{
    Kit kit;
    const long slice = D::dataEntry(0, 1, D::kView);
    const auto good = view(0.1, 0.2);
    EXPECT_FALSE(kit.drums.setData(slice, good.data(), 19));
    const auto nan = view(std::numeric_limits<double>::quiet_NaN(), 0.5);
    EXPECT_FALSE(kit.drums.setData(slice, nan.data(), 20));
    const auto badMarker = view(0.1, 0.2, 7);
    EXPECT_FALSE(kit.drums.setData(slice, badMarker.data(), 20));
    const auto backwards = view(0.6, 0.2);
    EXPECT_FALSE(kit.drums.setData(slice, backwards.data(), 20));
    EXPECT_DOUBLE_EQ(kit.drums.sliceStart(0, 1), 0.0);
    const auto swapped = view(0.125, 0.75, 1, true);
    EXPECT_TRUE(kit.drums.setData(slice, swapped.data(), 20)) << "the other byte order";
    EXPECT_DOUBLE_EQ(kit.drums.sliceStart(0, 1), 0.125);
    EXPECT_DOUBLE_EQ(kit.drums.sliceEnd(0, 1), 0.75);
    const auto wide = view(-2.0, 9.0);
    EXPECT_TRUE(kit.drums.setData(slice, wide.data(), 20));
    EXPECT_DOUBLE_EQ(kit.drums.sliceStart(0, 1), 0.0) << "clamped";
    EXPECT_DOUBLE_EQ(kit.drums.sliceEnd(0, 1), 1.0);

    // A curve block above the bound of 1000 points, or of a length no multiple of 8.
    std::vector<unsigned char> curve(8001, 0);
    EXPECT_FALSE(kit.drums.setData(D::dataEntry(0, 0, D::kAmpCurve), curve.data(), 8001));
    // Indices and pads out of range.
    kit.drums.setParameter(-1, 1.0f);
    kit.drums.setParameter(1544, 1.0f);
    EXPECT_EQ(kit.drums.getParameterInfo(-1), nullptr);
    EXPECT_EQ(kit.drums.getParameterInfo(1544), nullptr);
    long size = 0;
    EXPECT_EQ(kit.drums.getData(1544, size), nullptr);
    EXPECT_FALSE(kit.drums.setData(-1, "x", 2));
    const std::int32_t pads[] = { -1, 16 };
    for (const std::int32_t pad : pads)
        EXPECT_TRUE(kit.drums.setData(D::kStopPad, &pad, 4)) << "ignored: " << pad;
    EXPECT_FALSE(kit.drums.setData(D::kStopPad, pads, 3));
    EXPECT_FALSE(kit.drums.setData(D::kDisplayHits, pads, 8)) << "'CADs' is read only";
    EXPECT_TRUE(kit.drums.setData(D::kPadHits, pads, 8)) << "'PADs' zeroes whatever the payload";
    std::string longPath(5000, 'a');
    EXPECT_FALSE(kit.drums.setData(D::dataEntry(0, 0, D::kWave), longPath.c_str(), 5001));
    EXPECT_FALSE(kit.drums.setData(D::dataEntry(0, 0, D::kName), "no end", 6)) << "no terminator";
}

TEST(DrumModuleKit, ResetTheKitClearsPadsAndKeepsTheGlobals)
{
    Kit kit;
    const std::string kick = kit.wav("kick.wav", decaying(4410, 60.0f, 0.1f));
    ASSERT_TRUE(kit.load(D::dataEntry(3, 0, D::kWave), kick));
    ASSERT_TRUE(kit.drums.setData(D::dataEntry(3, 0, D::kName), "Big", 4));
    ASSERT_TRUE(kit.drums.setData(D::dataEntry(3, 1, D::kLastPreset - D::kLayerEntries), "Pre", 4));
    kit.drums.setParameter(5 + 81 * 3 + 34, 0.2f); // pad 4 Level
    kit.drums.setParameter(D::kPitch, 0.9f);
    ASSERT_TRUE(kit.drums.setData(D::kResetKit, nullptr, 0));
    EXPECT_EQ(kit.text(D::dataEntry(3, 0, D::kWave)), "");
    EXPECT_EQ(kit.text(D::dataEntry(3, 0, D::kName)), "");
    EXPECT_EQ(kit.text(D::dataEntry(3, 1, D::kLastPreset - D::kLayerEntries)), "");
    EXPECT_FLOAT_EQ(kit.drums.getParameter(5 + 81 * 3 + 34), 0.501187f);
    EXPECT_FLOAT_EQ(kit.drums.getParameter(D::kPitch), 0.9f);
    EXPECT_EQ(kit.list(D::kLoadedSamples), "");
}

TEST(DrumModuleKit, AShortLoopLandsWholeOnPadOneAndADrumLoopFillsNamedPads)
{
    Kit kit;
    // 0.8 s: the whole loop on pad 1, no name.
    const std::string shortLoop = kit.wav("short.wav", decaying(35280, 80.0f, 0.3f));
    ASSERT_TRUE(kit.drums.setData(D::kMakeKitFromLoop, shortLoop.c_str(), static_cast<long>(shortLoop.size() + 1)));
    EXPECT_EQ(kit.text(D::dataEntry(0, 0, D::kWave)), shortLoop);
    EXPECT_EQ(kit.text(D::dataEntry(0, 0, D::kName)), "");
    EXPECT_DOUBLE_EQ(kit.drums.sliceEnd(0, 0), 1.0);

    // Two bars at 120 BPM: kick, hat, snare, hat, kick, open hat, snare, hat.
    const int beat = 22050 / 2; // eighth notes
    std::vector<float> loop(static_cast<std::size_t>(16 * beat), 0.0f);
    const std::vector<float> sounds[4] = { decaying(beat, 55.0f, 0.05f), decaying(beat / 2, 190.0f, 0.7f),
        decaying(beat / 6, 0.0f, 1.0f), decaying(beat, 0.0f, 1.0f) };
    const int pattern[8] = { 0, 2, 1, 2, 0, 3, 1, 2 };
    for (int i = 0; i < 16; ++i) {
        const std::vector<float>& sound = sounds[pattern[i % 8]];
        for (std::size_t k = 0; k < sound.size(); ++k)
            loop[static_cast<std::size_t>(i * beat) + k] += sound[k];
    }
    Kit drums;
    ASSERT_TRUE(drums.drums.setData(D::dataEntry(12, 0, D::kName), "Keep", 5));
    const std::string path = drums.wav("loop.wav", loop);
    ASSERT_TRUE(drums.drums.setData(D::kMakeKitFromLoop, path.c_str(), static_cast<long>(path.size() + 1)));
    int named = 0;
    for (int pad = 0; pad < 12; ++pad) {
        const std::string name = drums.text(D::dataEntry(pad, 0, D::kName));
        if (name.empty())
            break;
        ++named;
        EXPECT_EQ(drums.text(D::dataEntry(pad, 0, D::kWave)), path);
        EXPECT_LT(drums.drums.sliceStart(pad, 0), drums.drums.sliceEnd(pad, 0));
        static const char* const kNames[4] = { "Kick", "Snare", "Hat", "Open Hat" };
        if (pad < 4)
            EXPECT_EQ(name, kNames[pad]);
        else
            EXPECT_EQ(name.rfind("Slice ", 0), 0u) << name;
    }
    EXPECT_GE(named, 4);
    EXPECT_EQ(drums.text(D::dataEntry(12, 0, D::kName)), "Keep") << "pads past the slices are left alone";
}

} // namespace

namespace
{

TEST(DrumModuleKit, EditorHelpersRetargetPresetsCopyPathsAndDrawEqCurves)
{
    char preset[] = "<A_Level>0.5</A_Level><Q1_Start/><a>";
    DrumModule::setDestPadInPresetData(preset, static_cast<int>(sizeof preset), 2);
    EXPECT_STREQ(preset, "<C_Level>0.5</C_Level><C1_Start/><a>");
    DrumModule::setWaveCopyBuffer("/x/kick.wav");
    EXPECT_STREQ(DrumModule::getWaveCopyBuffer(), "/x/kick.wav");
    const std::string tooLong(1024, 'a');
    DrumModule::setWaveCopyBuffer(tooLong.c_str());
    EXPECT_STREQ(DrumModule::getWaveCopyBuffer(), "/x/kick.wav") << "left as it was";

    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    drums.setParameter(5 + 81 + 19, 1.0f / 12.0f); // pad 2 FX2: EQ
    drums.setParameter(5 + 81 + 20, 1.0f); // its low band up
    float curve[64];
    std::fill(std::begin(curve), std::end(curve), -1.0f);
    struct {
        std::int32_t pad;
        std::int32_t slot;
        float* points;
        std::int32_t count;
    } request { 1, 1, curve, 64 };
    ASSERT_TRUE(drums.setData(DrumModule::kEqCurve, &request, sizeof request));
    // The DSP library's display curve (flat so far) fills every point.
    for (const float point : curve)
        EXPECT_GE(point, 0.0f);
    request.slot = 3;
    EXPECT_FALSE(drums.setData(DrumModule::kEqCurve, &request, sizeof request));
}

} // namespace
