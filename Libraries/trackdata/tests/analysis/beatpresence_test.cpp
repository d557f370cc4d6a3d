// Tracks whose beat is hard to read or absent, through the runner as the
// library analyses them: a two-step drum & bass bar, silence with dither,
// white and pink noise, a beat under loud noise and a pad alone. A track without a beat has no
// tempo (its grid says none and its tempo is 0), without tonal content no key.
#include "analysis/analysistestsupport.h"

#include "trackdata/analysis/beatdetectionrunner.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/readers/fileformats.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>

namespace
{

constexpr int kRate = 44100;

struct Outcome {
    bool finished = false;
    double bpm = -1.0;
    bool gridValid = false;
    int key = -2;
};

class BeatPresenceTest : public ::testing::Test
{
protected:
    Outcome analyse(const std::vector<float>& signal, const AnalysisPreferences& preferences = AnalysisPreferences())
    {
        const analysistest::RunnerOutput output = m_clips.analyse(signal, kRate, preferences);
        Outcome outcome;
        outcome.finished = output.finished;
        outcome.bpm = output.bpm;
        outcome.gridValid = BeatGrid(output.grid).isValid();
        outcome.key = TrackDataChunk(output.trackData).detectedKey();
        return outcome;
    }

    // The signal analysed in a tempo range, without the key.
    Outcome inRange(const std::vector<float>& signal, int minimum, int maximum)
    {
        AnalysisPreferences preferences;
        preferences.minimumTempo = minimum;
        preferences.maximumTempo = maximum;
        preferences.keyDetection = false;
        return analyse(signal, preferences);
    }

    // The signal reads `bpm` (within 1 %), and its copies 24 and 36 dB down read as it does.
    void expectTempoAtEveryLevel(const std::vector<float>& signal, double bpm, const std::string& what)
    {
        double loud = 0.0;
        for (const int down : { 0, 24, 36 }) {
            const std::string where = what + ", " + std::to_string(down) + " dB down";
            const Outcome o = inRange(down == 0 ? signal : analysistest::sixteenBitCopy(signal, down), 58, 195);
            EXPECT_TRUE(o.gridValid) << where;
            if (down == 0) {
                loud = o.bpm;
                EXPECT_NEAR(o.bpm, bpm, 0.01 * bpm) << where;
            } else {
                EXPECT_NEAR(o.bpm, loud, 0.02) << where;
            }
        }
    }

    analysistest::ClipAnalysis m_clips;
};

// The ranges a user may choose: the tools' default, and ranges of an octave
// whose members of a family differ.
constexpr std::pair<int, int> kRanges[] = { { 58, 195 }, { 100, 200 }, { 78, 155 }, { 110, 220 } };

// A reading of the family of `bpm` (within `octaves` of a member) inside the range.
void expectFamilyInRange(
    const Outcome& o, double bpm, const std::pair<int, int>& range, double octaves, const std::string& where)
{
    EXPECT_TRUE(o.gridValid) << where;
    const double off = std::log2(o.bpm / bpm);
    EXPECT_NEAR(off, std::round(off), octaves) << where << ": " << o.bpm;
    EXPECT_GE(o.bpm, range.first - 0.5) << where;
    EXPECT_LE(o.bpm, range.second + 0.5) << where;
}

void add(std::vector<float>& out, double seconds, const std::vector<float>& hit, float gain)
{
    const auto at = static_cast<std::size_t>(std::lround(seconds * kRate));
    for (std::size_t i = 0; i < hit.size() && at + i < out.size(); ++i)
        out[at + i] += gain * hit[i];
}

std::vector<float> decaying(double seconds, double decay, const std::function<double(double)>& wave)
{
    std::vector<float> hit(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < hit.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        hit[i] = static_cast<float>(wave(t) * std::exp(-t / decay));
    }
    return hit;
}

// Kick on 1 and on the and of 3, snare on 2 and 4, hats on the eighths: a
// short kick and a snare at half the kick's level, the bar that once read
// as neither 174 nor 87.
std::vector<float> twoStep(double bpm, double seconds)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const auto kick = decaying(0.4, 0.08,
        [](double t) { return std::sin(2.0 * M_PI * (45.0 * t + 120.0 * 0.03 * (1.0 - std::exp(-t / 0.03)))); });
    const auto snare = decaying(0.25, 0.03,
        [&](double t) { return 0.6 * noise(random) + 0.4 * std::sin(2.0 * M_PI * 190.0 * t) * std::exp(-t / 0.04); });
    double previous = 0.0;
    const auto hat = decaying(0.08, 0.01, [&](double) {
        const double x = noise(random);
        const double y = 0.5 * (x - previous);
        previous = x;
        return y;
    });
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    const double beat = 60.0 / bpm;
    for (int b = 0; b * beat < seconds; ++b) {
        const double t = b * beat;
        if (b % 4 == 0)
            add(out, t, kick, 1.0f);
        if (b % 4 == 2)
            add(out, t + beat / 2.0, kick, 1.0f);
        if (b % 2 == 1)
            add(out, t, snare, 0.5f);
        add(out, t, hat, 0.15f);
        add(out, t + beat / 2.0, hat, 0.15f);
    }
    float top = 0.0f;
    for (float x : out)
        top = std::max(top, std::abs(x));
    for (float& x : out)
        x *= 0.8f / top;
    return out;
}

TEST_F(BeatPresenceTest, TwoStepDrumAndBassReads174AndItsOctaveInsideANarrowerRange)
{
    const std::vector<float> signal = twoStep(174.0, 30.0);
    const Outcome defaults = analyse(signal);
    EXPECT_TRUE(defaults.gridValid);
    EXPECT_NEAR(defaults.bpm, 174.0, 0.05);
    AnalysisPreferences narrower;
    narrower.minimumTempo = 78;
    narrower.maximumTempo = 155;
    EXPECT_NEAR(analyse(signal, narrower).bpm, 87.0, 0.05);
}

// A steady pulse has a tempo in every range the user may choose: soft hats on
// every beat at 125 under a kick in three bars of four, whose hits are too
// few for a beat at 125 and enough for one at 62.5. The range's octave once
// counted the beats of its own member (125 from 100 BPM up), and that found
// the hits too few.
TEST_F(BeatPresenceTest, ASteadyPulseHasATempoInEveryRange)
{
    const std::vector<float> signal = analysistest::pattern(125.0, 40.0, kRate,
        { { analysistest::Drum::Kick, { 0, 16, 32 }, 0.9f },
            { analysistest::Drum::Hat, { 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60 }, 0.02f } },
        64);
    // The pulse's family: 62.5, 125 or 250 as the range allows.
    for (const auto& range : kRanges)
        expectFamilyInRange(inRange(signal, range.first, range.second), 125.0, range, 0.06,
            std::to_string(range.first) + "-" + std::to_string(range.second));
    // A pulse just outside the default range, above it or below, reads its
    // member inside.
    for (const double bpm : { 200.0, 215.0, 230.0, 50.0, 54.0, 57.0 }) {
        const std::vector<float> outside = analysistest::pattern(bpm, 40.0, kRate,
            { { analysistest::Drum::Kick, { 0, 8 }, 0.9f }, { analysistest::Drum::Snare, { 4, 12 }, 0.6f },
                { analysistest::Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.1f } });
        expectFamilyInRange(
            inRange(outside, kRanges[0].first, kRanges[0].second), bpm, kRanges[0], 0.003, std::to_string(bpm));
    }
}

// A tone of a MIDI note with a few partials, as a synthesiser's or a
// tracker's instrument plays it.
double partials(int note, double t)
{
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    double x = 0.0;
    int k = 1;
    for (const double a : { 1.0, 0.5, 0.3, 0.2 })
        x += a * std::sin(2.0 * M_PI * hz * (k++) * t);
    return x;
}

