// The slice player: a generated four-click loop sliced and played by note,
// the preview, the reverse latch, lengthening, root-note transposition, the
// activity levels, outside slices refused or clamped, slice lists replaced
// while the audio thread renders, and no allocation, lock or log in render
// and midi.
#include "monowav.h"
#include "ulvo/realtimescope.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/sliceplayer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using SP = SlicePlayer;
constexpr int kRate = 44100;
constexpr int kBeat = kRate / 2; // 120 BPM
constexpr long kBlock = 256;

// A mono 16-bit WAV of `beats` beats at 120 BPM with a decaying click on each beat.
std::string writeClickLoop(const QTemporaryDir& dir, int beats, const char* name = "clicks.wav")
{
    const int frames = beats * kBeat;
    std::vector<std::int16_t> data(static_cast<std::size_t>(frames), 0);
    for (int b = 0; b < beats; ++b) {
        for (int i = 0; i < 2000; ++i) {
            const double env = std::exp(-i / 300.0);
            const double v = 0.8 * env * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
            data[static_cast<std::size_t>(b * kBeat + i)] = static_cast<std::int16_t>(v * 32767.0);
        }
    }
    return loopplayers::writeMonoWav(dir, name, kRate, data);
}

struct Rig {
    explicit Rig(double tempo = 120.0)
    {
        stream.setTempo(tempo);
        part = std::make_unique<SP>(nullptr, &stream, &manager, &content);
    }
    bool load(const std::string& path)
    {
        return part->setData(SP::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
    }
    // Renders `frames` in blocks; the left channel.
    std::vector<float> render(long frames)
    {
        std::vector<float> out;
        std::vector<float> l(kBlock), r(kBlock);
        float* buffers[2] = { l.data(), r.data() };
        for (long done = 0; done < frames; done += kBlock) {
            const long n = std::min<long>(kBlock, frames - done);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            long flags = 0;
            part->render(buffers, buffers, n, flags, 0);
            out.insert(out.end(), l.begin(), l.begin() + n);
        }
        return out;
    }
    long note(int note, int velocity = 100)
    {
        const unsigned char on[4] = { 0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity), 0 };
        return part->midi(on);
    }
    long noteOff(int note, int velocity = 64)
    {
        const unsigned char off[4]
            = { 0x80, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity), 0 };
        return part->midi(off);
    }
    SP::Voice* newest() const { return part->voices() ? ZqVoiceSlot::record<SP::Voice>(part->voices()) : nullptr; }
    std::vector<std::int32_t> activity()
    {
        long length = 0;
        const char* data = part->getData(qkFourCC("CADs"), length);
        std::vector<std::int32_t> levels(14);
        EXPECT_EQ(length, 56);
        std::memcpy(levels.data(), data, 56);
        return levels;
    }

    ZqVoiceManager manager;
    ZqContent content;
    qkStreamInfo stream;
    std::unique_ptr<SP> part;
};

// The first frame at or after `from` whose magnitude passes `threshold`; -1 when none.
long onset(const std::vector<float>& wave, float threshold, long from = 0)
{
    for (long i = from; i < static_cast<long>(wave.size()); ++i) {
        if (std::fabs(wave[static_cast<std::size_t>(i)]) > threshold)
            return i;
    }
    return -1;
}

float peak(const std::vector<float>& wave, long from = 0, long to = -1)
{
    float p = 0.0f;
    const long end = to < 0 ? static_cast<long>(wave.size()) : std::min<long>(to, static_cast<long>(wave.size()));
    for (long i = from; i < end; ++i)
        p = std::max(p, std::fabs(wave[static_cast<std::size_t>(i)]));
    return p;
}

} // namespace

