// The vocal synth: phoneme timing and transitions from its queue rules (a
// table), the formant stretch of the coefficient targets, the bounded parse
// and event ring, the generated coefficient rows, and a sung note through
// enginetool part with two sources under it.
#include "modeltestsupport.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/vocalsynth.h"

#include <cstring>
#include <string>

using namespace modeltest;

namespace
{

struct Singer {
    Stream stream;
    VocalSynth part { nullptr, &stream.info };
    Outputs out;

    void renderSeconds(double seconds)
    {
        const auto blocks = static_cast<int>(std::ceil(seconds * 44100.0 / kBlock));
        for (int i = 0; i < blocks; ++i)
            out.render(part);
    }
    std::vector<VocalSynth::Triggered> drain()
    {
        std::vector<VocalSynth::Triggered> seen;
        part.drainTriggered([&](const VocalSynth::Triggered& t) { seen.push_back(t); });
        return seen;
    }
    void setSequence(const std::string& text)
    {
        ASSERT_TRUE(part.setData(VocalSynth::kSequenceId, text.c_str(), static_cast<long>(text.size()) + 1));
    }
    void note(int key, int velocity)
    {
        const unsigned char m[4] = { 0x90, static_cast<unsigned char>(key), static_cast<unsigned char>(velocity), 0 };
        (void)part.midi(m);
    }
};

int frameOf(double ms)
{
    return static_cast<int>(ms * 44100.0 * 0.001);
}

} // namespace

TEST(VocalSynth, PhonemeOnsetsAndTransitionsFollowTheQueueRules)
{
    struct Expected {
        const char* name;
        int frame; // after the note-on
        int transition;
    };
    const struct {
        float stopLength;
        std::vector<Expected> expected;
    } cases[] = {
        // "ta" after a vowel: STOP after the delay, "t" 50 ms later, "t" again after its 63 ms, then the vowel.
        { 0.0f,
            { { "a", 0, 0 }, { "STOP", frameOf(100), 120 }, { "t", frameOf(100) + frameOf(50), 20 },
                { "t", frameOf(100) + frameOf(50) + frameOf(63), 0 },
                { "a", frameOf(100) + frameOf(50) + frameOf(63), 10 } } },
        // Stop Length 0.5: every stopping consonant lasts 100 ms.
        { 0.5f,
            { { "a", 0, 0 }, { "STOP", frameOf(100), 120 }, { "t", frameOf(100) + frameOf(50), 20 },
                { "t", frameOf(100) + frameOf(50) + frameOf(100), 0 },
                { "a", frameOf(100) + frameOf(50) + frameOf(100), 10 } } },
    };
    for (const auto& c : cases) {
        Singer s;
        s.part.setParameter(VocalSynth::kStopLength, c.stopLength);
        s.renderSeconds(0.1); // past the reset's stops
        const std::vector<VocalSynth::Triggered> atReset = s.drain();
        ASSERT_EQ(atReset.size(), 2u);
        EXPECT_EQ(atReset[1].frame - atReset[0].frame, frameOf(50));
        s.setSequence("a 10 100 t 20 0 a 10");
        const std::int64_t start = static_cast<std::int64_t>(std::ceil(0.1 * 44100.0 / kBlock)) * kBlock;
        s.note(60, 100);
        s.renderSeconds(0.5);
        const std::vector<VocalSynth::Triggered> seen = s.drain();
        ASSERT_EQ(seen.size(), c.expected.size()) << c.stopLength;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_STREQ(VocalSynth::phoneme()[static_cast<std::size_t>(seen[i].phoneme)].name, c.expected[i].name);
            EXPECT_NEAR(static_cast<double>(seen[i].frame - start), c.expected[i].frame, 44.1) << i; // ±1 ms
            EXPECT_EQ(seen[i].transitionMs, c.expected[i].transition) << i;
        }
    }
}

TEST(VocalSynth, PhonemeNotesTakeTheirTransitionFromTheVelocity)
{
    Singer s;
    s.renderSeconds(0.1);
    (void)s.drain();
    // Right after the reset's STOP the transition becomes 0.
    s.note(86, 127);
    s.out.render(s.part);
    std::vector<VocalSynth::Triggered> seen = s.drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].phoneme, 7);
    EXPECT_EQ(seen[0].transitionMs, 0);
    const struct {
        int velocity, transition;
    } rows[] = { { 127, 6 }, { 1, 290 } };
    for (const auto& r : rows) {
        s.note(86, r.velocity);
        s.out.render(s.part);
        seen = s.drain();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].transitionMs, r.transition) << r.velocity;
    }
    // Notes above 121 name no phoneme.
    s.note(122, 100);
    s.out.render(s.part);
    EXPECT_TRUE(s.drain().empty());
}