// A tune without drums: a voice playing `notes` in turn, `perBeat` a beat,
// each held until the next (rising over `attack` seconds, then settling
// from full level to `held` of it over `settle` seconds), over a low tone
// held throughout: the pulse is in the notes alone. Played `joined`
// (legato), each note sounds on into the next, fading out over its first
// 80 ms. Peaks at 0.8.
std::vector<float> tune(double bpm, const std::vector<int>& notes, int perBeat, double attack, double settle,
    double held, int drone, bool joined = false)
{
    constexpr double seconds = 40.0;
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    const double step = 60.0 / bpm / perBeat;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since = t - 0.1;
        double x = 0.3 * 0.25 * std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (drone - 69) / 12.0) * t);
        if (since >= 0.0) {
            const auto n = static_cast<std::size_t>(since / step);
            const double in = since - static_cast<double>(n) * step;
            const double level = std::min(1.0, in / attack) * (held + (1.0 - held) * std::exp(-in / settle));
            x += 0.4 * level * partials(notes[n % notes.size()], in);
            constexpr double kRelease = 0.08;
            if (joined && n > 0 && in < kRelease) {
                const double last = held + (1.0 - held) * std::exp(-(in + step) / settle);
                x += 0.4 * (1.0 - in / kRelease) * last * partials(notes[(n - 1) % notes.size()], in + step);
            }
        }
        out[i] = static_cast<float>(x);
    }
    float top = 0.0f;
    for (float x : out)
        top = std::max(top, std::abs(x));
    for (float& x : out)
        x *= 0.8f / top;
    return out;
}

// A steady pulse carried by notes has a tempo in every range too: a tune,
// an arpeggio or a bass line at an even level rises in no octave band in
// time, so the onset envelope found no beat and the track none (tracker
// music of two Debian games read so); and where its notes strike no hit
// of the octave bands either, the notes themselves strike the beat. Copies
// 24 and 36 dB down, 16-bit and dithered as a quieter file is, read as the
// loud one: raised back to the loud copy's level, their dither must not
// rise like a soft note.
TEST_F(BeatPresenceTest, ATuneWithoutDrumsHasATempoInEveryRange)
{
    const struct {
        const char* name;
        double bpm;
        std::vector<int> notes;
        int perBeat;
        double attack;
        double settle;
        double held;
        int drone;
    } tunes[] = {
        { "arpeggio on the eighths", 122.0, { 69, 72, 76, 72, 69, 64, 67, 64 }, 2, 0.02, 0.1, 0.6, 45 },
        { "fast arpeggio on the eighths", 190.0, { 69, 72, 76, 72, 69, 64, 67, 64 }, 2, 0.02, 0.1, 0.6, 45 },
        { "bass line on the eighths", 97.0, { 45, 45, 52, 45, 48, 48, 43, 47 }, 2, 0.02, 0.1, 1.0, 57 },
        { "a note struck softly on every beat", 144.0, { 69 }, 1, 0.06, 0.15, 0.3, 45 },
    };
    for (const auto& t : tunes) {
        const std::vector<float> loudest = tune(t.bpm, t.notes, t.perBeat, t.attack, t.settle, t.held, t.drone);
        double loud = 0.0;
        for (const int down : { 0, 24, 36 }) {
            const std::vector<float> signal = down == 0 ? loudest : analysistest::sixteenBitCopy(loudest, down);
            for (const auto& range : kRanges) {
                const Outcome o = inRange(signal, range.first, range.second);
                const std::string where = std::string(t.name) + " at " + std::to_string(t.bpm) + ", "
                    + std::to_string(range.first) + "-" + std::to_string(range.second) + ", " + std::to_string(down)
                    + " dB down";
                expectFamilyInRange(o, t.bpm, range, 0.01, where);
                if (range == kRanges[0] && down == 0) {
                    loud = o.bpm;
                } else if (range == kRanges[0]) {
                    EXPECT_NEAR(o.bpm, loud, 0.02) << where;
                }
            }
        }
    }
}

// A bass line alone whose notes keep its beat far more clearly than the
// octave bands' windows do reads the notes' family: the bands hear its
// partials swell at a fourth or a fifth of the beat, and soft notes strike
// that too. On the eighths at 58 it read 154.67 (8/3), at 120 it read 100;
// copies 24 and 36 dB down read as the loud one.
TEST_F(BeatPresenceTest, ABassLineAloneReadsTheFamilyItsNotesKeep)
{
    const std::vector<int> line { 45, 45, 52, 45, 48, 48, 43, 47 };
    for (const double bpm : { 58.0, 120.0 }) {
        const std::vector<float> loudest = tune(bpm, line, 2, 0.02, 0.1, 1.0, 57);
        double loud = 0.0;
        for (const int down : { 0, 24, 36 }) {
            const std::string where = "bass line at " + std::to_string(bpm) + ", " + std::to_string(down) + " dB down";
            const Outcome o = inRange(down == 0 ? loudest : analysistest::sixteenBitCopy(loudest, down), 58, 195);
            expectFamilyInRange(o, bpm, kRanges[0], 0.003, where);
            if (down == 0)
                loud = o.bpm;
            else
                EXPECT_NEAR(o.bpm, loud, 0.02) << where;
        }
    }
}

// A pulse at either end of the range the user chose, or just beyond it,
// reads its member inside the range: drums, and a tune whose pulse is in
// its notes alone, at the range's ends and 1.5 % past them, in the tools'
// default range and in ranges of an octave. A range's ends never decide
// whether the track has a beat, only which member of its family is told.
TEST_F(BeatPresenceTest, APulseAtTheRangesEdgeOrJustBeyondItReadsItsMemberInside)
{
    const auto drums = [](double bpm) {
        return analysistest::pattern(bpm, 40.0, kRate,
            { { analysistest::Drum::Kick, { 0, 8 }, 0.9f }, { analysistest::Drum::Snare, { 4, 12 }, 0.6f },
                { analysistest::Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.1f } });
    };
    const auto softNotes = [](double bpm) { return tune(bpm, { 69 }, 1, 0.06, 0.15, 0.3, 45); };
    const std::pair<const char*, std::function<std::vector<float>(double)>> kinds[]
        = { { "drums", drums }, { "a note struck softly on every beat", softNotes } };
    for (const auto& range : kRanges)
        for (const double bpm :
            { double(range.first), range.first / 1.015, double(range.second), range.second * 1.015 })
            for (const auto& kind : kinds) {
                const std::string where = std::string(kind.first) + " at " + std::to_string(bpm) + " in "
                    + std::to_string(range.first) + "-" + std::to_string(range.second);
                expectFamilyInRange(inRange(kind.second(bpm), range.first, range.second), bpm, range, 0.003, where);
            }
}

// The range chooses which member of the family the music gives is told,
// never another family: in each of the profile's ranges and in ranges of an
// octave from 100 and 110, a track reads an octave of what it reads in the
// tools' default range. An arpeggio on the eighths at 195 read 130 in every
// range from 68 up (97.5 in 58-195): the check of the grid's sixteenths
// took them at the members inside the range.
TEST_F(BeatPresenceTest, TheRangeChoosesTheOctaveNotTheFamily)
{
    const std::vector<int> arpeggio { 69, 72, 76, 72, 69, 64, 67, 64 };
    const struct {
        const char* name;
        std::function<std::vector<float>()> signal;
    } rows[] = {
        { "arpeggio on the eighths at 195", [&] { return tune(195.0, arpeggio, 2, 0.02, 0.1, 0.6, 45); } },
        { "arpeggio on the eighths at 150", [&] { return tune(150.0, arpeggio, 2, 0.02, 0.1, 0.6, 45); } },
        { "a note struck softly on every beat at 165", [] { return tune(165.0, { 69 }, 1, 0.06, 0.15, 0.3, 45); } },
        { "two-step drum & bass at 174", [] { return twoStep(174.0, 30.0); } },
    };
    constexpr std::pair<int, int> ranges[]
        = { { 58, 115 }, { 68, 135 }, { 78, 155 }, { 88, 175 }, { 98, 195 }, { 100, 200 }, { 110, 220 } };
    for (const auto& row : rows) {
        const std::vector<float> signal = row.signal();
        const Outcome defaults = inRange(signal, 58, 195);
        ASSERT_TRUE(defaults.gridValid) << row.name;
        for (const auto& range : ranges)
            expectFamilyInRange(inRange(signal, range.first, range.second), defaults.bpm, range, 0.002,
                std::string(row.name) + " in " + std::to_string(range.first) + "-" + std::to_string(range.second) + " ("
                    + std::to_string(defaults.bpm) + " in 58-195)");
    }
}