TEST(SlicePlayer, TableRecordsAndRootNoteShifts)
{
    Rig rig;
    EXPECT_EQ(rig.part->numParameters(), 36);
    EXPECT_EQ(rig.part->getNumParameters(false), 29);
    EXPECT_STREQ(rig.part->getParameterInfo(SP::kExtension)->name, "Extension");
    EXPECT_STREQ(rig.part->getParameterInfo(SP::kExtension)->displayName, "Length");
    EXPECT_EQ(rig.part->getParameterInfo(SP::kSliceInfo)->kind, qkFourCC("text"));
    EXPECT_FLOAT_EQ(rig.part->getParameter(SP::kOriginalTempo), 0.12f);
    EXPECT_EQ(offsetof(SP::Slice, tag), 24u);
    EXPECT_EQ(offsetof(SP::Slice, pitch), 32u);
    EXPECT_EQ(offsetof(SP::Slice, sample), 56u);
    long length = 0;
    EXPECT_NE(rig.part->getData(qkFourCC("slvw"), length), nullptr);
    EXPECT_EQ(length, 88);
    const char* layout = rig.part->getData(qkFourCC("CADi"), length);
    ASSERT_EQ(length, 20);
    std::int32_t five[5];
    std::memcpy(five, layout, 20);
    EXPECT_EQ(five[3], 14);
    EXPECT_TRUE(rig.part->voiceRecordFits(SP::voiceBytes()));
    const struct {
        int root, shift;
    } roots[]
        = { { 64, -4 }, { 55, 5 }, { 72, 0 }, { 60, 0 }, { 52, 8 }, { 67, -7 }, { 49, -1 }, { 41, 7 }, { 70, 2 } };
    for (const auto& r : roots)
        EXPECT_EQ(SP::rootNoteShift(r.root), r.shift) << r.root;
}

TEST(SlicePlayer, AFourClickLoopGivesFourSlicesOnTheClicksAndItsTempo)
{
    QTemporaryDir dir;
    Rig rig;
    rig.part->setParameter(SP::kUseRootNote, 1.0f);
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    EXPECT_EQ(rig.part->getParameter(SP::kUseRootNote), 0.0f) << "loading switches UseRootNote off";
    EXPECT_NEAR(rig.part->getParameter(SP::kOriginalTempo), 0.12f, 0.0005f);
    ASSERT_EQ(rig.part->sliceCount(), 4);
    long length = 0;
    const char* keys = rig.part->getData(qkFourCC("keyr"), length);
    ASSERT_EQ(length, 4);
    std::int32_t count = 0;
    std::memcpy(&count, keys, 4);
    EXPECT_EQ(count, 4);
    const SP::SliceList* list = rig.part->sliceList();
    for (int i = 0; i < 4; ++i) {
        const SP::Slice& s = list->slices[static_cast<std::size_t>(i)];
        EXPECT_NEAR(s.start, i * kBeat, 44) << "slice " << i << " within 1 ms of its click";
        EXPECT_GT(s.end, s.start);
        EXPECT_NEAR(s.uBeat, i, 0.02);
    }
    EXPECT_NEAR(list->slices[4].uBeat, 4.0, 0.02);
    const char* path = rig.part->getData(SP::kContent, length);
    ASSERT_NE(path, nullptr);
    EXPECT_NE(std::string(path).find("clicks.wav"), std::string::npos);

    // Notes 48..51 each play their own click from its start; below 48
    // nothing ('.' and '/' are commands).
    EXPECT_EQ(rig.note(45), 1);
    EXPECT_EQ(rig.part->numVoices(), 0);
    for (int n = 48; n < 52; ++n) {
        EXPECT_EQ(rig.note(n), 1);
        ASSERT_EQ(rig.part->numVoices(), 1) << n;
        EXPECT_EQ(rig.part->lastStartedSlice(), n - 48);
        const std::vector<float> wave = rig.render(4096);
        const long at = onset(wave, 0.05f);
        EXPECT_GE(at, 0) << n;
        EXPECT_LT(at, 44) << "note " << n << " starts within 1 ms of its click";
        EXPECT_EQ(rig.noteOff(n, 128), 1);
        rig.render(kBlock * 4);
        EXPECT_EQ(rig.part->numVoices(), 0) << "velocity 128 releases fast";
    }
}