TEST(VocalSynth, FormantStretchesTheCoefficientTargets)
{
    Singer s;
    EXPECT_FLOAT_EQ(s.part.formantStretch(), 1.0f);
    EXPECT_EQ(s.part.latticeRows(), 3);
    s.renderSeconds(0.1); // past the reset's stops
    s.note(86, 127);
    s.out.render(s.part);
    const auto& a = VocalSynth::phoneme()[7].k;
    for (int i = 0; i < VocalSynth::kOrder; ++i)
        EXPECT_FLOAT_EQ(s.part.targetCoefficients()[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(i)]);
    EXPECT_FLOAT_EQ(s.part.targetGain(), 0.6387f);
    s.part.setParameter(VocalSynth::kFormant, 1.0f);
    EXPECT_FLOAT_EQ(s.part.formantStretch(), 1.33f);
    s.note(86, 127);
    s.out.render(s.part);
    for (int i = 0; i < VocalSynth::kOrder; ++i) {
        const float x = static_cast<float>(i) * 1.33f;
        const int j = static_cast<int>(x);
        const float expected = j >= 19 ? a[19]
                                       : a[static_cast<std::size_t>(j)]
                + (a[static_cast<std::size_t>(j + 1)] - a[static_cast<std::size_t>(j)]) * (x - static_cast<float>(j));
        EXPECT_FLOAT_EQ(s.part.targetCoefficients()[static_cast<std::size_t>(i)], expected) << i;
        if (i >= 15) {
            EXPECT_FLOAT_EQ(s.part.targetCoefficients()[static_cast<std::size_t>(i)], a[19]);
        }
    }
    // At 48 kHz the rate factor takes the stretch to 0.91875; 96 kHz runs six rows.
    Stream fast(48000.0f);
    VocalSynth at48(nullptr, &fast.info);
    EXPECT_FLOAT_EQ(at48.formantStretch(), 0.91875f);
    Stream faster(96000.0f);
    VocalSynth at96(nullptr, &faster.info);
    EXPECT_EQ(at96.latticeRows(), 6);
}

TEST(VocalSynth, ParsesBoundedSequencesAndDropsEventsOnAFullRing)
{
    Singer s;
    std::string text;
    for (int i = 0; i < 70; ++i)
        text += "a 10 20 ";
    s.setSequence(text);
    EXPECT_EQ(s.part.cutPhonemes(), 7);
    EXPECT_EQ(s.part.sequence()[62].phoneme, 7);
    EXPECT_EQ(s.part.sequence()[63].phoneme, -1);
    long length = 0;
    EXPECT_EQ(std::string(s.part.getData(VocalSynth::kSequenceId, length)), text);
    // Unknown words are stops; a text under two bytes is an empty sequence.
    s.setSequence("xyz 5 0 ee 7");
    EXPECT_EQ(s.part.sequence()[0].phoneme, 0);
    EXPECT_EQ(s.part.sequence()[1].phoneme, 13);
    EXPECT_EQ(s.part.sequence()[1].transitionMs, 7);
    s.setSequence("a");
    EXPECT_EQ(s.part.sequence()[0].phoneme, -1);
    EXPECT_FALSE(s.part.setData(VocalSynth::kSequenceId, nullptr, 3));
    // Phoneme notes without a render in between fill the 64-entry ring.
    for (int i = 0; i < 70; ++i)
        s.note(100, 100);
    EXPECT_EQ(s.part.queuedEvents(), VocalSynth::kQueueEntries - 1);
    EXPECT_GT(s.part.droppedEvents(), 0);
    s.renderSeconds(2.0);
    EXPECT_EQ(s.part.queuedEvents(), 0);
}

TEST(VocalSynth, GeneratedCoefficientRowsAreStable)
{
    for (int p = 0; p < VocalSynth::kPhonemes; ++p) {
        if (!VocalSynth::isVoicedWithSet(p))
            continue;
        for (const float k : VocalSynth::phoneme()[static_cast<std::size_t>(p)].k)
            EXPECT_LT(std::fabs(k), 1.0f) << VocalSynth::phoneme()[static_cast<std::size_t>(p)].name;
    }
    EXPECT_EQ(VocalSynth::onsetOf(20), 2);
    EXPECT_EQ(VocalSynth::onsetOf(31), 14);
    EXPECT_EQ(VocalSynth::onsetOf(29), -1);
}

TEST(VocalSynthTool, SingsThroughItsTwoSources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZqNoteOn record = ZqNoteOn::fromMidi(57, 100);
    const QByteArray bytes(reinterpret_cast<const char*>(record.bytes()), ZqNoteOn::kBytes);
    const QString events = writeFile(dir, "events.txt", recordLine(0.05, bytes).toUtf8());
    const QString wav = dir.filePath("sung.wav");
    const ToolRun run = runPart({ "VocalSynth,SuperAnalog*2", "--seconds", "0.8", "--events", events, "--data",
        "8=text:a 10 200 ee 60", "--out", wav, "--json" });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.json.value("dataAccepted").toArray().at(0).toBool());
    expectCleanRealtime(run.json);
    EXPECT_GT(run.json.value("rms").toArray().at(0).toDouble(), 0.001);
    // The voiced source keeps the sung pitch (A 220 Hz) through the lattice.
    EXPECT_NEAR(pitchOf(wav, 180.0, 260.0, 0.3), 220.0, 220.0 * 0.005);
}
