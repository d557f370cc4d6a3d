// The per-track analysis: preferences, key names, the key detector and one
// track's results.
#include "analysis/analysistestsupport.h"
#include "analysis/waveformchunkreader.h"

#include "trackdata/analysis/analysis.h"
#include "trackdata/analysis/chromakeydetector.h"

#include "ulvo/key.h"

#include <QMetaType>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace
{

constexpr int kRate = 44100;

class Progress : public StatusCallbackInterface
{
public:
    bool onProgress(float increment) override
    {
        total += increment;
        return true;
    }
    float total = 0.0f;
};

boost::shared_array<float> copyOf(const float* samples, std::size_t count)
{
    boost::shared_array<float> block(new float[count == 0 ? 1 : count]);
    std::copy(samples, samples + count, block.get());
    return block;
}

// The key the detector names for chords played one after another, each
// for two seconds (an empty string when it names none).
std::string keyOf(const std::vector<std::vector<int>>& chords)
{
    std::vector<float> signal;
    for (const std::vector<int>& notes : chords) {
        const std::vector<float> chord = analysistest::chord(notes, 2.0, kRate);
        signal.insert(signal.end(), chord.begin(), chord.end());
    }
    std::unique_ptr<KeyDetectionKit> kit;
    if (createKeyDetectionKit(kit, kRate, 1, 0.0, false) != 0)
        return "no detector";
    const float* channels[1] = { signal.data() };
    kit->process(channels, signal.size());
    char text[64];
    if (kit->getKey(text, sizeof text) != 0)
        return "no answer";
    return text;
}

// Feeds the whole signal in blocks of `blockSize` and returns the chunks.
struct Fed {
    QByteArray grid;
    QByteArray highResolution;
    QByteArray overview;
};

Fed feed(Analysis& analysis, const std::vector<float>& signal, std::size_t blockSize)
{
    Progress progress;
    Fed fed;
    for (std::size_t start = 0; start < signal.size(); start += blockSize) {
        const std::size_t count = std::min(blockSize, signal.size() - start);
        analysis.process(copyOf(signal.data() + start, count), start, count, start + count == signal.size(), progress);
        fed.grid = analysis.beatAnalysisDataChunk();
        fed.highResolution += analysis.highResolutionWaveChunk();
        fed.overview += analysis.overviewWaveChunk();
    }
    return fed;
}

TEST(AnalysisPreferences, IsAPlainTwelveByteValue)
{
    const AnalysisPreferences defaults;
    EXPECT_EQ(defaults.minimumTempo, 58);
    EXPECT_EQ(defaults.maximumTempo, 195);
    EXPECT_TRUE(defaults.keyDetection && defaults.importKeysFromSongs && defaults.skipFreeSpaceCheckForWaveforms);
    EXPECT_EQ(defaults.toBytes(), QByteArray::fromHex("3a000000c3000000010101 00").replace(' ', ""));
    EXPECT_EQ(AnalysisPreferences::fromBytes(defaults.toBytes()), defaults);
    AnalysisPreferences changed;
    changed.minimumTempo = 78;
    changed.maximumTempo = 155;
    changed.importKeysFromSongs = false;
    EXPECT_EQ(AnalysisPreferences::fromBytes(changed.toBytes()), changed);
    EXPECT_FALSE(AnalysisPreferences::fromBytes(QByteArray(11, '\0')));
    EXPECT_FALSE(AnalysisPreferences::fromBytes(QByteArray::fromHex("3a000000c3000000010201 00").replace(' ', "")))
        << "a flag byte of 2";
    AnalysisPreferences::registerMetaType();
    EXPECT_NE(QMetaType::type("AnalysisPreferences"), QMetaType::UnknownType);
}

TEST(Analysis, FormatsKeyTexts)
{
    const struct {
        const char* text;
        const char* name;
    } cases[] = { { "c#:min", "C#m" }, { "gb maj", "F#" }, { "a#:MIN", "Bbm" }, { "e min", "Em" }, { "", "" },
        { "C:MAJ", "C" }, { "db:maj", "DB" }, { "D#:MAJ", "Eb" }, { "ab:min", "G#m" }, { "G#:MAJ", "Ab" } };
    for (const auto& c : cases)
        EXPECT_EQ(Analysis::formatKey(c.text), QString(c.name)) << c.text;
    EXPECT_EQ(Key::getIndex(Analysis::formatKey("db:maj"), Key::Alphabetical), Key::getIndex("Db", Key::Alphabetical));
}

TEST(ChromaKeyDetector, NamesTriadsAndRefusesWhatItCannotServe)
{
    const struct {
        std::vector<int> notes;
        const char* key;
    } cases[] = { { { 48, 60, 64, 67 }, "C:MAJ" }, { { 45, 57, 60, 64 }, "A:MIN" }, { { 54, 61, 66, 70 }, "F#:MAJ" } };
    for (const auto& c : cases) {
        std::unique_ptr<KeyDetectionKit> kit;
        ASSERT_EQ(createKeyDetectionKit(kit, kRate, 1, 0.0, false), 0);
        const std::vector<float> signal = analysistest::chord(c.notes, 3.0, kRate);
        const float* channels[1] = { signal.data() };
        kit->process(channels, signal.size());
        char text[64];
        ASSERT_EQ(kit->getKey(text, sizeof text), 0);
        EXPECT_STREQ(text, c.key);
    }
    std::unique_ptr<KeyDetectionKit> kit;
    EXPECT_NE(createKeyDetectionKit(kit, kRate, 2, 0.0, false), 0);
    EXPECT_NE(createKeyDetectionKit(kit, 500, 1, 0.0, false), 0);
    EXPECT_FALSE(kit);
    ASSERT_EQ(createKeyDetectionKit(kit, kRate, 1, 0.0, false), 0);
    const std::vector<float> silence(kRate, 0.0f);
    const float* channels[1] = { silence.data() };
    kit->process(channels, silence.size());
    char text[8] = "x";
    EXPECT_EQ(kit->getKey(text, sizeof text), 0);
    EXPECT_STREQ(text, "") << "no tonal content, no key";
}

TEST(ChromaKeyDetector, TellsTheTonicOfMusicThatDoesNotCloseOnIt)
{
    // A progression in C major that stops on the subdominant, and one in A
    // minor that stops on its dominant: the last chord is not the tonic.
    const struct {
        std::vector<std::vector<int>> chords;
        const char* key;
    } endings[] = {
        { { { 48, 60, 64, 67 }, { 53, 60, 65, 69 }, { 55, 59, 62, 67 }, { 48, 60, 64, 67 }, { 45, 57, 60, 64 },
              { 55, 59, 62, 67 }, { 53, 60, 65, 69 } },
            "C:MAJ" },
        { { { 45, 57, 60, 64 }, { 50, 57, 62, 65 }, { 52, 56, 59, 64 }, { 45, 57, 60, 64 }, { 53, 57, 60, 65 },
              { 52, 56, 59, 64 } },
            "A:MIN" },
    };
    for (const auto& e : endings)
        EXPECT_EQ(keyOf(e.chords), e.key);
}

TEST(ChromaKeyDetector, TellsANaturalMinorKeyFromItsRelativeMajor)
{
    // Minor progressions of popular music, with the subtonic chord (bVII) and
    // no leading tone, looped and stopped on the subtonic: i i VI VII in
    // A minor, i VI i VII in E minor.
    const std::vector<int> am = { 45, 57, 60, 64 }, f = { 41, 57, 60, 65 }, c = { 48, 55, 60, 64 },
                           g = { 43, 55, 59, 62 };
    const std::vector<int> em = { 40, 52, 55, 59 }, d = { 50, 54, 57, 62 };
    const struct {
        std::vector<std::vector<int>> chords;
        const char* key;
    } loops[] = { { { am, am, f, g, am, am, f, g }, "A:MIN" }, { { em, c, em, d, em, c, em, d }, "E:MIN" } };
    for (const auto& loop : loops)
        EXPECT_EQ(keyOf(loop.chords), loop.key);
}

TEST(ChromaKeyDetector, TrustsTheEndThatSoundsLikeTheTonalCentre)
{
    // Loops whose two ends are different chords, one of them the tonic: loops
    // opened on the tonic and stopped on another chord (a half cadence on
    // the dominant, a stop on the subdominant, a minor loop stopped on its
    // minor dominant or its subdominant), loops opened off the tonic and
    // closed on it (IV V I vi ending on I, vi IV V I, VI VII i i, iv v i i),
    // loops whose ends are a minor tonic and its relative major, and minor
    // loops stopped on the subtonic (bVII), whose major key the whole track
    // fits about as well as the minor one.
    const std::vector<int> c = { 48, 60, 64, 67 }, f = { 41, 57, 60, 65 }, g = { 43, 55, 59, 62 },
                           am = { 45, 57, 60, 64 }, dm = { 50, 57, 62, 65 }, em = { 40, 52, 55, 59 };
    const std::vector<int> bb = { 46, 58, 62, 65 }, eb = { 51, 58, 63, 67 }, gm = { 43, 58, 62, 67 },
                           d = { 50, 54, 57, 62 };
    const struct {
        std::vector<std::vector<int>> chords;
        const char* key;
    } loops[] = {
        { { bb, eb, gm, f, bb, eb, gm, f, bb, eb, gm, f, f }, "A#:MAJ" },
        { { c, am, f, g, c, am, f, g, c, am, f, g, g }, "C:MAJ" },
        { { c, f, am, g, c, f, am, g, c, f, am, f }, "C:MAJ" },
        { { am, f, g, em, am, f, g, em, am, f, g, em, em }, "A:MIN" },
        { { am, f, g, am, am, f, g, am, am, f, g, dm, dm }, "A:MIN" },
        { { f, g, c, am, f, g, c, am, f, g, c, c }, "C:MAJ" },
        { { am, f, g, c, am, f, g, c, am, f, g, c, c }, "C:MAJ" },
        { { f, g, am, am, f, g, am, am, f, g, am, am }, "A:MIN" },
        { { dm, em, am, am, dm, em, am, am, dm, em, am, am }, "A:MIN" },
        { { em, c, g, d, em, c, g, d, em, c, g, d, d }, "E:MIN" },
        { { c, f, g, am, c, f, g, am, c, f, g, am, am }, "C:MAJ" },
        { { am, dm, f, c, am, dm, f, c, am, dm, f, c, c }, "A:MIN" },
        { { em, c, g, d, em, c, g, d, em, c, g, d, d, d }, "E:MIN" },
        { { am, g, f, g, am, g, f, g, am, g, f, g, g }, "A:MIN" },
        { { em, d, c, d, em, d, c, d, em, d, c, d, d }, "E:MIN" },
        { { dm, bb, f, c, dm, bb, f, c, dm, bb, f, c, c }, "D:MIN" },
    };
    for (const auto& loop : loops)
        EXPECT_EQ(keyOf(loop.chords), loop.key) << loop.chords.size() << " chords, " << loop.key;
}

TEST(ChromaKeyDetector, KeepsTheScaleOfTheWholeTrackWhenNeitherEndIsTheTonic)
{
    // Loops opened on the subdominant and stopped on the dominant or on the
    // subdominant and the dominant: the ends name keys whose scale the
    // track does not fit (F major and G major want B flat and F sharp, which
    // a loop in C never plays). The key is one of the track's scale, the
    // tonic or its relative; chords alone do not tell those two apart.
    const std::vector<int> c = { 48, 60, 64, 67 }, f = { 41, 57, 60, 65 }, g = { 43, 55, 59, 62 },
                           am = { 45, 57, 60, 64 }, dm = { 50, 57, 62, 65 }, bb = { 46, 58, 62, 65 };
    const struct {
        std::vector<std::vector<int>> chords;
        std::string tonic;
        std::string relative;
    } loops[] = {
        { { f, c, g, am, f, c, g, am, f, c, g, g }, "C:MAJ", "A:MIN" },
        { { bb, f, c, dm, bb, f, c, dm, bb, f, c, c }, "F:MAJ", "D:MIN" },
        { { f, c, g, am, f, c, g, am, f, c, g, am, f, g }, "C:MAJ", "A:MIN" },
    };
    for (const auto& loop : loops) {
        const std::string key = keyOf(loop.chords);
        EXPECT_TRUE(key == loop.tonic || key == loop.relative)
            << key << " for a loop of " << loop.chords.size() << " chords in " << loop.tonic;
    }
}

TEST(ChromaKeyDetector, TellsHowFarTheEndChordsSoundAlike)
{
    const auto chroma = [](std::initializer_list<int> classes) {
        std::array<double, 12> c {};
        c.fill(1.0);
        for (const int pc : classes)
            c[static_cast<std::size_t>(pc)] = 10.0;
        return c;
    };
    const std::array<double, 12> cMajor = chroma({ 0, 4, 7 });
    EXPECT_NEAR(ChromaKeyDetector::endAgreement(cMajor, cMajor), 1.0, 1e-12) << "the same chord";
    const double relative = ChromaKeyDetector::endAgreement(cMajor, chroma({ 9, 0, 4 }));
    EXPECT_GT(relative, 0.3) << "two shared notes";
    EXPECT_LT(relative, 1.0);
    EXPECT_EQ(ChromaKeyDetector::endAgreement(chroma({ 9, 0, 4 }), cMajor), relative) << "either way round";
    EXPECT_EQ(ChromaKeyDetector::endAgreement(cMajor, chroma({ 6, 10, 1 })), 0.0) << "no shared note";
    EXPECT_EQ(ChromaKeyDetector::endAgreement(cMajor, std::array<double, 12> {}), 0.0) << "nothing sounding";
    EXPECT_EQ(ChromaKeyDetector::endAgreement(chroma({}), cMajor), 0.0) << "a flat opening";
    EXPECT_EQ(ChromaKeyDetector::endAgreement(cMajor, chroma({})), 0.0) << "a flat close";
}

TEST(Analysis, HoldsTheDefaultsUntilTheLastBlock)
{
    const std::vector<float> signal = analysistest::drums(120.0, 6.0, kRate);
    Analysis analysis(kRate, static_cast<int>(signal.size()), AnalysisPreferences(), 200);
    EXPECT_EQ(analysis.detectionWinLen(), 70u);
    EXPECT_FLOAT_EQ(analysis.getEstimatedBpm(), 120.0f);
    EXPECT_TRUE(analysis.getEstimatedKey().isEmpty());
    const BeatGrid defaults(analysis.beatAnalysisDataChunk());
    EXPECT_TRUE(defaults.isValid());
    EXPECT_DOUBLE_EQ(defaults.getMeanTempoInBpm(), 120.0);
    Progress progress;
    analysis.process(copyOf(signal.data(), 16384), 0, 16384, false, progress);
    EXPECT_FLOAT_EQ(analysis.getEstimatedBpm(), 120.0f);
    EXPECT_EQ(progress.total, 0.0f);
}

TEST(Analysis, OneBlockTrackRunsEveryStep)
{
    const std::vector<float> signal = analysistest::drums(120.0, 0.3, kRate);
    Analysis analysis(kRate, static_cast<int>(signal.size()), AnalysisPreferences(), 50);
    Progress progress;
    analysis.process(copyOf(signal.data(), signal.size()), 0, signal.size(), true, progress);
    EXPECT_TRUE(std::isfinite(analysis.getEstimatedBpm()));
    EXPECT_GT(analysis.getMaxRms(), LoudnessAnalyzer::kMaxRmsMinimumValue);
    EXPECT_FALSE(analysis.highResolutionWaveChunk().isEmpty());
    EXPECT_FALSE(analysis.overviewWaveChunk().isEmpty());
    EXPECT_TRUE(BeatGrid(analysis.beatAnalysisDataChunk()).isValid());
}

TEST(Analysis, NormalizesWindowValuesForTheWaveform)
{
    float values[9] = { 0.6f, 1.2f, 0, 0, 0, 0, 0, 0, 0 };
    Analysis::normalizeRms(values);
    EXPECT_FLOAT_EQ(values[0], 0.1f);
    EXPECT_FLOAT_EQ(values[1], 0.2f);
}

TEST(Analysis, FindsTempoDownbeatAndKeyOfATrack)
{
    // Drums at 128 BPM over a sustained A minor chord.
    std::vector<float> signal = analysistest::drums(128.0, 20.0, kRate, false, 0.25);
    const std::vector<float> harmony = analysistest::chord({ 45, 57, 60, 64 }, 20.0, kRate);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.7f * signal[i] + 0.5f * harmony[i];
    Analysis analysis(kRate, static_cast<int>(signal.size()), AnalysisPreferences(), 400);
    const Fed fed = feed(analysis, signal, 16384);
    EXPECT_FLOAT_EQ(analysis.getEstimatedBpm(), 128.0f);
    EXPECT_EQ(analysis.getEstimatedKey(), QString("Am"));
    const BeatGrid grid(fed.grid);
    EXPECT_DOUBLE_EQ(grid.getMeanTempoInBpm(), 128.0);
    const double beat = 60.0 / 128.0 * kRate;
    const double phase = std::fmod(grid.getFirstDownbeatPosition() - 0.25 * kRate + 100 * beat, beat);
    EXPECT_LT(std::min(phase, beat - phase), 0.02 * kRate) << "a beat line within 20 ms of the kicks";
}

TEST(Analysis, NonFiniteSamplesCountAsSilence)
{
    std::vector<float> signal = analysistest::drums(125.0, 8.0, kRate);
    for (std::size_t i = 1000; i < signal.size(); i += 500)
        signal[i] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 40000; i < 41000; ++i)
        signal[i] = std::numeric_limits<float>::infinity();
    Analysis analysis(kRate, static_cast<int>(signal.size()), AnalysisPreferences(), 100);
    const Fed fed = feed(analysis, signal, 16384);
    EXPECT_TRUE(std::isfinite(analysis.getEstimatedBpm()));
    EXPECT_TRUE(std::isfinite(analysis.getMaxRms()));
    const BeatGrid grid(fed.grid);
    EXPECT_TRUE(grid.isValid());
    EXPECT_TRUE(std::isfinite(grid.getFirstDownbeatPosition()));
}

