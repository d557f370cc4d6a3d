// The slice player's list edits: the slice text out and back in with its
// refusals, split and boundary removal, crop, the OriginalTempo rescale and
// the standard MIDI file export with its bounded buffer.
#include "loopeditrig.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/smf.h"
#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/parts/synths/sliceplayer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace loopedit;
using SP = SlicePlayer;

namespace
{

struct SliceRig {
    SliceRig() { stream.setSampleRate(static_cast<float>(kRate)); }
    bool load(const std::string& path)
    {
        return part.setData(SP::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
    }
    std::string text()
    {
        long length = 0;
        const char* t = part.getData(SP::kSliceInfo, length);
        return t && length > 0 ? std::string(t, static_cast<std::size_t>(length - 1)) : std::string();
    }
    bool setText(const std::string& t)
    {
        return part.setData(SP::kSliceInfo, t.c_str(), static_cast<long>(t.size()) + 1);
    }
    bool at(long id, double x) { return part.setData(id, &x, 8); }
    const SP::Slice& slice(int i) const { return part.sliceList()->slices.at(static_cast<std::size_t>(i)); }
    std::uint64_t epoch() const { return part.sliceList() ? part.sliceList()->epoch : 0; }

    qkStreamInfo stream;
    ZqVoiceManager voices;
    ZqContent content;
    SP part { nullptr, &stream, &voices, &content };
};

// A text of `count` equal slices over `frames` frames and `beats` beats.
std::string evenText(int count, int frames, double beats, int version = 30)
{
    char line[160];
    std::snprintf(line, sizeof line, "v%d %d slices %d uBeats: uBeat cue start end rev tail tag lev mute path", version,
        count, static_cast<int>(beats * 1e6));
    std::string text = line;
    for (int i = 0; i < count; ++i) {
        const int start = static_cast<int>(static_cast<long long>(frames) * i / count);
        const int end = static_cast<int>(static_cast<long long>(frames) * (i + 1) / count);
        std::snprintf(line, sizeof line, "\r\n%8d %6d %6d %6d %6d %d %d %d %d\t/loops/x.wav",
            static_cast<int>(beats * 1e6 * i / count), start, start, end, end, 0, i % 3, 500, 0);
        text += line;
    }
    return text;
}

} // namespace

TEST(SliceListEdit, TheSliceTextRoundTripsATwoBeatLoop)
{
    QTemporaryDir dir;
    SliceRig rig;
    const std::string path = writeToneLoop(dir, 2);
    ASSERT_TRUE(rig.load(path));
    ASSERT_EQ(rig.part.sliceCount(), 2) << "one slice a beat";
    const std::string text = rig.text();
    EXPECT_EQ(text.rfind("v30 2 slices 2000000 uBeats: uBeat cue start end rev tail tag lev mute path\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find('\t' + path + "\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - path.size()), path) << "no line end after the last slice";
    const std::vector<SP::Slice> before = rig.part.sliceList()->slices;

    ASSERT_TRUE(rig.setText(text));
    ASSERT_EQ(rig.part.sliceCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SP::Slice& a = before[static_cast<std::size_t>(i)];
        const SP::Slice& b = rig.slice(i);
        EXPECT_NEAR(b.uBeat, a.uBeat, 1e-6f);
        EXPECT_EQ(b.cue, a.cue);
        EXPECT_EQ(b.start, a.start);
        EXPECT_EQ(b.end, a.end);
        EXPECT_EQ(b.rev, a.rev);
        EXPECT_NEAR(b.tail, a.tail, 0.001f);
        EXPECT_EQ(b.tag, a.tag);
        EXPECT_NEAR(b.lev, a.lev, 0.001f);
        EXPECT_EQ(b.mute, a.mute);
        EXPECT_EQ(b.sample, rig.part.sample());
        EXPECT_EQ(b.pitch, 0.5f);
        EXPECT_EQ(b.cutoff, 1.0f);
        EXPECT_EQ(b.resonance, 0.0f);
        EXPECT_EQ(b.decay, 1.0f);
        EXPECT_EQ(b.pan, 0.5f);
    }
    EXPECT_FLOAT_EQ(rig.slice(2).uBeat, 2.0f);
    EXPECT_EQ(rig.slice(2).end, 0) << "the closing record keeps only the total beats";
    EXPECT_EQ(rig.text(), text);
}

TEST(SliceListEdit, BadSliceTextsAreRefusedAndTheListStays)
{
    QTemporaryDir dir;
    SliceRig rig;
    EXPECT_FALSE(rig.setText(evenText(2, 1000, 2.0))) << "no sample loaded and none missing";
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 2)));
    const std::uint64_t epoch = rig.epoch();
    const std::string refused[] = {
        evenText(1001, 44100, 4.0), // too many slices
        evenText(2, 44100, 4.0, 29), // version 29
        evenText(2, 44100, 4.0, 40), // version 40
        std::string("v30 2 s"), // 7 bytes
        std::string("v30 2 slices 2000000 uBeats: x\r\n  0 0 0"), // a short slice line
        std::string("v30 0 slices 0 uBeats:"), // no slices
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(rig.setText(text)) << text.substr(0, 40);
        EXPECT_EQ(rig.epoch(), epoch);
    }
    EXPECT_FALSE(rig.part.setData(SP::kSliceInfo, "v30 1 slices", 7)) << "fewer than 8 bytes";
    EXPECT_EQ(rig.epoch(), epoch);

    // Outside values are clamped into the sample: end after start, rev in [start, frames], tail ≤ 0.35, tag 2.
    const int frames = rig.part.sample()->frames;
    const std::string hostile = "v30 1 slices 1000000 uBeats: x\r\n"
                                "       0    500    900    100 9999999 900 7 500 3\tanything";
    ASSERT_TRUE(rig.setText(hostile));
    const SP::Slice& s = rig.slice(0);
    EXPECT_EQ(s.start, 900);
    EXPECT_GT(s.end, s.start);
    EXPECT_GE(s.rev, s.start);
    EXPECT_LE(s.rev, frames);
    EXPECT_FLOAT_EQ(s.tail, 0.35f);
    EXPECT_EQ(s.tag, 2);
    EXPECT_EQ(s.mute, 1);
}

