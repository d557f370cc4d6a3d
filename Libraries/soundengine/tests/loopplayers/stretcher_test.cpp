// The stretcher: its tempo factor from the stored Tempo, Tempo Sync and
// Speed, mono glides and Varispeed voices, Self Sync and sync starts, Play
// Mode and UserMode through the parent, the view record and its bad input,
// 'CADs', the idle analyses, the overview and the parent's groove, a one-shot
// file stretched from 120 to 90 BPM, and no allocation, lock or log in render
// and midi.
#include "monowav.h"
#include "ulvo/realtimescope.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/midi/monopianoroll.h"
#include "soundengine/parts/synths/stretcher.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{

using ST = Stretcher;
constexpr int kStretchRate = 44100;
constexpr long kStretchBlock = 256;

// A mono 16-bit WAV: a 220 Hz tone with a click on each beat at 120 BPM.
std::string writeLoop(const QTemporaryDir& dir, int beats, const char* name = "loop.wav")
{
    const int beat = kStretchRate / 2;
    const int frames = beats * beat;
    std::vector<std::int16_t> data(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const int inBeat = i % beat;
        double v = 0.2 * std::sin(2.0 * M_PI * 220.0 * i / kStretchRate);
        if (inBeat < 2000)
            v += 0.6 * std::exp(-inBeat / 300.0) * std::sin(2.0 * M_PI * 1000.0 * inBeat / kStretchRate);
        data[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v * 32767.0);
    }
    return loopplayers::writeMonoWav(dir, name, kStretchRate, data);
}

// A parent that records what the part asks of it and hands the value back.
class StretchParent : public qkDSP
{
public:
    StretchParent()
        : qkDSP(nullptr, nullptr)
    {
    }
    void parameterChanged(qkDSP* child, long index, float value) override
    {
        asked.push_back({ index, value });
        child->setParameter(index, value);
    }
    struct Ask {
        long index;
        float value;
    };
    std::vector<Ask> asked;
};

struct StretchRig {
    explicit StretchRig(double tempo = 120.0, qkDSP_Parent* parent = nullptr)
    {
        stream.setTempo(tempo);
        part = std::make_unique<ST>(parent, &stream, &manager, &content);
    }
    bool load(const std::string& path)
    {
        return part->setData(ST::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
    }
    void render(long frames)
    {
        std::vector<float> l(kStretchBlock), r(kStretchBlock);
        float* buffers[2] = { l.data(), r.data() };
        for (long done = 0; done < frames; done += kStretchBlock) {
            long flags = 0;
            part->render(buffers, buffers, std::min<long>(kStretchBlock, frames - done), flags, 0);
        }
    }
    long note(int note, int velocity = 100, bool choke = false)
    {
        ZqNoteOn record = ZqNoteOn::fromMidi(note, velocity);
        record.oneShot = choke ? 1 : 0;
        unsigned char bytes[52] = {};
        std::memcpy(bytes, record.bytes(), sizeof record);
        return part->midi(bytes);
    }
    long noteOff(int note)
    {
        const unsigned char off[4] = { 0x80, static_cast<unsigned char>(note), 64, 0 };
        return part->midi(off);
    }
    ST::Voice* newest() const { return part->voices() ? ZqVoiceSlot::record<ST::Voice>(part->voices()) : nullptr; }
    std::int32_t activity()
    {
        long length = 0;
        const char* data = part->getData(qkFourCC("CADs"), length);
        std::int32_t value = -1;
        EXPECT_EQ(length, 4);
        std::memcpy(&value, data, 4);
        return value;
    }

    ZqVoiceManager manager;
    ZqContent content;
    qkStreamInfo stream;
    std::unique_ptr<ST> part;
};

} // namespace