TEST(SlicePlayer, ReleaseSpeedsAndTheLengthSetting)
{
    QTemporaryDir dir;
    Rig rig;
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    rig.part->setParameter(SP::kSustain, 1.0f);
    rig.part->setParameter(SP::kRelease, 0.5f);
    rig.note(48);
    rig.render(kBlock);
    rig.noteOff(48, 64);
    rig.render(kBlock * 4);
    EXPECT_EQ(rig.part->numVoices(), 1) << "an ordinary release takes its time";
    rig.noteOff(48, 128);
    rig.render(kBlock * 4);
    EXPECT_EQ(rig.part->numVoices(), 0);

    // Length 100 % plays the slice to its end; below it fades out linearly.
    rig.part->setParameter(SP::kExtension, 0.5f);
    rig.note(48);
    const SP::Voice* full = rig.newest();
    ASSERT_NE(full, nullptr);
    const SP::Slice& first = rig.part->sliceList()->slices[0];
    EXPECT_EQ(full->stretcher.frames, first.end - first.start);
    EXPECT_EQ(full->stretcher.halfWindowStep, 0.0f);
    rig.noteOff(48, 128);
    rig.render(kBlock * 4);
    rig.part->setParameter(SP::kExtension, 0.25f);
    rig.note(48);
    const SP::Voice* faded = rig.newest();
    ASSERT_NE(faded, nullptr);
    EXPECT_FLOAT_EQ(faded->stretcher.halfWindowStep,
        1.0f / (static_cast<float>(first.end - first.start) * (0.66f * -0.5f + 1.33f)));
    const std::vector<float> wave = rig.render(kBeat + 4096);
    EXPECT_LT(peak(wave, kBeat / 2), 1e-3f) << "the faded slice is silent past its fade";
}

TEST(SlicePlayer, PreviewStepsThroughTheSlicesAtTheStreamTempoAndLoops)
{
    QTemporaryDir dir;
    Rig rig(60.0); // half the loop's tempo: each slice a second apart
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    rig.part->setParameter(SP::kPolyphony, 1.0f);
    EXPECT_EQ(rig.note(SP::kPreviewNote), 1);
    const std::vector<float> wave = rig.render(kRate * 5);
    for (int i = 0; i < 5; ++i) {
        const long at = onset(wave, 0.05f, i * kRate);
        EXPECT_NEAR(at, i * kRate, 64) << "click " << i << " of the looped preview";
    }
    EXPECT_TRUE(rig.part->previewRunning());
    EXPECT_EQ(rig.noteOff(SP::kPreviewNote), 1);
    EXPECT_FALSE(rig.part->previewRunning());
    rig.render(kRate);
    EXPECT_EQ(rig.part->numVoices(), 0) << "the preview's voices end with note 255";

    // Unlooped: the last slice plays and the preview stops.
    rig.part->setParameter(SP::kPreviewLooped, 0.0f);
    EXPECT_EQ(rig.note(SP::kPreviewNote), 1);
    const std::vector<float> once = rig.render(kRate * 6);
    EXPECT_NEAR(onset(once, 0.05f, 3 * kRate), 3 * kRate, 64);
    EXPECT_EQ(onset(once, 0.05f, 4 * kRate), -1) << "nothing after the last slice";
    EXPECT_FALSE(rig.part->previewRunning());

    // Through the data ids: start at slice 2, stop.
    const std::int32_t two = 2;
    EXPECT_TRUE(rig.part->setData(SP::kPreview, &two, 4));
    rig.render(kBlock);
    EXPECT_EQ(rig.part->lastStartedSlice(), 2);
    const std::int32_t stop = -1;
    EXPECT_TRUE(rig.part->setData(SP::kPreview, &stop, 4));
    rig.render(kBlock);
    EXPECT_FALSE(rig.part->previewRunning());
}