// Where the hits do not tell the octave, the reading is the member nearest
// 120 BPM by ratio: notes on every beat, every other one softer (which fit
// the faster reading and the slower alike), at 150 to 169 keep their tempo
// (once halved, as if 75 to 150 were preferred). Even notes on the beats
// alone at 76 to 84, nothing between them, keep theirs: twice as fast, every
// other beat would be silent in every bar (they once read 152 to 168).
TEST_F(BeatPresenceTest, WhereTheHitsFitTwoOctavesTheOneNearest120IsRead)
{
    const auto alternating = [](double bpm) {
        std::vector<float> loud = tune(bpm / 2.0, { 69, 76 }, 1, 0.02, 0.1, 0.6, 45);
        const std::vector<float> soft = tune(bpm / 2.0, { 72, 67 }, 1, 0.02, 0.1, 0.6, 45);
        const auto offset = static_cast<std::size_t>(std::lround(30.0 / bpm * kRate));
        for (std::size_t i = offset; i < loud.size(); ++i)
            loud[i] = 0.7f * loud[i] + 0.25f * soft[i - offset];
        return loud;
    };
    const struct {
        double bpm;
        bool even;
        double read;
    } cases[] = { { 100.0, false, 100.0 }, { 153.0, false, 153.0 }, { 161.0, false, 161.0 }, { 76.0, true, 76.0 },
        { 80.0, true, 80.0 }, { 84.0, true, 84.0 } };
    for (const auto& c : cases) {
        const std::vector<float> signal
            = c.even ? tune(c.bpm, { 69, 72, 76, 72 }, 1, 0.02, 0.1, 0.6, 45) : alternating(c.bpm);
        const Outcome o = inRange(signal, 58, 195);
        EXPECT_TRUE(o.gridValid) << c.bpm;
        EXPECT_NEAR(o.bpm, c.read, 0.01 * c.read) << c.bpm;
    }
}

// A slow tune whose notes fall on three beats of its bar of four and rest
// on the fourth, nothing between the beats (a ballad's melody over held
// chords): the hits fit the reading and the one twice as fast alike, and at
// 76-79 BPM the faster reading lies nearer 120 by difference. Twice as fast,
// no note would ever fall on its first and third beats: the notes recur at
// its second and fourth beats alone, and the slower reading is the music's.
// The same bar at 152-158 plays every faster beat and keeps its tempo.
std::vector<float> threeBeatsAndARest(double bpm)
{
    const std::vector<int> notes { 69, 72, 76, -1, 67, 71, 74, -1 };
    std::vector<float> out(static_cast<std::size_t>(40.0 * kRate));
    const double step = 60.0 / bpm;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since = t - 0.1;
        double x = 0.3 * 0.25 * std::sin(2.0 * M_PI * 110.0 * t);
        if (since >= 0.0) {
            const auto n = static_cast<std::size_t>(since / step);
            const double in = since - static_cast<double>(n) * step;
            if (const int note = notes[n % notes.size()]; note >= 0)
                x += 0.4 * std::min(1.0, in / 0.02) * (0.6 + 0.4 * std::exp(-in / 0.1)) * partials(note, in);
        }
        out[i] = static_cast<float>(x);
    }
    float top = 0.0f;
    for (const float x : out)
        top = std::max(top, std::abs(x));
    for (float& x : out)
        x *= 0.8f / top;
    return out;
}

TEST_F(BeatPresenceTest, ASlowTuneRestingOnOneBeatOfFourIsNotReadAtTwiceItsTempo)
{
    for (const double bpm : { 76.0, 78.5, 152.0, 157.0 })
        expectTempoAtEveryLevel(threeBeatsAndARest(bpm), bpm, std::to_string(bpm));
}

// A tune on a grid of eight steps a beat (a tracker's rows, 0.06 s apart at
// 125 BPM), no drums: a short burst on most even steps of a bar of 32, some
// left out, each at its own accent, and a line of one note a beat.
struct GridTune {
    const char* name;
    std::vector<int> played; // the bar's steps struck
    std::vector<double> accents; // one a step struck
    std::vector<int> line; // one note a beat
    double lineLevel;
    double attack; // the line's notes' (seconds)
    double decay; // the bursts' (seconds)
};