TEST(Stretcher, TableAndTheTempoFactorFromTheStoredTempo)
{
    StretchRig rig(90.0);
    EXPECT_EQ(rig.part->numParameters(), 44);
    EXPECT_EQ(rig.part->getNumParameters(false), 36);
    EXPECT_STREQ(rig.part->getParameterInfo(ST::kWindow)->displayName, "Grain Size");
    EXPECT_EQ(sizeof(ST::ViewRecord), 104u);
    // Tempo 0.12 is 120 BPM from the start, not a factor of 1 until Tempo is set.
    EXPECT_FLOAT_EQ(rig.part->tempoFactor(), 1.0f / 120.0f);
    EXPECT_NEAR(rig.part->speed(), 0.75f, 1e-6f);
    rig.part->setParameter(ST::kTempo, 0.0f);
    rig.part->reset(&rig.stream);
    EXPECT_NEAR(rig.part->speed(), 0.75f, 1e-6f) << "a Tempo of 0 keeps the factor it had";

    rig.part->setParameter(ST::kTempoSync, 0.0f);
    const struct {
        float speed, expected;
    } speeds[] = { { 0.5f, 1.0f }, { 1.0f, 2.0f }, { 0.25f, 0.5f } };
    for (const auto& s : speeds) {
        rig.part->setParameter(ST::kSpeed, s.speed);
        EXPECT_FLOAT_EQ(rig.part->speed(), s.expected) << s.speed;
    }
    const struct {
        int root, folded;
    } roots[] = { { 60, 60 }, { 0, 60 }, { 40, 64 }, { 51, 63 }, { 52, 52 }, { 67, 67 }, { 68, 56 }, { 80, 56 } };
    for (const auto& r : roots)
        EXPECT_EQ(ST::foldRootKey(r.root), r.folded) << r.root;
}

TEST(Stretcher, TempoSyncStretchesAOneShotFileFrom120To90Bpm)
{
    QTemporaryDir dir;
    StretchRig rig(90.0);
    ASSERT_TRUE(rig.load(writeLoop(dir, 4)));
    EXPECT_NEAR(rig.part->getParameter(ST::kTempo), 0.12f, 0.0005f) << "the analysed tempo";
    EXPECT_NEAR(rig.part->speed(), 0.75f, 0.003f);
    EXPECT_EQ(rig.part->playMode(), 0) << "a file without a loop plays One-Shot";
    const MultiPointCurve::Record full[1] = { { 1, 1.0f } }; // unity level
    ASSERT_TRUE(rig.part->setData(ST::kLevelCurve, full, sizeof full));
    ASSERT_EQ(rig.note(60), 1);
    std::vector<float> out;
    std::vector<float> l(kStretchBlock), r(kStretchBlock);
    float* buffers[2] = { l.data(), r.data() };
    std::int32_t first = -1;
    std::int32_t nearEnd = 0;
    while (rig.part->numVoices() > 0 && out.size() < 10u * kStretchRate) {
        std::fill(l.begin(), l.end(), 0.0f);
        long flags = 0;
        rig.part->render(buffers, buffers, kStretchBlock, flags, 0);
        out.insert(out.end(), l.begin(), l.end());
        if (first < 0)
            first = rig.activity();
        if (rig.part->numVoices() > 0)
            nearEnd = std::max<std::int32_t>(nearEnd, rig.activity());
    }
    EXPECT_EQ(first, 1) << "at the start of the file";
    EXPECT_EQ(nearEnd, 32) << "near its end";
    EXPECT_EQ(rig.activity(), 0) << "nothing plays";
    // The sounding length: up to the last sample above -40 dBFS.
    long last = static_cast<long>(out.size()) - 1;
    while (last > 0 && std::fabs(out[static_cast<std::size_t>(last)]) < 0.01f)
        --last;
    const double expected = 2.0 * kStretchRate * 4.0 / 3.0;
    EXPECT_NEAR(static_cast<double>(last), expected, expected * 0.01) << "4/3 as long";
}