TEST(SlicePlayer, ReverseLatchEndsShortSlicesOnTheirBeatAndCutsLongOnes)
{
    QTemporaryDir dir;
    Rig slow(60.0);
    ASSERT_TRUE(slow.load(writeClickLoop(dir, 4)));
    slow.part->setParameter(SP::kExtension, 0.5f); // 100 %: the whole slice
    slow.note(SP::kReverseNote);
    slow.note(48);
    const SP::Voice* v = slow.newest();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->reverse);
    EXPECT_EQ(v->stretcher.outStep, -1);
    const SP::Slice& first = slow.part->sliceList()->slices[0];
    EXPECT_NEAR(v->preDelay, kRate - (first.end - first.start), 20) << "starts late so that it ends on the beat";
    const std::vector<float> wave = slow.render(kRate + 1024);
    EXPECT_GT(onset(wave, 0.05f), kRate - kBeat) << "nothing sounds before the pre-delay";
    const long loudest = [&] {
        long at = 0;
        for (long i = 0; i < static_cast<long>(wave.size()); ++i) {
            if (std::fabs(wave[static_cast<std::size_t>(i)]) > std::fabs(wave[static_cast<std::size_t>(at)]))
                at = i;
        }
        return at;
    }();
    EXPECT_NEAR(loudest, kRate, 600) << "the reversed click peaks at the beat";
    slow.noteOff(SP::kReverseNote);
    slow.note(49);
    EXPECT_FALSE(slow.newest()->reverse) << "the latch's note-off clears it";

    Rig fast(240.0);
    ASSERT_TRUE(fast.load(writeClickLoop(dir, 4, "fast.wav")));
    fast.note(SP::kReverseNote);
    fast.note(48);
    const SP::Voice* cut = fast.newest();
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->preDelay, 0);
    EXPECT_NEAR(cut->stretcher.frames, kBeat / 2, 8) << "cut to its beat span";
}

TEST(SlicePlayer, LengthAbove100TurnsAtRevAndFades)
{
    QTemporaryDir dir;
    Rig rig;
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    // A slice of our own with a turnaround at 4000 frames and the largest tail.
    std::vector<SP::Slice> slices(rig.part->sliceList()->slices);
    slices[0].rev = 4000;
    slices[0].tail = 0.35f;
    rig.part->setNewSliceList(slices, 4);
    rig.part->setParameter(SP::kExtension, 1.0f);
    rig.part->setParameter(SP::kSustain, 1.0f);
    rig.note(48);
    SP::Voice* v = rig.newest();
    ASSERT_NE(v, nullptr);
    const int crossfade = 2 * static_cast<int>(kRate * 0.0005f);
    EXPECT_EQ(v->stretcher.frames, 4000 - crossfade);
    const SP::Slice& first = rig.part->sliceList()->slices[0];
    EXPECT_EQ(v->lengthening, static_cast<int>(static_cast<float>(first.end - first.start) * 0.35f));
    bool turned = false;
    for (int block = 0; block < 200 && rig.part->numVoices() > 0; ++block) {
        rig.render(kBlock);
        if (rig.part->numVoices() > 0 && rig.newest()->stretcher.outStep < 0)
            turned = true;
    }
    EXPECT_TRUE(turned) << "plays back from the turnaround";
    EXPECT_EQ(rig.part->numVoices(), 0) << "and fades to its end";
}

TEST(SlicePlayer, ActivityLevelsOfEightSlices)
{
    QTemporaryDir dir;
    Rig rig;
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 8)));
    ASSERT_EQ(rig.part->sliceCount(), 8);
    const unsigned char on[4] = { 0x90, 48 + 3, 127, 0 };
    rig.part->midi(on);
    std::vector<std::int32_t> levels = rig.activity();
    EXPECT_EQ(levels[4], 18) << "the first read already steps once";
    EXPECT_EQ(levels[5], 18);
    EXPECT_EQ(levels[0], 10);
    for (int i = 0; i < 20; ++i)
        levels = rig.activity();
    EXPECT_EQ(levels[4], 10);
    EXPECT_EQ(levels[13], 10);
}