TEST(Analysis, KeyDetectionOffLeavesTheKeyEmpty)
{
    AnalysisPreferences preferences;
    preferences.keyDetection = false;
    const std::vector<float> signal = analysistest::chord({ 48, 60, 64, 67 }, 2.0, kRate);
    Analysis analysis(kRate, static_cast<int>(signal.size()), preferences, 10);
    EXPECT_FALSE(analysis.keyDetectionOn());
    feed(analysis, signal, 16384);
    EXPECT_TRUE(analysis.getEstimatedKey().isEmpty());
}

TEST(Analysis, ASilentTrackHasFiniteResultsAndNoKey)
{
    const std::vector<float> signal(5 * kRate, 0.0f);
    Analysis analysis(kRate, static_cast<int>(signal.size()), AnalysisPreferences(), 10);
    feed(analysis, signal, 16384);
    EXPECT_FLOAT_EQ(analysis.getEstimatedBpm(), 0.0f) << "no beat, no tempo";
    EXPECT_FALSE(BeatGrid(analysis.beatAnalysisDataChunk()).isValid()) << "the grid says none";
    EXPECT_TRUE(analysis.getEstimatedKey().isEmpty());
}

TEST(Analysis, CopiesOfOneRecordingAtOtherRatesGiveTheSameTempoAndDownbeat)
{
    using analysistest::Drum;
    struct Case {
        const char* name;
        double bpm;
        std::vector<analysistest::DrumPart> parts;
    };
    const std::vector<Case> cases = {
        { "four on the floor off a whole tempo", 123.37,
            { { Drum::Kick, { 0, 4, 8, 12 }, 1.0f }, { Drum::Hat, { 2, 6, 10, 14 }, 0.4f } } },
        { "two-step drum & bass", 174.0,
            { { Drum::Kick, { 0, 10 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.8f },
                { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.3f } } },
        { "syncopated electro", 80.14,
            { { Drum::Kick, { 0, 3, 6, 10 }, 1.0f }, { Drum::Snare, { 4, 12 }, 0.9f },
                { Drum::Hat, { 2, 6, 10, 14 }, 0.35f } } },
    };
    // Near ties between octaves must not fall apart by the rate: the
    // syncopated electro bar read 160 at every rate but 44.1 kHz.
    struct Result {
        float bpm;
        double downbeatSeconds;
    };
    const auto analyse = [](const Case& c, int rate) {
        const std::vector<float> signal = analysistest::pattern(c.bpm, 30.0, rate, c.parts, 16, 0.25);
        Analysis analysis(rate, static_cast<int>(signal.size()), AnalysisPreferences(), 100);
        const Fed fed = feed(analysis, signal, 16384);
        return Result { analysis.getEstimatedBpm(), BeatGrid(fed.grid).getFirstDownbeatPosition() / rate };
    };
    for (const Case& c : cases) {
        const Result original = analyse(c, kRate);
        for (const int rate : { 48000, 96000, 22050 }) {
            const Result copy = analyse(c, rate);
            EXPECT_NEAR(copy.bpm, original.bpm, 0.005f) << c.name << " at " << rate << " Hz";
            EXPECT_NEAR(copy.downbeatSeconds, original.downbeatSeconds, 0.002) << c.name << " at " << rate << " Hz";
        }
    }
}

TEST(BeatRateConverter, ConvertsABlockOfAnyLengthWhole)
{
    // 100 000 samples at 48 kHz in one call: all of them reach 44.1 kHz.
    BeatRateConverter converter(48000, 44100);
    ASSERT_TRUE(converter.valid());
    const std::vector<float> signal = analysistest::drums(120.0, 100000.0 / 48000.0, 48000);
    std::size_t made = converter.convert(signal.data(), signal.size()).size();
    made += converter.flush().size();
    EXPECT_NEAR(static_cast<double>(made), signal.size() * 44100.0 / 48000.0, 2.0);
    EXPECT_FALSE(BeatRateConverter(0, 44100).valid()) << "no rate to convert from";
}

TEST(Analysis, TheWaveformOfATrackAtAnotherRateKeepsTheTracksOwnWindows)
{
    constexpr int kRate48 = 48000;
    const std::vector<float> signal = analysistest::drums(120.0, 6.0, kRate48);
    Analysis analysis(kRate48, static_cast<int>(signal.size()), AnalysisPreferences(), 100);
    EXPECT_EQ(analysis.detectionWinLen(), 76u) << "1/630 s of the track's samples";
    const Fed fed = feed(analysis, signal, 16384);
    const ParsedChunk first = parseChunk(fed.highResolution, 1);
    EXPECT_DOUBLE_EQ(first.samplesPerPoint, Analysis::kWindowsPerWaveformPoint * 76.0);
    const std::size_t samplesPerPoint = Analysis::kWindowsPerWaveformPoint * 76;
    EXPECT_EQ(first.total, static_cast<qint64>((signal.size() + samplesPerPoint - 1) / samplesPerPoint));
}

} // namespace