TEST(Stretcher, MonoModesGlideAndVarispeedPlaysEightVoices)
{
    QTemporaryDir dir;
    StretchRig rig;
    ASSERT_TRUE(rig.load(writeLoop(dir, 4)));
    rig.note(60);
    rig.render(kStretchBlock);
    ST::Voice* v = rig.newest();
    ASSERT_NE(v, nullptr);
    const double before = v->position;
    rig.note(67);
    EXPECT_EQ(rig.part->numVoices(), 1) << "a mono mode holds one voice";
    EXPECT_EQ(rig.newest(), v) << "the playing voice glides, it does not restart";
    EXPECT_FLOAT_EQ(v->transpose, 7.0f);
    rig.render(kStretchBlock);
    EXPECT_GT(v->position, before);
    rig.noteOff(67);
    EXPECT_FLOAT_EQ(v->transpose, 0.0f) << "and glides back to the held note";
    EXPECT_EQ(v->note, 60);

    // Self Sync: a choked note starts where the held voice plays.
    rig.part->setParameter(ST::kSelfSync, 1.0f);
    rig.render(kStretchBlock * 10);
    const double held = v->playbackPosition();
    rig.note(64, 100, true);
    ST::Voice* synced = rig.newest();
    ASSERT_NE(synced, nullptr);
    EXPECT_NEAR(synced->position, held, 1.0);
    EXPECT_FLOAT_EQ(synced->transpose, 4.0f);

    // Varispeed: up to eight voices, the other modes one.
    const unsigned char allOff[4] = { 0xB0, 120, 0, 0 };
    rig.part->midi(allOff);
    rig.render(kStretchBlock * 40);
    rig.part->setParameter(ST::kMode, 1.0f);
    EXPECT_EQ(rig.part->mode(), ST::kVarispeed);
    for (int n = 0; n < 8; ++n)
        rig.note(60 + n);
    EXPECT_EQ(rig.part->numVoices(), 8);
    rig.render(kStretchBlock);
    EXPECT_EQ(rig.part->numVoices(), 8);
    EXPECT_EQ(rig.newest()->mode, ST::kVarispeed);
}

TEST(Stretcher, SyncStartsViewDataAndThePartsParent)
{
    QTemporaryDir dir;
    StretchParent parent;
    StretchRig rig(120.0, &parent);
    rig.part->setParameter(ST::kUserMode, 0.4f); // Drum/Perc
    ASSERT_FALSE(parent.asked.empty());
    EXPECT_EQ(parent.asked.back().index, ST::kWindow);
    EXPECT_FLOAT_EQ(parent.asked.back().value, 0.33f);
    rig.part->setParameter(ST::kUserMode, 0.2f); // Mix/Chords
    EXPECT_FLOAT_EQ(parent.asked.back().value, 0.78f);
    EXPECT_FLOAT_EQ(rig.part->getParameter(ST::kWindow), 0.78f);

    rig.part->setParameter(ST::kLoopMode, 1.0f);
    ASSERT_TRUE(rig.load(writeLoop(dir, 8)));
    EXPECT_EQ(parent.asked.back().index, ST::kLoopMode) << "a file without its own loop: One-Shot";
    EXPECT_EQ(rig.part->playMode(), 0);

    // A 0x60 record with -2 at byte 44 starts two beats in.
    ZqSliceNoteOn record;
    record.note = 60;
    record.velocity = 100;
    record.afterLevel = -2.0f;
    record.level = 1.0f;
    ASSERT_EQ(rig.part->midi(record.bytes()), 1);
    ST::Voice* v = rig.newest();
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->position, 2.0 * kStretchRate / 2.0, 2.0);
    EXPECT_TRUE(v->syncStarted);
    record.afterLevel = -100.0f;
    EXPECT_EQ(rig.part->midi(record.bytes()), 0) << "a sync start past the end refuses the record";

    // View data: byte-swapped records are read, NaN and unknown markers refused, short ones ignored.
    double view[5] = { 1.0, 0.25, 0.75, 0.5, 1.0 };
    EXPECT_TRUE(rig.part->setData(ST::kViewData, view, 41));
    EXPECT_DOUBLE_EQ(rig.part->view().rangeStart, 0.25);
    view[2] = std::nan("");
    EXPECT_FALSE(rig.part->setData(ST::kViewData, view, 41));
    EXPECT_DOUBLE_EQ(rig.part->view().rangeEnd, 0.75);
    view[0] = 2.0;
    view[2] = 0.5;
    EXPECT_FALSE(rig.part->setData(ST::kViewData, view, 41));
    EXPECT_TRUE(rig.part->setData(ST::kViewData, view, 40));
    double swapped[5] = { 1.0, 0.0, 0.5, 0.25, 1.0 };
    for (double& d : swapped) {
        unsigned char b[8];
        std::memcpy(b, &d, 8);
        std::reverse(b, b + 8);
        std::memcpy(&d, b, 8);
    }
    EXPECT_TRUE(rig.part->setData(ST::kViewData, swapped, 41));
    EXPECT_DOUBLE_EQ(rig.part->view().rangeEnd, 0.5);
    long length = 0;
    EXPECT_NE(rig.part->getData(ST::kViewData, length), nullptr);
    EXPECT_EQ(length, 104);
}