TEST(SlicePlayer, ASliceEditReplacesEverySliceOnTheLastStartedBeat)
{
    Rig empty;
    SP::Slice record;
    EXPECT_TRUE(empty.part->setData(SP::kReplaceSlice, &record, sizeof record)) << "no slices: nothing to edit";

    QTemporaryDir dir;
    Rig rig;
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    // Slice 2 shares slice 1's beat (within 0.001), slice 3 is just outside it.
    std::vector<SP::Slice> slices(rig.part->sliceList()->slices);
    slices[2].uBeat = slices[1].uBeat + 0.0005f;
    slices[3].uBeat = slices[1].uBeat + 0.002f;
    rig.part->setNewSliceList(slices, rig.part->sliceList()->count);
    rig.note(49);
    rig.render(kBlock);
    ASSERT_EQ(rig.part->lastStartedSlice(), 1);

    const SP::Slice before = rig.part->sliceList()->slices[1];
    const SP::Slice untouched = rig.part->sliceList()->slices[3];
    SP::Slice edit = before;
    edit.uBeat = 3.0f;
    edit.cue = edit.start = 7;
    edit.pitch = 0.75f;
    edit.mute = 1;
    ASSERT_TRUE(rig.part->setData(SP::kReplaceSlice, &edit, sizeof edit));
    EXPECT_EQ(edit.pitch, 0.75f) << "the caller's record is not written";
    const auto* list = rig.part->sliceList();
    for (const int i : { 1, 2 }) {
        const SP::Slice& s = list->slices[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.pitch, 0.75f) << i;
        EXPECT_EQ(s.mute, 1) << i;
        EXPECT_EQ(s.uBeat, before.uBeat) << i << ": the beat and cue stay the edited slice's";
        EXPECT_EQ(s.cue, before.cue) << i;
        EXPECT_EQ(s.start, before.cue) << i;
    }
    EXPECT_EQ(list->slices[3].pitch, untouched.pitch);
    EXPECT_EQ(list->slices[3].uBeat, untouched.uBeat);
}

TEST(SlicePlayer, OutsideSlicesAreRefusedOrClampedAndEqualBeatsCannotHoldTheBlock)
{
    QTemporaryDir dir;
    Rig rig;
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    const int frames = rig.part->sample()->frames;
    rig.note(49);
    rig.render(kBlock);
    ASSERT_EQ(rig.part->lastStartedSlice(), 1);

    SP::Slice bad = rig.part->sliceList()->slices[1];
    bad.end = bad.start - 100; // end before start
    bad.rev = frames * 3;
    bad.tail = 5.0f;
    bad.tag = 9;
    ASSERT_TRUE(rig.part->setData(SP::kReplaceSlice, &bad, sizeof bad));
    const SP::Slice& fixed = rig.part->sliceList()->slices[1];
    EXPECT_GT(fixed.end, fixed.start);
    EXPECT_LE(fixed.rev, frames);
    EXPECT_EQ(fixed.tail, 0.35f);
    EXPECT_EQ(fixed.tag, 2) << "an unknown tag plays as high";

    SP::Slice beyond = fixed;
    beyond.start = frames + 5000;
    beyond.end = frames + 9000;
    ASSERT_TRUE(rig.part->setData(SP::kReplaceSlice, &beyond, sizeof beyond));
    EXPECT_LT(rig.part->sliceList()->slices[1].start, frames);
    EXPECT_EQ(rig.note(49), 1);
    rig.render(kBlock * 8); // plays its last frame at most, never past the data

    SP::Slice nan = fixed;
    nan.pitch = std::nanf("");
    EXPECT_FALSE(rig.part->setData(SP::kReplaceSlice, &nan, sizeof nan));
    EXPECT_FALSE(rig.part->setData(SP::kReplaceSlice, &fixed, 10)) << "a short record";

    // Every slice on one beat: the preview still returns within the block,
    // with at most one trigger a frame.
    std::vector<SP::Slice> same(rig.part->sliceList()->slices);
    for (SP::Slice& s : same)
        s.uBeat = 1.0f;
    rig.part->setNewSliceList(same, 4);
    rig.note(SP::kPreviewNote);
    const auto before = std::chrono::steady_clock::now();
    rig.render(kBlock * 4);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_LE(rig.part->numVoices(), kBlock * 4) << "one trigger a frame at most";
    rig.noteOff(SP::kPreviewNote);

    // A play-once request for a slice that does not exist plays nothing.
    const std::int32_t far = 400;
    const int voicesBefore = rig.part->numVoices();
    const int lastBefore = rig.part->lastStartedSlice();
    EXPECT_TRUE(rig.part->setData(SP::kPlayOnce, &far, 4));
    EXPECT_FALSE(rig.part->setData(SP::kPlayOnce, &far, 2));
    rig.render(kBlock);
    EXPECT_LE(rig.part->numVoices(), voicesBefore);
    EXPECT_EQ(rig.part->lastStartedSlice(), lastBefore);
    // A path that does not load is kept as missing; the part plays nothing new.
    const std::string missing = dir.filePath("none.wav").toStdString();
    EXPECT_FALSE(rig.load(missing));
    long length = 0;
    EXPECT_EQ(std::string(rig.part->getData(SP::kContent, length)), missing);
}

