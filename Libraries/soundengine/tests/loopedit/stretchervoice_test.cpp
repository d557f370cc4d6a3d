// The stretcher's voice: grains placed by mode keep time and pitch apart,
// the modes a file's analyses cannot carry play as Cyclic, short loops
// widen, Key Pan Alt alternates sides, a pitch-synchronous voice fades out
// at the end of a one-shot, Polyphonic fits grains to transients only when
// asked, no mode allocates, locks or logs while it plays, and a host thread
// may move the parameters while every mode plays.
#include "loopeditrig.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace loopedit;
using ST = Stretcher;

namespace
{

// Loads a 220 Hz loop and builds both analyses, as the idle thread does.
void loadAnalysed(StretchRig& rig, const QTemporaryDir& dir, int beats = 8)
{
    ASSERT_TRUE(rig.load(writeToneLoop(dir, beats)));
    rig.part->idle();
    ASSERT_NE(rig.part->pitchAnalysis(), nullptr);
    ASSERT_NE(rig.part->beatAnalysis(), nullptr);
}

} // namespace

TEST(StretcherVoice, EachModeKeepsPitchAndTimeApart)
{
    const struct {
        int mode;
        double hz; // note 72 on a 220 Hz file rooted at 60
        const char* name;
    } modes[] = {
        { ST::kPolyphonic, 440.0, "Polyphonic" },
        { ST::kMonophonic, 440.0, "Monophonic" },
        { ST::kVocoder, 523.25, "Vocoder (grains at middle C × pitch)" },
        { ST::kCyclic, 440.0, "Cyclic" },
        { ST::kVarispeed, 330.0, "Varispeed (× the speed too)" },
    };
    QTemporaryDir dir;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        StretchRig rig(90.0); // the loop is 120 BPM: speed 0.75
        rig.setMode(m.mode);
        loadAnalysed(rig, dir);
        ASSERT_EQ(rig.note(72), 1);
        ST::Voice* v = rig.newest();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->mode, m.mode) << "the file carries every mode";
        std::vector<float> left;
        rig.render(kRate, &left);
        const double wanted = goertzel(left, 8820, 44100, m.hz);
        EXPECT_GT(wanted, 0.003);
        EXPECT_GT(wanted, 3.0 * goertzel(left, 8820, 44100, 220.0)) << "the note's pitch, not the file's";
        if (m.mode != ST::kVarispeed) {
            EXPECT_NEAR(v->position, 0.75 * kRate, 0.01 * kRate) << "time at the part's speed";
        } else {
            EXPECT_NEAR(v->playbackPosition(), 1.5 * kRate, 0.01 * kRate) << "speed × pitch together";
        }
    }
}

TEST(StretcherVoice, ModesTheFileCannotCarryPlayAsCyclic)
{
    QTemporaryDir dir;
    const std::string path = writeToneLoop(dir, 4);
    for (int mode : { ST::kPolyphonic, ST::kMonophonic, ST::kVocoder }) {
        StretchRig rig;
        rig.setMode(ST::kCyclic); // loading makes the beat analysis only
        ASSERT_TRUE(rig.load(path));
        ASSERT_EQ(rig.part->pitchAnalysis(), nullptr);
        rig.setMode(mode);
        ASSERT_EQ(rig.note(60), 1);
        ASSERT_NE(rig.newest(), nullptr);
        EXPECT_EQ(rig.newest()->mode, ST::kCyclic) << "mode " << mode << " without a pitch analysis";
    }
}

namespace
{

// The tone loop as an AIFF file whose 'basc' chunk says it lasts a quarter
// beat: 7.5 BPM over its 2 s, a tempo no beat analysis takes.
std::string writeQuarterBeatAiff(const QTemporaryDir& dir)
{
    const QString aiff = dir.filePath("quarter.aiff");
    if (QProcess::execute("sox", { QString::fromStdString(writeToneLoop(dir, 4)), aiff }) != 0)
        return {};
    QFile file(aiff);
    if (!file.open(QIODevice::ReadWrite))
        return {};
    QByteArray bytes = file.readAll();
    QByteArray payload(20, '\0');
    payload[7] = 1; // one ...
    payload[15] = 16; // ... sixteenth note
    bytes += QByteArray("basc", 4) + QByteArray("\0\0\0\x14", 4) + payload;
    const auto size = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<char>(size >> (24 - 8 * i));
    file.seek(0);
    file.write(bytes);
    return aiff.toStdString();
}

} // namespace