TEST(SliceListEdit, TruncatedAndScrambledTextsNeverReadPastTheirEnd)
{
    // The reader's invariants for every cut and a byte flipped at each place of a good text.
    const std::string good = evenText(3, 44100, 3.0);
    std::vector<SP::Slice> slices;
    int count = 0;
    ASSERT_TRUE(SP::parseSliceText(good, nullptr, slices, count));
    EXPECT_EQ(count, 3);
    int taken = 0;
    for (std::size_t cut = 0; cut <= good.size(); ++cut) {
        for (char flip : { '\0', '9', '-', ' ', '\x80' }) {
            std::string text = good.substr(0, cut);
            if (cut < good.size())
                text += flip + good.substr(cut + 1);
            if (!SP::parseSliceText(text, nullptr, slices, count))
                continue;
            ++taken;
            ASSERT_EQ(slices.size(), static_cast<std::size_t>(count) + 1);
            for (int i = 0; i < count; ++i) {
                ASSERT_GT(slices[static_cast<std::size_t>(i)].end, slices[static_cast<std::size_t>(i)].start);
                ASSERT_LE(slices[static_cast<std::size_t>(i)].tail, 0.35f);
            }
        }
    }
    EXPECT_GT(taken, 0);
    // Huge numbers saturate instead of overflowing.
    const std::string huge = "v30 1 slices 99999999999999999999 uBeats: x\r\n"
                             "99999999999999 -99999999999999 0 99999999999 5 0 1 99999999999 0\tp";
    ASSERT_TRUE(SP::parseSliceText(huge, nullptr, slices, count));
    EXPECT_TRUE(std::isfinite(slices[0].uBeat));
    EXPECT_TRUE(std::isfinite(slices[1].uBeat));
}