std::vector<float> gridTune(const GridTune& tune, double bpm)
{
    constexpr int kStepsPerBar = 32;
    constexpr double kBurstSeconds = 0.03;
    std::mt19937 random(13);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> burst(static_cast<std::size_t>(kBurstSeconds * kRate));
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = noise(random) * std::exp(-static_cast<double>(i) / kRate / tune.decay);
    std::vector<double> out(static_cast<std::size_t>(40.0 * kRate), 0.0);
    const double step = 60.0 / bpm / 8.0;
    for (int n = 0;; ++n) {
        const auto begin = static_cast<std::size_t>(n * step * kRate);
        if (begin >= out.size())
            break;
        const auto at = std::find(tune.played.begin(), tune.played.end(), n % kStepsPerBar);
        if (at == tune.played.end())
            continue;
        const double accent = tune.accents[static_cast<std::size_t>(at - tune.played.begin())];
        for (std::size_t i = 0; i < burst.size() && begin + i < out.size(); ++i)
            out[begin + i] += accent * burst[i];
    }
    const double beat = 8.0 * step;
    for (int k = 0;; ++k) {
        const auto begin = static_cast<std::size_t>(k * beat * kRate);
        if (begin >= out.size())
            break;
        const auto end = std::min(out.size(), static_cast<std::size_t>((k + 1) * beat * kRate));
        const double hz
            = 440.0 * std::pow(2.0, (tune.line[static_cast<std::size_t>(k) % tune.line.size()] - 69) / 12.0);
        for (std::size_t i = begin; i < end; ++i) {
            const double t = static_cast<double>(i - begin) / kRate;
            double x = 0.0;
            for (int h = 1; h <= 4; ++h)
                x += std::sin(2.0 * M_PI * hz * h * t) / h;
            out[i] += tune.lineLevel * std::min(1.0, t / tune.attack) * x;
        }
    }
    double top = 0.0;
    for (const double x : out)
        top = std::max(top, std::abs(x));
    std::vector<float> signal(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        signal[i] = static_cast<float>(0.5 * out[i] / top);
    return signal;
}

TEST_F(BeatPresenceTest, ATuneOnAGridOfEightStepsABeatIsReadAtTheBeatItsBarRepeats)
{
    // The bursts' recurrences are faint at every lag, and the octave bands
    // once voted for ten steps (100 BPM); the line's notes and the bar of
    // four beats repeat at eight.
    const GridTune tunes[] = {
        { "bursts left out at the middle of the bar", { 0, 2, 4, 8, 10, 12, 14, 24, 26, 28 },
            { 0.7, 0.7, 1.0, 1.0, 1.0, 0.5, 1.0, 0.7, 0.7, 0.3 }, { 64, 62, 65, 67, 67, 62, 62, 62 }, 0.4, 0.15, 0.01 },
        { "soft bursts between loud ones", { 0, 4, 6, 8, 10, 16, 18, 20, 22, 24, 26, 30 },
            { 0.3, 1.0, 0.3, 1.0, 0.3, 0.3, 1.0, 0.3, 0.5, 0.3, 0.7, 0.3 }, { 62, 65, 64, 64 }, 0.1, 0.15, 0.01 },
        { "a line struck at once", { 0, 8, 10, 14, 16, 18, 20, 22, 24, 30 },
            { 0.7, 0.5, 1.0, 0.7, 0.3, 0.5, 1.0, 0.5, 1.0, 0.7 }, { 60, 64, 57, 62, 60, 64, 64, 60 }, 0.4, 0.01, 0.01 },
    };
    for (const GridTune& tune : tunes)
        expectTempoAtEveryLevel(gridTune(tune, 125.0), 125.0, tune.name);
}

TEST_F(BeatPresenceTest, AFastBeatStruckOnlyNowAndThenBetweenItsDownbeatsIsNotHalved)
{
    // Hits on the beats of a fast tempo, alike, nothing between the beats
    // (orchestral hits or a sequence at 150-166 BPM). Read at half, the half
    // beats are as strong as the beats, but played in fewer than half of the
    // bars: no slower groove speaks for the reading below the band.
    using analysistest::Drum;
    struct Case {
        const char* name;
        // Per bar of the slower reading (two bars of the fast one): which of
        // its eight half beats are struck.
        std::vector<std::vector<int>> struck;
    };
    const std::vector<Case> cases = {
        { "the first beat of every bar, each other beat in three bars of eight",
            { { 0, 2, 3, 4, 7 }, { 0, 1, 4, 6 }, { 0, 1, 4, 5 }, { 0, 2, 4, 5, 7 }, { 0, 4, 5, 6 }, { 0, 2, 3, 4 },
                { 0, 3, 4, 6 }, { 0, 1, 4, 7 } } },
        // Every beat of the slower reading in most of its bars: its half beats
        // are still the faster beats struck now and then, not its offbeats.
        { "the first beat of every bar, the third in five bars of eight, the second and fourth in three",
            { { 0, 2, 3, 4, 6 }, { 0, 1, 2, 4 }, { 0, 2, 4, 5, 6 }, { 0, 3, 4, 6, 7 }, { 0, 1, 2, 4, 7 },
                { 0, 3, 4, 5, 6 }, { 0, 1, 2, 4, 7 }, { 0, 4, 5, 6 } } },
    };
    for (const Case& c : cases) {
        std::vector<double> steps;
        for (std::size_t bar = 0; bar < c.struck.size(); ++bar)
            for (const int halfBeat : c.struck[bar])
                steps.push_back(4.0 * static_cast<double>(8 * bar + static_cast<std::size_t>(halfBeat)));
        for (const double bpm : { 150.0, 160.0, 166.0 }) {
            const Outcome o
                = inRange(analysistest::pattern(bpm, 60.0, kRate, { { Drum::Kick, steps, 0.8f } }, 16 * 16), 58, 195);
            EXPECT_TRUE(o.gridValid) << c.name << " at " << bpm;
            EXPECT_NEAR(o.bpm, bpm, 0.01 * bpm) << c.name << " at " << bpm;
        }
    }
}

TEST_F(BeatPresenceTest, APhraseOfTwoBarsOverABackbeatInEveryBarIsNotHalvedBelowTheDanceBand)
{
    // Snares on two and four of every bar, kicks on one and three of the
    // first bar and on one and two syncopated kicks in the second: the bars
    // alternate, as a one drop read at twice its tempo does, but it is a
    // beat at its own tempo, not a bar of half of it below 75 BPM.
    using analysistest::Drum;
    const std::vector<analysistest::DrumPart> phrase
        = { { Drum::Kick, { 0, 8, 16, 19, 22 }, 0.8f }, { Drum::Snare, { 4, 12, 20, 28 }, 0.7f } };
    for (const double bpm : { 120.0, 126.0, 132.0, 139.0 }) {
        const Outcome o = inRange(analysistest::pattern(bpm, 60.0, kRate, phrase, 32), 58, 195);
        EXPECT_TRUE(o.gridValid) << bpm;
        EXPECT_NEAR(o.bpm, bpm, 0.01 * bpm) << bpm;
    }
}

TEST_F(BeatPresenceTest, ATuneAt86To90OnItsEighthsIsNotReadAtTwiceItsTempo)
{
    // Notes on every eighth of a tune at 86-90 BPM and nothing between
    // them: its half beats are played, but nothing plays between the beats
    // of the reading twice as fast, as a drum & bass break's hats and ghost
    // notes do. Such tunes once read 172-180.
    const struct {
        const char* name;
        std::function<std::vector<float>(double)> make;
    } cases[] = {
        { "a tune on the eighths",
            [](double bpm) {
                return tune(bpm, { 69, 72, 76, 72 }, 2, 0.02, 0.1, 0.6, 45);
            } },
        { "a tune on the eighths, every other one softer",
            [](double bpm) {
                std::vector<float> loud = tune(bpm, { 69, 76 }, 1, 0.02, 0.1, 0.6, 45);
                const std::vector<float> soft = tune(bpm, { 72, 67 }, 1, 0.02, 0.1, 0.6, 45);
                const auto offset = static_cast<std::size_t>(std::lround(30.0 / bpm * kRate));
                for (std::size_t i = offset; i < loud.size(); ++i)
                    loud[i] = 0.7f * loud[i] + 0.4f * soft[i - offset];
                return loud;
            } },
    };
    for (const auto& c : cases)
        for (const double bpm : { 86.0, 88.0, 90.0 }) {
            const Outcome o = inRange(c.make(bpm), 58, 195);
            EXPECT_TRUE(o.gridValid) << c.name << " at " << bpm;
            EXPECT_NEAR(o.bpm, bpm, 0.01 * bpm) << c.name << " at " << bpm;
        }
}

TEST_F(BeatPresenceTest, AFastKitWhosePhraseFillsTwoBarsIsNotHalved)
{
    // Kicks on the "and" of two and of three in every bar at 150-164 BPM,
    // snares on two and four, and a second bar that answers the first with
    // snares on the "and" of one and of four: the bars alternate, as a one
    // drop's do read at twice its tempo, but a one drop leaves the eighths
    // of that reading silent, where this kit plays them in every bar. With
    // hats on the beats or without, such kits once read 75-82.
    using analysistest::Drum;
    const std::vector<analysistest::DrumPart> kit
        = { { Drum::Kick, { 0, 6, 10, 22, 26 }, 0.8f }, { Drum::Snare, { 4, 12, 18, 20, 28, 30 }, 0.6f } };
    std::vector<analysistest::DrumPart> withHats = kit;
    withHats.push_back({ Drum::Hat, { 0, 4, 8, 12, 16, 20, 24, 28 }, 0.2f });
    for (const auto& phrase : { kit, withHats })
        for (const double bpm : { 150.0, 156.0, 160.0, 164.0 }) {
            const std::string where = std::to_string(phrase.size()) + " drums at " + std::to_string(bpm);
            const Outcome o = inRange(analysistest::pattern(bpm, 60.0, kRate, phrase, 32), 58, 195);
            EXPECT_TRUE(o.gridValid) << where;
            EXPECT_NEAR(o.bpm, bpm, 0.01 * bpm) << where;
        }
}

TEST_F(BeatPresenceTest, ABeatWithOneStrongEighthABarIsNotHalved)
{
    // Kicks on one and three at 140-164, far softer snares on two and four,
    // and a kick on the "and" of three: read at half, every position between
    // the slower beats is played, but the kick between the faster beats is
    // as strong as they are, not a soft bass note under a slow groove's
    // eighths. Such beats once read 75-82 (below 75 the drums took them up).
    using analysistest::Drum;
    const std::vector<analysistest::DrumPart> bar
        = { { Drum::Kick, { 0, 8, 10 }, 0.8f }, { Drum::Snare, { 4, 12 }, 0.15f } };
    for (const double bpm : { 140.0, 150.0, 156.0, 164.0 }) {
        const Outcome o = inRange(analysistest::pattern(bpm, 60.0, kRate, bar), 58, 195);
        EXPECT_TRUE(o.gridValid) << bpm;
        EXPECT_NEAR(o.bpm, bpm, 0.01 * bpm) << bpm;
    }
}

TEST_F(BeatPresenceTest, SilenceWithDitherHasNoTempoAndNoKey)
{
    // One-bit triangular dither of 16-bit audio.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> signal(static_cast<std::size_t>(30.0 * kRate));
    for (float& x : signal)
        x = (u(random) - u(random)) / 32767.0f;
    const Outcome outcome = analyse(signal);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.bpm, 0.0);
    EXPECT_FALSE(outcome.gridValid);
    EXPECT_EQ(outcome.key, TrackDataChunk::kNoKey);
}