TEST(StretcherVoice, PolyphonicWithoutABeatAnalysisPlaysAsCyclic)
{
    QTemporaryDir dir;
    const std::string path = writeQuarterBeatAiff(dir);
    ASSERT_FALSE(path.empty()) << "sox made the AIFF file";
    const struct {
        int mode, expected;
    } cases[] = {
        { ST::kPolyphonic, ST::kCyclic }, // needs the transients it lacks
        { ST::kMonophonic, ST::kMonophonic }, // needs only the pitch periods it has
    };
    for (const auto& c : cases) {
        StretchRig rig;
        rig.setMode(c.mode);
        ASSERT_TRUE(rig.load(path));
        rig.part->idle();
        ASSERT_EQ(rig.part->beatAnalysis(), nullptr) << "the file's 7.5 BPM leaves it without one";
        ASSERT_NE(rig.part->pitchAnalysis(), nullptr);
        ASSERT_EQ(rig.note(60), 1);
        ASSERT_NE(rig.newest(), nullptr);
        EXPECT_EQ(rig.newest()->mode, c.expected) << "mode " << c.mode;
        std::vector<float> left;
        rig.render(kRate / 4, &left);
        EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f) << "and it sounds";
    }
}

TEST(StretcherVoice, ShortLoopsWidenAndTooShortEndsPlayOnce)
{
    QTemporaryDir dir;
    StretchRig rig;
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 4)));
    rig.part->setParameter(ST::kLoopMode, 1.0f);
    ASSERT_EQ(rig.part->playMode(), 1);
    const double frames = 4.0 * kRate / 2.0;
    const struct {
        double rangeEnd, loopLength;
        int expectedLoop, expectedEnd;
    } cases[] = {
        { 1.0, 10.0 / frames, 44, static_cast<int>(frames) }, // widened to 44
        { 1.0, 0.25, static_cast<int>(frames / 4.0), static_cast<int>(frames) },
        { 44.0 / frames, 1.0, 0, 44 }, // an end at frame 44: no loop
    };
    for (const auto& c : cases) {
        const double view[6] = { 1.0, 0.0, c.rangeEnd, c.loopLength, 1.0, 0.0 };
        ASSERT_TRUE(rig.part->setData(ST::kViewData, view, sizeof view));
        ASSERT_EQ(rig.note(60), 1);
        ST::Voice* v = rig.newest();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->loopLength, c.expectedLoop) << c.loopLength;
        EXPECT_EQ(v->endFrame, c.expectedEnd) << c.rangeEnd;
        rig.render(kBlock * 4);
        rig.allOff();
    }

    // A playing loop follows a new loop length.
    const double quarter[6] = { 1.0, 0.0, 1.0, 0.25, 1.0, 0.0 };
    ASSERT_TRUE(rig.part->setData(ST::kViewData, quarter, sizeof quarter));
    rig.note(60);
    rig.render(kBlock * 20);
    const double half[6] = { 1.0, 0.0, 1.0, 0.5, 1.0, 0.0 };
    ASSERT_TRUE(rig.part->setData(ST::kViewData, half, sizeof half));
    rig.render(kBlock);
    ASSERT_NE(rig.newest(), nullptr);
    EXPECT_EQ(rig.newest()->loopLength, static_cast<int>(frames / 2.0 + 0.1));
    // And keeps playing around it for longer than the file.
    rig.render(3L * kRate);
    ASSERT_NE(rig.newest(), nullptr);
    EXPECT_LT(rig.newest()->position, frames);
}

TEST(StretcherVoice, KeyPanAltAlternatesSidesNoteToNote)
{
    QTemporaryDir dir;
    StretchRig rig;
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 4)));
    rig.part->setParameter(ST::kKeyPan, 11.0f / 12.0f); // Alt
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(rig.note(60), 1);
        ASSERT_NE(rig.newest(), nullptr);
        EXPECT_FLOAT_EQ(rig.newest()->keyPan, n % 2 == 0 ? -0.5f : 0.5f) << n;
        std::vector<float> left, right;
        rig.render(kBlock * 20, &left, &right);
        double l = 0.0, r = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            l += std::fabs(left[i]);
            r += std::fabs(right[i]);
        }
        ASSERT_GT(l + r, 1.0);
        if (n % 2 == 0)
            EXPECT_LT(r, 0.01 * l) << "note " << n << " on the left";
        else
            EXPECT_LT(l, 0.01 * r) << "note " << n << " on the right";
        rig.allOff();
    }
}