TEST(SliceListEdit, SplitThenRemoveTheBoundaryRestoresTheSlice)
{
    QTemporaryDir dir;
    SliceRig rig;
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 4)));
    const int frames = rig.part.sample()->frames;
    ASSERT_TRUE(rig.setText(evenText(1, frames, 4.0)));
    ASSERT_EQ(rig.part.sliceCount(), 1);

    EXPECT_FALSE(rig.at(SP::kSplit, 1.0)) << "at the loop end";
    EXPECT_FALSE(rig.at(SP::kSplit, std::nan("")));
    ASSERT_TRUE(rig.at(SP::kSplit, 0.5));
    ASSERT_EQ(rig.part.sliceCount(), 2);
    EXPECT_FLOAT_EQ(rig.slice(1).uBeat, 2.0f);
    EXPECT_EQ(rig.slice(1).start, frames / 2);
    EXPECT_EQ(rig.slice(1).cue, frames / 2);
    EXPECT_EQ(rig.slice(0).end, frames / 2);
    EXPECT_EQ(rig.slice(1).end, frames);
    EXPECT_FLOAT_EQ(rig.slice(2).uBeat, 4.0f);

    EXPECT_FALSE(rig.at(SP::kRemoveBoundary, 1.5));
    ASSERT_TRUE(rig.at(SP::kRemoveBoundary, 0.75));
    ASSERT_EQ(rig.part.sliceCount(), 1);
    EXPECT_EQ(rig.slice(0).start, 0);
    EXPECT_EQ(rig.slice(0).end, frames);
    EXPECT_EQ(rig.slice(0).rev, frames);
    EXPECT_FLOAT_EQ(rig.slice(1).uBeat, 4.0f);
    EXPECT_GE(rig.part.retiredLists(), 1u) << "each edit swapped in a whole new list";
}

TEST(SliceListEdit, CropKeepsTheSlicesInsideAndStartsAtBeatZero)
{
    QTemporaryDir dir;
    SliceRig rig;
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 4)));
    const int frames = rig.part.sample()->frames;
    ASSERT_TRUE(rig.setText(evenText(4, frames, 4.0)));
    const double range[2] = { 0.25, 0.75 };
    ASSERT_TRUE(rig.part.setData(SP::kCrop, range, sizeof range));
    ASSERT_EQ(rig.part.sliceCount(), 2);
    EXPECT_FLOAT_EQ(rig.slice(0).uBeat, 0.0f);
    EXPECT_EQ(rig.slice(0).start, frames / 4);
    EXPECT_FLOAT_EQ(rig.slice(1).uBeat, 1.0f);
    EXPECT_EQ(rig.slice(1).end, frames * 3 / 4);
    EXPECT_FLOAT_EQ(rig.slice(2).uBeat, 2.0f);
}

TEST(SliceListEdit, OriginalTempoRescalesOnlyARealChange)
{
    QTemporaryDir dir;
    SliceRig rig;
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 2)));
    const float tempo = rig.part.loopTempo();
    ASSERT_GT(tempo, 100.0f);
    const std::uint64_t epoch = rig.epoch();
    const float total = rig.slice(rig.part.sliceCount()).uBeat;
    for (float bpm : { tempo, tempo + 0.0004f, 1.0f, 0.5f }) {
        rig.part.setParameter(SP::kOriginalTempo, bpm * 0.001f);
        EXPECT_FALSE(rig.part.setData(SP::kApplyOriginalTempo, nullptr, 0));
        EXPECT_EQ(rig.epoch(), epoch) << bpm;
    }
    rig.part.setParameter(SP::kOriginalTempo, 2.0f * tempo * 0.001f);
    EXPECT_FALSE(rig.part.setData(SP::kApplyOriginalTempo, nullptr, 0)) << "answers 0 in every case";
    EXPECT_NE(rig.epoch(), epoch);
    EXPECT_NEAR(rig.slice(rig.part.sliceCount()).uBeat, 2.0f * total, 1e-3f);
    EXPECT_NEAR(rig.part.loopLength(), 8.0f * total, 1e-2f);
    EXPECT_NEAR(rig.part.loopTempo(), 2.0f * tempo, 0.01f);
}