// Pink noise, Paul Kellet's economy filter over white noise, at a level of
// about 0.25 (RMS).
std::vector<float> pinkNoise(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> pink(length);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    for (float& x : pink) {
        const float w = u(random);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        x = 0.1f * (b0 + b1 + b2 + w * 0.1848f);
    }
    return pink;
}

double rms(const std::vector<float>& signal)
{
    double sum = 0.0;
    for (const float x : signal)
        sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, signal.size())));
}

// A line played legato, each note bowed in over 200-250 ms as the last one
// fades, over a hiss 26 dB under it (a room, a bow's own noise). The hiss
// rises a little in every semitone band every frame, so a note's slow rise
// stands only two or three times the rises around it, and too few notes
// counted as struck for the beat their onsets keep: the track read no
// tempo at every level. Copies 24 and 36 dB down read as the loud one.
// A line mixed with pink hiss 26 dB under it.
void underAQuietHiss(std::vector<float>& line, unsigned seed)
{
    const std::vector<float> hiss = pinkNoise(line.size(), seed);
    const float gain = static_cast<float>(0.05 * rms(line) / rms(hiss));
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = 0.95f * line[i] + gain * hiss[i];
}

TEST_F(BeatPresenceTest, ALegatoLineOverAQuietHissHasATempo)
{
    const struct {
        double bpm;
        int perBeat;
        double attack;
        unsigned seed;
    } lines[] = { { 120.0, 2, 0.2, 11 }, { 96.0, 2, 0.2, 12 }, { 100.0, 1, 0.25, 13 } };
    for (const auto& l : lines) {
        std::vector<float> line
            = tune(l.bpm, { 69, 72, 76, 72, 69, 64, 67, 64 }, l.perBeat, l.attack, 0.1, 1.0, 45, true);
        underAQuietHiss(line, l.seed);
        expectTempoAtEveryLevel(line, l.bpm, std::to_string(l.bpm));
    }
}

// The same line bowed in over 200-300 ms on every beat (or eighth), struck
// by a drum once in two or four bars: the notes swell in too slowly to
// strike the beat, the drum's hits give one in eight or sixteen beats, and
// the drum outweighs the notes' rises in every window of them. The whole
// track's onsets keep the beat sharply, but no hits strike it: the track
// read no tempo (without the drum it reads one). Where the octave bands'
// windows hear the beat for too little of the track, or not at all (the
// rows from the fourth on), only the drum's strokes, each on a beat, tell
// it from a pad's swells. Copies 24 and 36 dB down read as the loud one.
TEST_F(BeatPresenceTest, ALineBowedInOnEveryBeatAndStruckOnceInTwoOrFourBarsHasATempo)
{
    std::mt19937 random(21);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // A low drum: a falling tone under a burst of noise.
    const auto body = decaying(
        0.2, 0.1, [](double t) { return std::sin(2.0 * M_PI * (60.0 * t + 1.2 * (1.0 - std::exp(-t / 0.03)))); });
    const auto burst = decaying(0.2, 0.02, [&](double) { return 0.87 * noise(random); });
    const struct {
        double bpm;
        int perBeat;
        double attack;
        int beatsApart; // between the drum's strokes
        unsigned seed;
    } lines[] = { { 100.0, 1, 0.3, 8, 31 }, { 100.0, 2, 0.3, 8, 32 }, { 120.0, 2, 0.3, 8, 33 },
        { 100.0, 1, 0.2, 8, 101 }, { 120.0, 1, 0.3, 8, 114 }, { 128.0, 1, 0.3, 8, 126 }, { 128.0, 1, 0.2, 16, 127 } };
    for (const auto& l : lines) {
        std::vector<float> line
            = tune(l.bpm, { 69, 72, 76, 72, 69, 64, 67, 64 }, l.perBeat, l.attack, 0.1, 1.0, 45, true);
        underAQuietHiss(line, l.seed);
        const double apart = l.beatsApart * 60.0 / l.bpm;
        for (double t = 0.1; t + 0.3 < 40.0; t += apart) {
            add(line, t, body, 1.0f);
            add(line, t, burst, 1.0f);
        }
        float top = 0.0f;
        for (const float x : line)
            top = std::max(top, std::abs(x));
        for (float& x : line)
            x *= 0.8f / top;
        expectTempoAtEveryLevel(line, l.bpm,
            std::to_string(l.bpm) + ", " + std::to_string(l.perBeat) + " a beat, struck every "
                + std::to_string(l.beatsApart) + " beats");
    }
}

// A line of one note a beat over a low tone, each note bowed in over
// `attack` seconds as the last one fades over 250 ms, settling from full
// level to `held` of it; one note in `every` is struck (in 5 ms).
std::vector<float> legatoLineStruckNowAndThen(double bpm, double attack, int every, double held)
{
    const std::vector<int> notes { 62, 65, 69, 67, 64, 60, 62, 57 };
    std::vector<float> line(static_cast<std::size_t>(60.0 * kRate));
    const double step = 60.0 / bpm;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since = t - 0.1;
        double x = 0.3 * 0.25 * std::sin(2.0 * M_PI * 110.0 * t);
        if (since >= 0.0) {
            const auto n = static_cast<std::size_t>(since / step);
            const double in = since - static_cast<double>(n) * step;
            const double rise = n % static_cast<std::size_t>(every) == 0 ? 0.005 : attack;
            const double level = std::min(1.0, in / rise) * (held + (1.0 - held) * std::exp(-in / 0.3));
            x += 0.4 * level * partials(notes[n % notes.size()], in);
            constexpr double kRelease = 0.25;
            if (n > 0 && in < kRelease)
                x += 0.4 * (1.0 - in / kRelease) * held * partials(notes[(n - 1) % notes.size()], in + step);
        }
        line[i] = static_cast<float>(x);
    }
    return line;
}

// Such a line at 70 and 76 BPM, one note in eight struck, over a quiet
// hiss: the notes swell in too slowly to strike the beat, and the struck
// ones outweigh their rises in every window. The whole track's onsets keep
// the beat, though not sharply (the bowed notes rise over a good part of a
// beat), and the few hits there are, each on a beat, tell it from a pad's
// swells: the track read no tempo. Copies 24 and 36 dB down read as the
// loud one.
TEST_F(BeatPresenceTest, ALegatoLineWithOneNoteInEightStruckHasATempo)
{
    const struct {
        double bpm;
        double attack;
        double held;
        unsigned seed;
    } lines[]
        = { { 70.0, 0.18, 0.7, 418 }, { 70.0, 0.24, 0.7, 422 }, { 76.0, 0.18, 1.0, 429 }, { 76.0, 0.24, 1.0, 433 } };
    for (const auto& l : lines) {
        std::vector<float> line = legatoLineStruckNowAndThen(l.bpm, l.attack, 8, l.held);
        underAQuietHiss(line, l.seed);
        float top = 0.0f;
        for (const float x : line)
            top = std::max(top, std::abs(x));
        for (float& x : line)
            x *= 0.8f / top;
        expectTempoAtEveryLevel(line, 2.0 * l.bpm,
            std::to_string(l.bpm) + ", bowed in over " + std::to_string(l.attack) + " s, held at "
                + std::to_string(l.held));
    }
}