TEST(StretcherVoice, PitchSynchronousVoicesFadeOutAtTheEndOfAOneShot)
{
    QTemporaryDir dir;
    for (int mode : { ST::kMonophonic, ST::kVocoder }) {
        SCOPED_TRACE(mode);
        StretchRig rig;
        rig.setMode(mode);
        loadAnalysed(rig, dir, 2);
        ASSERT_EQ(rig.part->playMode(), 0);
        const MultiPointCurve::Record full[1] = { { 1, 1.0f } };
        ASSERT_TRUE(rig.part->setData(ST::kLevelCurve, full, sizeof full));
        ASSERT_EQ(rig.note(60), 1);
        std::vector<float> out;
        for (int block = 0; block < 400 && rig.part->numVoices() > 0; ++block)
            rig.render(kBlock, &out);
        ASSERT_EQ(rig.part->numVoices(), 0) << "the voice ends after its filter decays";
        ASSERT_GT(out.size(), static_cast<std::size_t>(kRate));
        // The file ends at frame 44100 and its last click at 22050 + 2000: from frame 30000 on, the
        // second difference shows only a step (a cut of this tone leaves 0.014 to 0.2 there); the
        // 1 ms linear fade's own kink stays near 0.005 and the 220 Hz tone far below.
        float step = 0.0f;
        for (std::size_t i = 30000; i < out.size(); ++i)
            step = std::max(step, std::fabs(out[i] - 2.0f * out[i - 1] + out[i - 2]));
        EXPECT_LT(step, 0.008f) << "no step at the end";
        float peak = 0.0f;
        for (float x : out)
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.1f);
    }
}

TEST(StretcherVoice, PolyphonicFitsGrainsToTransientsOnlyWhenKeepingThem)
{
    QTemporaryDir dir;
    for (float keep : { 0.0f, 1.0f }) {
        StretchRig rig(90.0);
        rig.setMode(ST::kPolyphonic);
        rig.part->setParameter(ST::kTransients, keep);
        loadAnalysed(rig, dir);
        ASSERT_EQ(rig.note(60), 1);
        ST::Voice* v = rig.newest();
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->mode, ST::kPolyphonic);
        int fitted = 0;
        for (int block = 0; block < 400; ++block) {
            rig.render(kBlock);
            if (v->holdTransient || v->heldStart > 0.0)
                ++fitted;
        }
        if (keep == 0.0f)
            EXPECT_EQ(fitted, 0) << "grains from the period chain alone";
        else
            EXPECT_GT(fitted, 0) << "a grain ends on a transient";
    }
}

TEST(StretcherVoice, NoModeAllocatesLocksOrLogsAndBadValuesStayFinite)
{
    QTemporaryDir dir;
    const std::string path = writeToneLoop(dir, 4);
    for (int mode = ST::kPolyphonic; mode <= ST::kVarispeed; ++mode) {
        SCOPED_TRACE(mode);
        StretchRig rig;
        rig.setMode(mode);
        ASSERT_TRUE(rig.load(path));
        rig.part->idle();
        rig.note(60);
        rig.render(kBlock);
        rig.allOff();
        std::vector<float> left;
        left.reserve(60 * kBlock + 5000);
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 60; ++block) {
            if (block % 10 == 0)
                rig.note(48 + block / 5);
            if (block % 10 == 5)
                rig.noteOff(48 + block / 5 - 1);
            rig.render(kBlock, &left);
        }
        rig.note(84);
        rig.render(5000, &left, nullptr, 5000); // longer than the voices' scratch buffers
        const auto counts = scope.counts();
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
        for (long p = 0; p < ST::kPublicParameters; ++p)
            rig.part->setParameter(p, std::nanf(""));
        rig.render(kBlock * 4, &left);
        for (float x : left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(StretcherVoice, AHostThreadChangingParametersWhileEveryModePlaysIsSafe)
{
    QTemporaryDir dir;
    StretchRig rig;
    ASSERT_TRUE(rig.load(writeToneLoop(dir, 4)));
    rig.part->idle();
    rig.part->setParameter(ST::kLoopMode, 1.0f);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    bool finite = true;
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        std::vector<float> l(kBlock), r(kBlock);
        float* out[2] = { l.data(), r.data() };
        ulvo::RealtimeScope scope;
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
            if (i % 8 == 0)
                (void)rig.note(48 + i % 24);
            if (i % 8 == 4)
                (void)rig.noteOff(48 + (i - 4) % 24);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            long flags = 0;
            rig.part->render(out, out, kBlock, flags, 0);
            for (std::size_t k = 0; k < l.size(); ++k)
                finite = finite && std::isfinite(l[k]) && std::isfinite(r[k]) && std::fabs(l[k]) < 100.0f;
            blocks.fetch_add(1, std::memory_order_release);
        }
        counts = scope.counts();
    });
    // Every public row, at least 10 000 changes and on until 200 blocks have played beside them;
    // Mode walks through all five modes.
    for (int i = 0; i < 10000 || blocks.load(std::memory_order_acquire) < 200; ++i)
        rig.part->setParameter(i % ST::kPublicParameters, static_cast<float>((i * 37) % 101) / 100.0f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}