TEST(SliceListEdit, TheMidiExportOfAHundredSlicesWritesNotes48To127)
{
    QTemporaryDir dir;
    SliceRig rig;
    long length = 0;
    EXPECT_EQ(rig.part.getData(SP::kExport, length), nullptr) << "nothing without slices";
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 4)));
    const int frames = rig.part.sample()->frames;
    ASSERT_TRUE(rig.setText(evenText(100, frames, 25.0)));
    const char* bytes = rig.part.getData(SP::kExport, length);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(length, 22);
    const ReadSMF file(reinterpret_cast<const std::uint8_t*>(bytes), length);
    ASSERT_EQ(file.numTracks(), 1);
    EXPECT_EQ(file.ticksPerQuarter(), 480);
    EXPECT_EQ(file.title(), "Slice Sequence");
    int ons = 0, offs = 0, lowest = 128, highest = -1;
    double end = 0.0;
    for (const ReadSMF::Event& e : file.events(0)) {
        if ((e.status & 0xF0) == 0x90 && e.data[1] > 0) {
            ++ons;
            lowest = std::min<int>(lowest, e.data[0]);
            highest = std::max<int>(highest, e.data[0]);
        } else if ((e.status & 0xF0) == 0x90) {
            ++offs;
        }
        end = std::max(end, e.time);
    }
    EXPECT_EQ(ons, 80);
    EXPECT_EQ(offs, 79) << "the last note lasts to the loop end";
    EXPECT_EQ(lowest, 48);
    EXPECT_EQ(highest, 127);
    EXPECT_NEAR(end, 25.0, 1.0 / 480.0) << "the loop end";

    // Every slice (id 42) of 1000 slices does not fit the export's buffer: the export fails.
    ASSERT_TRUE(rig.setText(evenText(1000, frames, 250.0)));
    length = -1;
    EXPECT_EQ(rig.part.getData(SP::kExportAll, length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(SliceListEdit, TheWaveformOverviewDrawsTheSlicesInTheViewIntoTheCallersArrayOnly)
{
    QTemporaryDir dir;
    SliceRig rig;
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 4)));
    ASSERT_TRUE(rig.setText(evenText(4, rig.part.sample()->frames, 4.0)));
    // The slice-view record as the editor writes it: view start and length, points, mode (the height).
    long length = 0;
    char* view = const_cast<char*>(rig.part.getData(SP::kSliceView, length));
    ASSERT_EQ(length, 88);
    const auto setView = [view](double start, double span, std::int32_t points, std::int32_t height) {
        std::memcpy(view + 24, &start, 8);
        std::memcpy(view + 32, &span, 8);
        std::memcpy(view + 40, &points, 4);
        std::memcpy(view + 44, &height, 4);
    };
    setView(0.0, 1.0, 100, 100);
    std::vector<WaveformOverview::MinMax> out(101);
    out[100].maximum = 12345; // a guard past the points
    ASSERT_TRUE(rig.part.setData(SP::kOverview, out.data(), 400));
    int drawn = 0;
    for (int i = 0; i < 100; ++i)
        drawn += out[static_cast<std::size_t>(i)].maximum > 0 ? 1 : 0;
    EXPECT_GT(drawn, 90);
    EXPECT_EQ(out[100].maximum, 12345);
    // More points than the caller's bytes hold: only those it gave.
    setView(0.5, 0.5, 100, 100);
    std::vector<WaveformOverview::MinMax> small(4);
    small[3].maximum = 777;
    ASSERT_TRUE(rig.part.setData(SP::kOverview, small.data(), 12));
    EXPECT_GT(small[0].maximum, 0);
    EXPECT_EQ(small[3].maximum, 777);
    setView(std::nan(""), 1.0, 100, 100);
    EXPECT_TRUE(rig.part.setData(SP::kOverview, out.data(), 400));
    EXPECT_EQ(out[0].maximum, 0) << "a view that is not a number draws nothing";
}