TEST(Stretcher, IdleBuildsTheMissingAnalysesAndPublishesThem)
{
    QTemporaryDir dir;
    StretchRig rig;
    rig.part->setParameter(ST::kMode, 0.75f); // Cyclic: loading makes the beat analysis only
    ASSERT_TRUE(rig.load(writeLoop(dir, 4)));
    ASSERT_NE(rig.part->sample(), nullptr);
    EXPECT_NE(rig.part->beatAnalysis(), nullptr);
    EXPECT_EQ(rig.part->pitchAnalysis(), nullptr);
    rig.part->setParameter(ST::kMode, 0.0f); // Polyphonic needs the pitch analysis
    rig.part->idle();
    EXPECT_NE(rig.part->sample()->getMetadata(qkFourCC("B3ta")), nullptr);
    EXPECT_NE(rig.part->sample()->getMetadata(qkFourCC("PitA")), nullptr);
    EXPECT_EQ(rig.part->pitchAnalysis(), rig.part->sample()->pitchAnalysis());
}

TEST(Stretcher, RenderAndMidiNeitherAllocateNorLockNorLog)
{
    QTemporaryDir dir;
    StretchRig rig;
    ASSERT_TRUE(rig.load(writeLoop(dir, 4)));
    rig.note(60);
    rig.render(kStretchBlock);
    rig.noteOff(60);
    rig.render(kStretchBlock * 200);
    std::vector<float> l(kStretchBlock), r(kStretchBlock);
    float* buffers[2] = { l.data(), r.data() };
    ulvo::RealtimeScope scope;
    for (int block = 0; block < 200; ++block) {
        if (block % 20 == 0)
            rig.note(55 + block / 20);
        if (block % 20 == 10)
            rig.noteOff(55 + block / 20);
        long flags = 0;
        rig.part->render(buffers, buffers, kStretchBlock, flags, 0);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v));
    }
    const auto counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

TEST(Stretcher, IdleAnalysesOfALoopTenTimesAsLongCostAtMostTwelveTimesAsMuch)
{
    const auto loop = [](double seconds) {
        std::vector<float> mono(static_cast<std::size_t>(seconds * kStretchRate));
        for (std::size_t i = 0; i < mono.size(); ++i) {
            const std::size_t inBeat = i % (kStretchRate / 2);
            mono[i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / kStretchRate)
                + (inBeat < 2000 ? 0.6 * std::exp(-static_cast<double>(inBeat) / 300.0) : 0.0));
        }
        return mono;
    };
    // This thread's processor time, the fastest of three runs each, so a busy
    // machine (other programs taking the processor) does not decide it.
    const auto cpuSeconds = [] {
        timespec t {};
        (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    const auto cost = [&cpuSeconds](const std::vector<float>& mono) {
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const double t0 = cpuSeconds();
            BeatAnalysis::SampleFacts facts;
            facts.frames = static_cast<int>(mono.size());
            facts.sampleRate = static_cast<float>(kStretchRate);
            const BeatAnalysis beats(mono.data(), facts, false);
            const PitchAnalysis pitches(mono.data(), facts.frames, facts.sampleRate);
            EXPECT_TRUE(beats.ok());
            best = std::min(best, cpuSeconds() - t0);
        }
        return best;
    };
    const double one = cost(loop(1.0));
    const double ten = cost(loop(10.0));
    EXPECT_LE(ten, 12.0 * one) << one << " s against " << ten << " s";
}