TEST(SlicePlayer, AVoiceLargerThanThePoolsBlocksPlaysNothing)
{
    QTemporaryDir dir;
    const int saved = ZqVoiceManager::maxVoiceBytes();
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(SP::voiceBytes() / 2));
    ZqVoiceManager small;
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(saved));
    ZqContent content;
    qkStreamInfo stream;
    SP part(nullptr, &stream, &small, &content);
    const std::string path = writeClickLoop(dir, 4);
    ASSERT_TRUE(part.setData(SP::kContent, path.c_str(), static_cast<long>(path.size()) + 1));
    const unsigned char on[4] = { 0x90, 48, 100, 0 };
    EXPECT_EQ(part.midi(on), 1);
    EXPECT_EQ(part.numVoices(), 0);
}

TEST(SlicePlayer, SliceEditsFromAHostThreadWhileRenderingFreeOnlyAcknowledgedLists)
{
    QTemporaryDir dir;
    Rig rig;
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    // Two edits within one block free nothing the audio thread may hold.
    const std::size_t retiredBefore = rig.part->retiredLists();
    std::vector<SP::Slice> slices(rig.part->sliceList()->slices);
    rig.part->setNewSliceList(slices, 4);
    rig.part->setNewSliceList(slices, 4);
    EXPECT_GE(rig.part->retiredLists(), retiredBefore + 2);
    rig.render(kBlock);
    EXPECT_EQ(rig.part->acknowledgedEpoch(), rig.part->sliceList()->epoch);
    rig.part->setNewSliceList(slices, 4);
    EXPECT_LE(rig.part->retiredLists(), 2u) << "acknowledged lists are freed";

    std::atomic<bool> stop { false };
    std::thread audio([&] {
        std::vector<float> l(kBlock), r(kBlock);
        float* buffers[2] = { l.data(), r.data() };
        int n = 0;
        while (!stop.load()) {
            const unsigned char on[4] = { 0x90, static_cast<unsigned char>(48 + (n++ % 4)), 100, 0 };
            rig.part->midi(on);
            long flags = 0;
            rig.part->render(buffers, buffers, kBlock, flags, 0);
            for (float v : l)
                ASSERT_TRUE(std::isfinite(v));
        }
    });
    for (int i = 0; i < 1000; ++i) {
        slices[static_cast<std::size_t>(i % 4)].pitch = 0.25f + 0.5f * static_cast<float>(i % 7) / 7.0f;
        rig.part->setNewSliceList(slices, 4);
    }
    stop.store(true);
    audio.join();
    rig.render(kBlock);
    rig.part->setNewSliceList(slices, 4);
    EXPECT_LE(rig.part->retiredLists(), 2u);
}