// A line of one note a beat at 170-178 BPM, bowed in as the last note
// fades, one note in eight struck, over a quiet hiss (strings playing a
// fast figure): its hits play hardly a position of the bar, so they do not
// tell its octave, and the reading nearest 120 BPM is half its tempo. Its
// notes change on every beat, at the first and third as at the second and
// fourth: it reads its tempo (it read half of it). The same line at 86 and
// 90 BPM, whose notes change on its own beats and hold across its half
// beats, keeps its tempo. Copies 24 and 36 dB down read as the loud one.
TEST_F(BeatPresenceTest, AFastLineWhoseNotesChangeOnEveryBeatIsNotHalved)
{
    const struct {
        double bpm;
        double attack;
        double held;
        unsigned seed;
    } lines[] = { { 170.0, 0.1, 1.0, 501 }, { 174.0, 0.12, 0.7, 502 }, { 178.0, 0.15, 1.0, 503 },
        { 86.0, 0.12, 1.0, 504 }, { 90.0, 0.1, 0.7, 505 } };
    for (const auto& l : lines) {
        std::vector<float> line = legatoLineStruckNowAndThen(l.bpm, l.attack, 8, l.held);
        underAQuietHiss(line, l.seed);
        float top = 0.0f;
        for (const float x : line)
            top = std::max(top, std::abs(x));
        for (float& x : line)
            x *= 0.8f / top;
        expectTempoAtEveryLevel(line, l.bpm,
            std::to_string(l.bpm) + ", bowed in over " + std::to_string(l.attack) + " s, held at "
                + std::to_string(l.held));
    }
}

TEST_F(BeatPresenceTest, WhiteAndPinkNoiseHaveNoTempoAndNoKey)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> white(static_cast<std::size_t>(30.0 * kRate));
    for (float& x : white)
        x = 0.3f * u(random);
    std::vector<float> pink = pinkNoise(white.size(), 6);
    for (const auto* signal : { &white, &pink }) {
        const Outcome outcome = analyse(*signal);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.bpm, 0.0);
        EXPECT_FALSE(outcome.gridValid);
        EXPECT_EQ(outcome.key, TrackDataChunk::kNoKey);
    }
}

// White noise played from a worn record: its speed wobbles 0.2 % at 0.55 Hz
// (read between the samples, linearly), under a hiss and crackle 12 dB down
// (clicks, a dozen a second, softened above 6 kHz) and a rumble at 18 Hz.
// The wow's pitch swings lift the noise above 6 kHz at twice its rate, a
// swell of that band alone (its neighbour's top edge a little), and the
// family stood out a little in a low band by chance, where the clicks'
// hits struck it: those two seeds once read 132.
std::vector<float> noiseOnAWornRecord(double seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> normal;
    const auto length = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> white(length);
    for (double& x : white)
        x = 0.3 * u(random);
    const double phase = M_PI * (1.0 + u(random));
    const double depth = 0.002;
    const double wowHz = 0.55;
    std::vector<float> played(length);
    std::vector<double> clicks(length, 0.0);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double read = std::clamp(
            (t + depth / (2.0 * M_PI * wowHz) * (std::cos(phase) - std::cos(2.0 * M_PI * wowHz * t + phase))) * kRate,
            0.0, static_cast<double>(length - 1));
        const auto at = static_cast<std::size_t>(read);
        const double f = read - static_cast<double>(at);
        played[i] = static_cast<float>(white[at] * (1.0 - f) + white[std::min(at + 1, length - 1)] * f);
    }
    // Each click a few samples of one sign, decaying: a sharp tick, most of
    // its power below 6 kHz.
    std::uniform_int_distribution<std::size_t> where(0, length - 8);
    for (int c = 0; c < static_cast<int>(12.0 * seconds); ++c) {
        const std::size_t at = where(random);
        const double height = (u(random) < 0.0 ? -1.0 : 1.0) * (5.0 + 3.0 * u(random));
        for (std::size_t k = 0; k < 8; ++k)
            clicks[at + k] += height * std::exp(-static_cast<double>(k) / 2.0);
    }
    std::vector<double> noise(length);
    for (std::size_t i = 0; i < length; ++i)
        noise[i] = normal(random) + clicks[i];
    double noisePower = 0.0;
    for (const double x : noise)
        noisePower += x * x;
    const double level = rms(played);
    const double gain = level / std::sqrt(noisePower / static_cast<double>(length)) * std::pow(10.0, -12.0 / 20.0);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        played[i] += static_cast<float>(gain * noise[i] + 0.02 * level * std::sin(2.0 * M_PI * 18.0 * t));
    }
    return played;
}

TEST_F(BeatPresenceTest, NoiseOnAWornRecordHasNoTempo)
{
    for (const unsigned seed : { 7u, 8u }) {
        const Outcome outcome = inRange(noiseOnAWornRecord(45.0, seed), 58, 195);
        EXPECT_EQ(outcome.bpm, 0.0) << "seed " << seed;
        EXPECT_FALSE(outcome.gridValid) << "seed " << seed;
    }
}

// Brown noise (white noise summed, leaking away below about 20 Hz), a
// rumble heaviest in the lowest bands, at a level of 0.25 (RMS).
std::vector<float> brownNoise(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> brown(length);
    float sum = 0.0f;
    for (float& x : brown) {
        sum = 0.997f * sum + 0.02f * u(random);
        x = sum;
    }
    const auto scale = static_cast<float>(0.25 / rms(brown));
    for (float& x : brown)
        x *= scale;
    return brown;
}

enum class Colour { Pink, Brown };