TEST(Stretcher, AVoiceLargerThanThePoolsBlocksPlaysNothing)
{
    QTemporaryDir dir;
    const int saved = ZqVoiceManager::maxVoiceBytes();
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(ST::voiceBytes() / 2));
    ZqVoiceManager small;
    ASSERT_TRUE(ZqVoiceManager::setMaxVoiceBytes(saved));
    ZqContent content;
    qkStreamInfo stream;
    ST part(nullptr, &stream, &small, &content);
    const std::string path = writeLoop(dir, 2);
    ASSERT_TRUE(part.setData(ST::kContent, path.c_str(), static_cast<long>(path.size()) + 1));
    EXPECT_EQ(part.midi(ZqNoteOn::fromMidi(60, 100).bytes()), 1);
    EXPECT_EQ(part.numVoices(), 0);
    // A path that does not load is kept as missing; notes then start nothing new.
    const std::string missing = dir.filePath("none.wav").toStdString();
    EXPECT_FALSE(part.setData(ST::kContent, missing.c_str(), static_cast<long>(missing.size()) + 1));
    long length = 0;
    EXPECT_EQ(std::string(part.getData(ST::kContent, length)), missing);
}

TEST(Stretcher, LevelAndPanCurvesAndKeyPanShapeTheVoices)
{
    QTemporaryDir dir;
    StretchRig rig;
    ASSERT_TRUE(rig.load(writeLoop(dir, 4)));
    const auto play = [&rig](int note) {
        rig.note(note);
        std::vector<float> l(kStretchBlock), r(kStretchBlock);
        float* buffers[2] = { l.data(), r.data() };
        double left = 0.0, right = 0.0;
        for (int block = 0; block < 40; ++block) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            long flags = 0;
            rig.part->render(buffers, buffers, kStretchBlock, flags, 0);
            for (long i = 0; i < kStretchBlock; ++i) {
                left += std::fabs(l[static_cast<std::size_t>(i)]);
                right += std::fabs(r[static_cast<std::size_t>(i)]);
            }
        }
        rig.noteOff(note);
        const unsigned char allOff[4] = { 0xB0, 120, 0, 0 };
        rig.part->midi(allOff);
        rig.render(kStretchBlock * 40);
        return std::pair<double, double>(left, right);
    };
    const auto centred = play(60);
    EXPECT_GT(centred.first, 0.0);
    EXPECT_NEAR(centred.first, centred.second, centred.first * 0.01) << "flat curves: centred";

    // A pan curve of one point at 1.0: everything to the right.
    const MultiPointCurve::Record right[1] = { { 1, 1.0f } };
    ASSERT_TRUE(rig.part->setData(ST::kPanCurve, right, sizeof right));
    const auto panned = play(60);
    EXPECT_LT(panned.first, panned.second * 0.01);
    long length = 0;
    EXPECT_EQ(length, 0);
    EXPECT_NE(rig.part->getData(ST::kPanCurve, length), nullptr);
    EXPECT_EQ(length, 8);

    // A level curve at 0 silences; a bad block is refused and keeps the points.
    const MultiPointCurve::Record silent[1] = { { 1, 0.0f } };
    ASSERT_TRUE(rig.part->setData(ST::kLevelCurve, silent, sizeof silent));
    EXPECT_FALSE(rig.part->setData(ST::kLevelCurve, silent, 5));
    const auto quiet = play(60);
    EXPECT_LT(quiet.first + quiet.second, 1e-3);

    // Key Pan 10: note 72 moves 10² × 12 × 0.00083333 right of a centred curve, clamped to 1.
    const MultiPointCurve::Record half[1] = { { 1, 0.5f } };
    ASSERT_TRUE(rig.part->setData(ST::kLevelCurve, half, sizeof half));
    ASSERT_TRUE(rig.part->setData(ST::kPanCurve, half, sizeof half));
    rig.part->setParameter(ST::kKeyPan, 10.0f / 12.0f);
    rig.note(72);
    ASSERT_NE(rig.newest(), nullptr);
    EXPECT_NEAR(rig.newest()->keyPan, 100.0f * 12.0f * 0.00083333f, 1e-5f);
    rig.render(kStretchBlock);
    EXPECT_FLOAT_EQ(rig.newest()->pan, 1.0f);
}