TEST(SlicePlayer, RenderAndMidiNeitherAllocateNorLockNorLog)
{
    QTemporaryDir dir;
    Rig rig;
    ASSERT_TRUE(rig.load(writeClickLoop(dir, 4)));
    rig.render(kBlock);
    std::vector<float> l(kBlock), r(kBlock);
    float* buffers[2] = { l.data(), r.data() };
    ulvo::RealtimeScope scope;
    for (int block = 0; block < 200; ++block) {
        if (block % 10 == 0) {
            const unsigned char on[4] = { 0x90, static_cast<unsigned char>(48 + block % 4), 100, 0 };
            rig.part->midi(on);
        }
        if (block == 50) {
            const unsigned char reverse[4] = { 0x90, SP::kReverseNote, 100, 0 };
            rig.part->midi(reverse);
        }
        if (block == 100) {
            const unsigned char preview[4] = { 0x90, SP::kPreviewNote, 100, 0 };
            rig.part->midi(preview);
        }
        long flags = 0;
        rig.part->render(buffers, buffers, kBlock, flags, 0);
    }
    const unsigned char off[4] = { 0x80, SP::kPreviewNote, 0, 0 };
    rig.part->midi(off);
    const auto counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

TEST(SlicePlayer, ContentDeletedOrRelocatedAndTheSampleLists)
{
    QTemporaryDir dir;
    Rig rig;
    const std::string first = writeClickLoop(dir, 4, "first.wav");
    const std::string second = writeClickLoop(dir, 4, "second.wav");
    ASSERT_TRUE(rig.load(first));
    long length = 0;
    const char* loadedData = rig.part->getData(qkFourCC("Zqls"), length);
    std::unique_ptr<ZqContent::SampleList> loaded = ZqContent::SampleList::adopt(loadedData, length);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->path, first);
    EXPECT_EQ(rig.part->getData(qkFourCC("Zqms"), length), nullptr);

    ZqContent::SampleToRelocate move { first.c_str(), second.c_str() };
    ASSERT_TRUE(rig.part->setData(qkFourCC("Zqsr"), &move, sizeof move));
    EXPECT_EQ(rig.part->sliceCount(), 4) << "the slices stay, on the file at its new place";
    EXPECT_EQ(rig.part->sliceList()->slices[0].sample, rig.part->sample());
    EXPECT_EQ(std::string(rig.part->getData(SP::kContent, length)), second);
    EXPECT_FALSE(rig.part->setData(qkFourCC("Zqsr"), &move, sizeof move)) << "not ours any more";

    ZqContent::SampleToRelocate gone { second.c_str(), nullptr };
    ASSERT_TRUE(rig.part->setData(qkFourCC("Zqsd"), &gone, sizeof gone));
    EXPECT_EQ(rig.part->sliceCount(), 0);
    EXPECT_EQ(rig.part->sample(), nullptr);

    // A missing file that turns up again loads from its new place.
    const std::string lost = dir.filePath("lost.wav").toStdString();
    EXPECT_FALSE(rig.load(lost));
    const char* missingData = rig.part->getData(qkFourCC("Zqms"), length);
    std::unique_ptr<ZqContent::SampleList> missing = ZqContent::SampleList::adopt(missingData, length);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->path, lost);
    ZqContent::SampleToRelocate found { lost.c_str(), first.c_str() };
    ASSERT_TRUE(rig.part->setData(qkFourCC("Zqsr"), &found, sizeof found));
    EXPECT_EQ(rig.part->sliceCount(), 4);
    EXPECT_FALSE(rig.part->setData(qkFourCC("Zqsr"), &found, 4)) << "a short record";
}