// A half-time beat at 140 (a kick on one, a snare on three, soft hats on the
// eighths) and a four on the floor at 121 under noise louder than their
// hits, as a worn or noisy recording: no window of a few seconds tells the
// beat from the noise's own fluctuations, and it once read as having none.
// Over the minute its pulse keeps its tempo and stands out: in the onsets'
// sum under noise as loud as the beat, and in the kick's band alone under
// pink noise 10 to 12 dB louder (brown noise 14 to 16 dB louder, most of
// its power below the kick), where every band's fluctuations drown it in
// the sum. Its tempo is that of its lines, its octave the one nearest 120
// (its hits, lost in the noise, once halved the four on the floor), and
// its quieter copies read alike. The noise alone, as long and as loud,
// has none.
TEST_F(BeatPresenceTest, ABeatUnderLoudNoiseHasATempo)
{
    const std::vector<float> halfTime = analysistest::pattern(140.0, 60.0, kRate,
        { { analysistest::Drum::Kick, { 0 }, 0.9f }, { analysistest::Drum::Snare, { 8 }, 0.7f },
            { analysistest::Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.1f } });
    const std::vector<float> floor = analysistest::pattern(121.0, 60.0, kRate,
        { { analysistest::Drum::Kick, { 0, 4, 8, 12 }, 0.9f }, { analysistest::Drum::Snare, { 4, 12 }, 0.5f },
            { analysistest::Drum::Hat, { 2, 6, 10, 14 }, 0.1f } });
    struct Row {
        const std::vector<float>& beat;
        double bpm;
        double snr; // dB, the beat's RMS against the noise's (its short hits peak far higher)
        unsigned seed;
        Colour colour;
    };
    for (const Row& row : { Row { halfTime, 140.0, -6.0, 12, Colour::Pink },
             Row { halfTime, 140.0, -7.0, 12, Colour::Pink }, Row { halfTime, 140.0, -7.0, 13, Colour::Pink },
             Row { halfTime, 140.0, -7.0, 15, Colour::Pink }, Row { halfTime, 140.0, -7.0, 16, Colour::Pink },
             Row { halfTime, 140.0, -10.0, 12, Colour::Pink }, Row { halfTime, 140.0, -10.0, 13, Colour::Pink },
             Row { halfTime, 140.0, -12.0, 14, Colour::Pink }, Row { halfTime, 140.0, -16.0, 12, Colour::Brown },
             Row { halfTime, 140.0, -16.0, 13, Colour::Brown }, Row { floor, 121.0, -10.0, 12, Colour::Pink },
             Row { floor, 121.0, -12.0, 13, Colour::Pink }, Row { floor, 121.0, -14.0, 14, Colour::Brown } }) {
        const std::vector<float>& beat = row.beat;
        const std::vector<float> noise
            = row.colour == Colour::Pink ? pinkNoise(beat.size(), row.seed) : brownNoise(beat.size(), row.seed);
        const float noiseGain = static_cast<float>(rms(beat) / rms(noise) * std::pow(10.0, -row.snr / 20.0));
        // Half of each, or less where the noise would reach full scale.
        const float level = static_cast<float>(std::min(0.5, 0.12 / (rms(noise) * noiseGain)));
        std::vector<float> noisy(beat.size());
        std::vector<float> noiseAlone(beat.size());
        for (std::size_t i = 0; i < beat.size(); ++i) {
            noiseAlone[i] = level * noiseGain * noise[i];
            noisy[i] = level * beat[i] + noiseAlone[i];
        }
        const std::string where = std::to_string(row.bpm) + " under " + (row.colour == Colour::Pink ? "pink" : "brown")
            + " noise " + std::to_string(-row.snr) + " dB above it, seed " + std::to_string(row.seed);
        const Outcome o = inRange(noisy, 58, 195);
        EXPECT_TRUE(o.gridValid) << where;
        EXPECT_NEAR(o.bpm, row.bpm, 0.1) << where;
        // Quieter files of it read alike, though another band's line may
        // reach the bar there.
        for (const int down : { 24, 36 })
            EXPECT_NEAR(inRange(analysistest::sixteenBitCopy(noisy, down), 58, 195).bpm, o.bpm, 0.02)
                << where << ", " << down << " dB down";
        const Outcome alone = inRange(noiseAlone, 58, 195);
        EXPECT_EQ(alone.bpm, 0.0) << where << ": its noise alone";
        EXPECT_FALSE(alone.gridValid) << where << ": its noise alone";
    }
}

// A mix as a producer makes it, a kit under held chords and a bass line
// struck with it, buried under pink noise 10 or 12 dB louder than the whole
// mix (by RMS), as a recording of a set from the back of a noisy room: the
// music's level under the noise leaves no band whose onsets carry the beat
// alone, and it once read as having none. Its beat stands out in the
// kick's, the snare's and the hats' bands together, and it reads its
// tempo. The same noise alone and the chords alone under it read none.
TEST_F(BeatPresenceTest, AMixUnderPinkNoiseLouderThanItHasATempo)
{
    struct Row {
        double bpm;
        std::vector<analysistest::DrumPart> kit;
        std::vector<double> bass; // beats of the bar the bass strikes
        double noiseAbove; // dB, the noise's RMS over the mix's
        unsigned seed;
    };
    const std::vector<analysistest::DrumPart> hipHop
        = { { analysistest::Drum::Kick, { 0, 10 }, 0.8f }, { analysistest::Drum::Snare, { 4, 12 }, 0.6f },
              { analysistest::Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.15f } };
    const std::vector<analysistest::DrumPart> house = { { analysistest::Drum::Kick, { 0, 4, 8, 12 }, 0.8f },
        { analysistest::Drum::Snare, { 4, 12 }, 0.4f }, { analysistest::Drum::Hat, { 2, 6, 10, 14 }, 0.2f } };
    const std::vector<analysistest::DrumPart> halfTime = { { analysistest::Drum::Kick, { 0 }, 0.8f },
        { analysistest::Drum::Snare, { 8 }, 0.6f }, { analysistest::Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.15f } };
    // Under 12 dB the hip-hop kit's rises are lost among the noise's in
    // every band; its power still rises at every beat. Under 14 dB a kick
    // struck once or twice a bar (half time, or on one and the "and" of
    // three) lifts its band's power on the bar's harmonics more than on the
    // beat's.
    for (const Row& row : { Row { 95.0, hipHop, { 0.0, 2.5 }, 10.0, 21 }, Row { 95.0, hipHop, { 0.0, 2.5 }, 10.0, 24 },
             Row { 95.0, hipHop, { 0.0, 2.5 }, 12.0, 30 }, Row { 95.0, hipHop, { 0.0, 2.5 }, 12.0, 37 },
             Row { 124.0, house, { 0.0, 1.5, 3.0 }, 12.0, 22 }, Row { 132.0, house, { 0.0, 2.0 }, 12.0, 23 },
             Row { 140.0, halfTime, { 0.0, 2.5 }, 14.0, 3 }, Row { 95.0, hipHop, { 0.0, 2.5 }, 14.0, 4 } }) {
        constexpr double kSeconds = 60.0;
        const std::vector<float> drums = analysistest::pattern(row.bpm, kSeconds, kRate, row.kit);
        // Two chords a bar each, every note held, swelling in over a beat.
        const double beat = 60.0 / row.bpm;
        const std::vector<float> first = analysistest::chord({ 57, 60, 64, 69 }, kSeconds, kRate);
        const std::vector<float> second = analysistest::chord({ 53, 57, 60, 65 }, kSeconds, kRate);
        std::vector<float> chords(drums.size());
        for (std::size_t i = 0; i < chords.size(); ++i) {
            const double inTwoBars = std::fmod(static_cast<double>(i) / kRate, 8.0 * beat);
            const double swell = std::min(1.0, std::fmod(inTwoBars, 4.0 * beat) / beat);
            chords[i] = static_cast<float>(0.6 * swell) * (inTwoBars < 4.0 * beat ? first[i] : second[i]);
        }
        std::vector<double> bassTimes;
        for (double bar = 0.1; bar + 4.0 * beat < kSeconds; bar += 4.0 * beat)
            for (const double b : row.bass)
                bassTimes.push_back(bar + b * beat);
        std::vector<float> mix(drums.size());
        for (std::size_t i = 0; i < mix.size(); ++i)
            mix[i] = drums[i] + chords[i];
        analysistest::addPlucks(mix, bassTimes, kRate);
        const std::vector<float> noise = pinkNoise(mix.size(), row.seed);
        const auto noiseGain = static_cast<float>(rms(mix) / rms(noise) * std::pow(10.0, row.noiseAbove / 20.0));
        const auto level = static_cast<float>(0.12 / (rms(noise) * noiseGain));
        std::vector<float> noisy(mix.size());
        std::vector<float> noiseAlone(mix.size());
        std::vector<float> chordsUnder(mix.size());
        for (std::size_t i = 0; i < mix.size(); ++i) {
            noiseAlone[i] = level * noiseGain * noise[i];
            noisy[i] = level * mix[i] + noiseAlone[i];
            chordsUnder[i] = level * chords[i] + noiseAlone[i];
        }
        const std::string where = std::to_string(row.bpm) + " under pink noise " + std::to_string(row.noiseAbove)
            + " dB above the mix, seed " + std::to_string(row.seed);
        const Outcome o = inRange(noisy, 58, 195);
        EXPECT_TRUE(o.gridValid) << where;
        EXPECT_NEAR(o.bpm, row.bpm, 0.01 * row.bpm) << where;
        for (const auto& [beatless, what] : { std::pair { &noiseAlone, "its noise alone" },
                 std::pair { &chordsUnder, "its chords alone under the noise" } }) {
            const Outcome none = inRange(*beatless, 58, 195);
            EXPECT_EQ(none.bpm, 0.0) << where << ": " << what;
            EXPECT_FALSE(none.gridValid) << where << ": " << what;
        }
    }
}