TEST(Stretcher, ContentRelocatedKeepsTheRangeAndLoop)
{
    QTemporaryDir dir;
    StretchRig rig;
    const std::string first = writeLoop(dir, 4, "first.wav");
    const std::string second = writeLoop(dir, 4, "second.wav");
    ASSERT_TRUE(rig.load(first));
    const double view[6] = { 1.0, 0.25, 0.75, 0.5, 1.0, 0.0 }; // more than 40 bytes
    ASSERT_TRUE(rig.part->setData(ST::kViewData, view, sizeof view));
    ZqContent::SampleToRelocate move { first.c_str(), second.c_str() };
    ASSERT_TRUE(rig.part->setData(qkFourCC("Zqsr"), &move, sizeof move));
    long length = 0;
    EXPECT_EQ(std::string(rig.part->getData(ST::kContent, length)), second);
    EXPECT_DOUBLE_EQ(rig.part->view().rangeStart, 0.25);
    EXPECT_DOUBLE_EQ(rig.part->view().loopLength, 0.5);
    const char* loadedData = rig.part->getData(qkFourCC("Zqls"), length);
    std::unique_ptr<ZqContent::SampleList> loaded = ZqContent::SampleList::adopt(loadedData, length);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->path, second);
    ZqContent::SampleToRelocate gone { second.c_str(), nullptr };
    ASSERT_TRUE(rig.part->setData(qkFourCC("Zqsd"), &gone, sizeof gone));
    EXPECT_EQ(rig.part->sample(), nullptr);
    EXPECT_FALSE(rig.part->setData(qkFourCC("Zqsd"), &gone, sizeof gone));
}

// Id 47 hands out the loaded sample's waveform overview (made on the first
// ask, the same record after); the idle side fetches the groove of the
// part's parent ('grve', a piano roll holding it here) on its first pass
// and every tenth after, and gives each frame its offset at GrooveDepth.
TEST(Stretcher, TheOverviewAndTheParentsGroove)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qkStreamInfo rollStream;
    MonoPianoRoll roll(nullptr, &rollStream);
    // "Laid Back" at full depth: the roll's groove table is not zero.
    const qkParameterInfo* mode = roll.getParameterInfo(MonoPianoRoll::kGrooveMode);
    ASSERT_NE(mode, nullptr);
    roll.setParameter(MonoPianoRoll::kGrooveMode, mode->type->int2value(5));
    roll.setParameter(MonoPianoRoll::kGrooveDepth, 1.0f);
    StretchRig rig(120.0, &roll);
    long length = 0;
    EXPECT_EQ(rig.part->getData(ST::kOverview, length), nullptr); // no sample
    EXPECT_EQ(length, 0);
    ASSERT_TRUE(rig.load(writeLoop(dir, 4)));
    const char* overview = rig.part->getData(ST::kOverview, length);
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(reinterpret_cast<const WaveformOverview*>(overview), rig.part->sample()->waveformOverview());
    EXPECT_GT(rig.part->sample()->waveformOverview()->pointCount(), 0);
    EXPECT_EQ(rig.part->getData(ST::kOverview, length), overview);

    EXPECT_FALSE(rig.part->groove().hasGroove());
    rig.part->idle();
    ASSERT_TRUE(rig.part->groove().hasGroove());
    long size = 0;
    const char* table = roll.getData(ST::kGrooveRequest, size);
    ASSERT_EQ(size, 64);
    float offsets[16];
    std::memcpy(offsets, table, sizeof offsets);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(rig.part->groove().at(0.25 * k), offsets[k], 1e-6) << k;
    // At GrooveDepth 1 a frame's offset is the groove's at its beat, in frames.
    rig.part->setParameter(ST::kGrooveDepth, 1.0f);
    const double framesPerBeat = rig.stream.getFramesPerBeat();
    EXPECT_NEAR(rig.part->grooveOffsetFrames(static_cast<long>(framesPerBeat / 4.0)), offsets[1] * framesPerBeat, 0.1);
    // A new groove arrives after ten more passes, not before.
    roll.setParameter(MonoPianoRoll::kGrooveDepth, 0.0f);
    (void)roll.getData(ST::kGrooveRequest, size); // recomputed at depth 0
    for (int pass = 1; pass < ST::kGrooveIdles; ++pass) {
        rig.part->idle();
        ASSERT_NEAR(rig.part->groove().at(0.25), offsets[1], 1e-6) << pass;
    }
    rig.part->idle();
    EXPECT_EQ(rig.part->groove().at(0.25), 0.0);
}