TEST_F(BeatPresenceTest, APadAloneHasNoTempoButAKey)
{
    // C major and G major swelling in and out, seven seconds each.
    const std::vector<std::vector<int>> chords = { { 48, 60, 64, 67 }, { 43, 59, 62, 67 } };
    std::vector<float> signal(static_cast<std::size_t>(42.0 * kRate));
    const double length = 7.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto index = static_cast<std::size_t>(t / length);
        const double inChord = t - static_cast<double>(index) * length;
        const double swell = std::sin(M_PI * inChord / length);
        double x = 0.0;
        for (int note : chords[index % chords.size()])
            x += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (note - 69) / 12.0) * t);
        signal[i] = static_cast<float>(0.15 * swell * swell * x);
    }
    const Outcome outcome = analyse(signal);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.bpm, 0.0);
    EXPECT_FALSE(outcome.gridValid);
    EXPECT_NE(outcome.key, TrackDataChunk::kNoKey);
}

TEST_F(BeatPresenceTest, APadWithATremoloHasNoTempo)
{
    // A held A minor chord whose level throbs 1.875 times a second (the
    // period of 112.5 BPM), smoothly, as a pad's tremolo or chorus does: it
    // recurs, but strikes nothing.
    std::vector<float> signal(static_cast<std::size_t>(40.0 * kRate));
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double throb = 0.5 + 0.5 * std::sin(2.0 * M_PI * 1.875 * t);
        double x = 0.0;
        for (int note : { 57, 60, 64, 69 })
            x += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (note - 69) / 12.0) * t);
        signal[i] = static_cast<float>(0.15 * (0.2 + 0.8 * throb * throb * throb) * x);
    }
    const Outcome outcome = analyse(signal);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.bpm, 0.0);
    EXPECT_FALSE(outcome.gridValid);
    EXPECT_NE(outcome.key, TrackDataChunk::kNoKey);
    // Under pink noise louder than it the noise's hits strike anything, and
    // the throb stands out in the bands' onsets and power, in its low band
    // too; but it swells smoothly, lifting none of the faster harmonics a
    // hit's sharp rise gives.
    const std::vector<float> noise = pinkNoise(signal.size(), 31);
    for (const double above : { 6.0, 10.0, 12.0 }) {
        const auto gain = static_cast<float>(rms(signal) / rms(noise) * std::pow(10.0, above / 20.0));
        const auto level = static_cast<float>(0.12 / (rms(noise) * gain));
        std::vector<float> noisy(signal.size());
        for (std::size_t i = 0; i < noisy.size(); ++i)
            noisy[i] = level * (signal[i] + gain * noise[i]);
        const Outcome under = inRange(noisy, 58, 195);
        EXPECT_EQ(under.bpm, 0.0) << "under pink noise " << above << " dB above it";
        EXPECT_FALSE(under.gridValid) << "under pink noise " << above << " dB above it";
    }
}

TEST_F(BeatPresenceTest, ABeatlessIntroDoesNotHalveTheTempo)
{
    // Sixteen bars of held chords, then the drums at 126 BPM.
    const double bpm = 126.0;
    const double intro = 16.0 * 4.0 * 60.0 / bpm;
    const std::vector<float> drums = analysistest::drums(bpm, 30.0, kRate, true, 0.0);
    const std::vector<float> pad = analysistest::chord({ 57, 60, 64 }, intro + 30.0, kRate);
    std::vector<float> signal(pad.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const auto d = static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(std::lround(intro * kRate));
        signal[i] = 0.2f * pad[i]
            + (d >= 0 && static_cast<std::size_t>(d) < drums.size() ? 0.7f * drums[static_cast<std::size_t>(d)] : 0.0f);
    }
    EXPECT_NEAR(analyse(signal).bpm, bpm, 0.05);
}

TEST_F(BeatPresenceTest, ChordsKeepingTimeMoreSteadilyThanTheDrumsLeaveATempo)
{
    // A held pad with chords struck on 1 and 3 throughout, the drums at 122
    // BPM from the seventeenth bar: the chords' time is the clearer, but
    // what strikes the beat is the drums, and the track has a tempo.
    const double bpm = 122.0;
    const double beat = 60.0 / bpm;
    const double intro = 16.0 * 4.0 * beat;
    const std::vector<float> drums = analysistest::drums(bpm, 30.0, kRate, false, 0.0);
    const auto stab = decaying(1.0, 0.25, [](double t) {
        double x = 0.0;
        for (int note : { 57, 60, 64 })
            x += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (note - 69) / 12.0) * t);
        return x / 3.0;
    });
    std::vector<float> signal = analysistest::chord({ 45, 57, 60, 64 }, intro + 30.0, kRate);
    for (float& x : signal)
        x *= 0.3f;
    for (int b = 0; b * beat < intro + 30.0; b += 2)
        add(signal, b * beat, stab, 0.15f);
    const auto start = static_cast<std::size_t>(std::lround(intro * kRate));
    for (std::size_t i = 0; i < drums.size() && start + i < signal.size(); ++i)
        signal[start + i] += 0.7f * drums[i];
    const Outcome outcome = analyse(signal);
    EXPECT_GT(outcome.bpm, 0.0);
    EXPECT_TRUE(outcome.gridValid);
}

} // namespace

// A soft tune high up over a loud held chord reads alike at every level: a
// semitone band there spans many bins, and what a 16-bit copy's noise
// leaves of each bin, summed over them, stood 36 dB down well above the
// floor its notes rise from, so that they rose a fraction as far as in the
// loud copy and the mean rise around them stood higher: too few counted as
// struck, and the copy read no tempo or another. Each band is now taken
// less what the noise leaves there on average, and rises from no lower
// than a few times that residue's spread.
TEST_F(BeatPresenceTest, ASoftTuneHighUpReadsAlikeAtEveryLevel)
{
    const struct {
        double bpm;
        float level; // of the tune against the chord's
    } tunes[] = { { 96.0, 0.0015f }, { 112.0, 0.003f }, { 130.0, 0.0015f } };
    const std::vector<float> chord = analysistest::chord({ 40, 47, 52 }, 40.0, static_cast<int>(kRate));
    for (const auto& t : tunes) {
        std::vector<float> master = tune(t.bpm, { 93, 96, 100, 96, 93, 88, 91, 88 }, 2, 0.02, 0.1, 0.6, 45);
        for (std::size_t i = 0; i < master.size(); ++i)
            master[i] = t.level * master[i] + 0.4f * (i < chord.size() ? chord[i] : 0.0f);
        double loud = 0.0;
        for (const int down : { 0, 1, 6, 24, 36 }) {
            const std::vector<float> signal = down == 0 ? master : analysistest::sixteenBitCopy(master, down);
            const Outcome o = inRange(signal, kRanges[0].first, kRanges[0].second);
            const std::string where = "a tune at " + std::to_string(t.bpm) + ", " + std::to_string(down) + " dB down";
            expectFamilyInRange(o, t.bpm, kRanges[0], 0.01, where);
            if (down == 0)
                loud = o.bpm;
            else
                EXPECT_NEAR(o.bpm, loud, 0.02) << where;
        }
    }
}
