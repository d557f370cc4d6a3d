#include "playback/deck/source/memorysampleprovider.h"
#include "playback/deck/stretch/elastiquereader.h"
#include "soundengine/stretch/rubberbandkit.h"

#include "testsupport/logcapture.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// What the scripted kit was asked.
struct KitLog {
    struct Sent {
        float pitch;
        float stretch;
        long readsBefore;
    };
    std::vector<Sent> sent;
    long reads = 0; // set by the test as it reads
    int startError = 0; // what startBlock returns
    int stepError = 0; // what processBlockStep returns
    int createError = 0; // what createInstance returns
    long starts = 0;
};

// A kit that passes its input through unchanged, in blocks of 256 frames
// finished in two steps.
class ScriptedKit : public StretchKit
{
public:
    static constexpr std::int32_t kBlock = 256;

    explicit ScriptedKit(std::shared_ptr<KitLog> log)
        : m_log(std::move(log))
    {
    }
    int createInstance(unsigned int channels, float, float) override
    {
        m_channels = channels;
        m_held.assign(channels, std::vector<float>(kBlock));
        return m_log->createError;
    }
    void destroyInstance() override { }
    void resetInstance() override { m_consumed = 0; }
    std::int32_t maxFramesNeeded() const override { return 1024; }
    void setStretchAndPitch(float& pitch, bool, float stretch) override
    {
        m_log->sent.push_back({ pitch, stretch, m_log->reads });
    }
    std::int32_t firstBlockFramesNeeded() override { return kBlock; }
    std::int32_t processFirstBlock(
        const float* const* input, std::int32_t frames, float* const* output, std::int32_t capacity) override
    {
        const std::int32_t n = std::min(frames, capacity);
        for (unsigned int c = 0; c < m_channels; ++c)
            std::copy(input[c], input[c] + n, output[c]);
        m_consumed += frames;
        return n;
    }
    std::int32_t nextBlockFramesNeeded() override { return kBlock; }
    int startBlock(const float* const* input, std::int32_t frames) override
    {
        ++m_log->starts;
        if (m_log->startError != 0) {
            m_frames = 0;
            return m_log->startError;
        }
        for (unsigned int c = 0; c < m_channels; ++c)
            std::copy(input[c], input[c] + frames, m_held[c].begin());
        m_frames = frames;
        m_consumed += frames;
        return 0;
    }
    std::int32_t blockStepCount() override { return 2; }
    int processBlockStep() override { return m_log->stepError; }
    std::int32_t collectBlockOutput(float* const* output, std::int32_t capacity) override
    {
        const std::int32_t n = std::min(m_frames, capacity);
        for (unsigned int c = 0; c < m_channels; ++c)
            std::copy(m_held[c].begin(), m_held[c].begin() + n, output[c]);
        return n;
    }
    std::int32_t inputPosition() const override { return m_consumed; }

private:
    std::shared_ptr<KitLog> m_log;
    unsigned int m_channels = 0;
    std::vector<std::vector<float>> m_held;
    std::int32_t m_frames = 0;
    std::int32_t m_consumed = 0;
};

// A memory track that remembers where each block read started.
class RecordingProvider : public MemorySampleProvider
{
public:
    using MemorySampleProvider::MemorySampleProvider;
    void readSamples(float** channels, std::uint32_t count, std::int32_t start, std::uint32_t frames) override
    {
        starts.push_back(start);
        framesRead += frames;
        MemorySampleProvider::readSamples(channels, count, start, frames);
    }
    std::vector<std::int32_t> starts;
    long framesRead = 0;
};

// A track whose frame i holds i / 100000 on both channels.
std::shared_ptr<RecordingProvider> rampTrack(long frames)
{
    std::vector<float> ramp(static_cast<std::size_t>(frames));
    for (long i = 0; i < frames; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<float>(i) / 100000.0f;
    return std::make_shared<RecordingProvider>(ramp, ramp, kRate);
}

std::shared_ptr<RecordingProvider> sineTrack(double seconds, double frequency)
{
    std::vector<float> sine(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * frequency * static_cast<double>(i) / kRate));
    return std::make_shared<RecordingProvider>(sine, sine, kRate);
}

struct Scripted {
    std::shared_ptr<KitLog> log = std::make_shared<KitLog>();
    std::shared_ptr<RecordingProvider> track;
    std::unique_ptr<ElastiqueReader> reader;
};

Scripted scripted(long frames = 100000)
{
    Scripted s;
    s.track = rampTrack(frames);
    s.reader = std::make_unique<ElastiqueReader>(s.track, 1, std::make_unique<ScriptedKit>(s.log));
    EXPECT_TRUE(s.reader->setSystemSampleRate(kRate));
    return s;
}

double power(const std::vector<double>& w, double f)
{
    const double k = 2.0 * std::cos(2.0 * kPi * f / kRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const double v : w) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The Hann-windowed level of x at f, from `from` on.
double levelAt(const std::vector<float>& x, std::size_t from, double f)
{
    const std::size_t n = x.size() - from;
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1)));
    return std::sqrt(power(w, f));
}

// The strongest frequency in [lo, hi] (Hann window; whole hertz, then 0.05 Hz).
double peakFrequency(const std::vector<float>& x, double lo, double hi)
{
    const std::size_t n = x.size();
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1)));
    const auto search = [&](double from, double to, double step) {
        double best = -1.0;
        double bestF = from;
        for (double f = from; f <= to; f += step) {
            const double p = power(w, f);
            if (p > best) {
                best = p;
                bestF = f;
            }
        }
        return bestF;
    };
    return search(search(lo, hi, 1.0) - 1.0, search(lo, hi, 1.0) + 1.0, 0.05);
}

} // namespace

TEST(ElastiqueReader, TurnsSpeedsIntoStretches)
{
    struct Case {
        double speed;
        double stretch;
    };
    const Case cases[] = { { 0.0, 1000.0 }, { 4.0, 0.45 }, { 1.0, 1.0 }, { 0.5, 2.0 }, { -1.0, 0.45 },
        { std::numeric_limits<double>::quiet_NaN(), 0.45 }, { 0.0005, 1000.0 } };
    for (const Case& c : cases) {
        Scripted s = scripted();
        s.reader->setSpeed(c.speed);
        EXPECT_DOUBLE_EQ(s.reader->targetStretch(), c.stretch) << c.speed;
        EXPECT_DOUBLE_EQ(s.reader->currentStretch(), c.stretch) << c.speed;
    }
}

TEST(ElastiqueReader, AJumpToTheStartFetchesFromTwoFramesBefore)
{
    Scripted s = scripted();
    ASSERT_FALSE(s.track->starts.empty());
    EXPECT_EQ(s.track->starts.front(), -2);
    EXPECT_DOUBLE_EQ(s.reader->jumpBasePosition(), -2.0);
    EXPECT_DOUBLE_EQ(s.reader->nextPositionWhenReadingContinuous(), 0.0);
    s.track->starts.clear();
    s.reader->jumpToUnstretchedPosition(5000.0);
    ASSERT_FALSE(s.track->starts.empty());
    EXPECT_EQ(s.track->starts.front(), 4998);
    EXPECT_DOUBLE_EQ(s.reader->nextPositionWhenReadingContinuous(), 5000.0);
    // Output sizes from the kit's largest input.
    EXPECT_EQ(s.reader->maxInputFrames(), 1024);
    EXPECT_EQ(s.reader->outputBufferLength(), 1024 * 10 + 100);
}

TEST(ElastiqueReader, ReadsThePassedThroughTrackFrameByFrame)
{
    Scripted s = scripted();
    s.reader->jumpToUnstretchedPosition(1000.0);
    float frame[2];
    for (int i = 0; i < 3000; ++i) {
        s.reader->readContinuousSample(2, frame, 1000.0 + i);
        ASSERT_FLOAT_EQ(frame[0], static_cast<float>(1000 + i) / 100000.0f) << i;
        ASSERT_EQ(frame[1], frame[0]);
    }
    // Between frames the two neighbours are mixed.
    s.reader->readContinuousSample(2, frame, 4000.25);
    EXPECT_NEAR(frame[0], 4000.25f / 100000.0f, 1e-6f);
}

TEST(ElastiqueReader, LimitsThePitchSoThatPitchTimesStretchStaysAbove005)
{
    struct Case {
        double speed;
        double pitch;
        double sentProduct; // pitch sent × stretch
    };
    const Case cases[] = { { 4.0, 0.1, 0.051 }, { 4.0, 1.0, 0.45 }, { 1.0, 0.04, 0.051 }, { 1.0, 0.05, 0.05 } };
    for (const Case& c : cases) {
        Scripted s = scripted();
        s.reader->setSpeed(c.speed);
        s.reader->setPitch(c.pitch);
        s.log->sent.clear();
        s.reader->jumpToUnstretchedPosition(0.0);
        ASSERT_EQ(s.log->sent.size(), 1u);
        const KitLog::Sent& sent = s.log->sent.front();
        EXPECT_NEAR(static_cast<double>(sent.pitch) * sent.stretch, c.sentProduct, 1e-5) << c.speed << " " << c.pitch;
        EXPECT_FLOAT_EQ(s.reader->currentPitch(), static_cast<float>(c.pitch)) << "kept unlimited";
    }
}

TEST(ElastiqueReader, SendsChangesToTheKitAtMostEvery4096Reads)
{
    Scripted s = scripted(200000);
    s.log->sent.clear();
    float frame[2];
    double position = 0.0;
    s.reader->setPitch(1.1);
    for (long i = 0; i < 20000; ++i) {
        s.log->reads = i;
        if (i == 5000)
            s.reader->setPitch(0.9);
        s.reader->readContinuousSample(2, frame, position);
        position += 1.0;
    }
    ASSERT_EQ(s.log->sent.size(), 2u);
    EXPECT_GE(s.log->sent[0].readsBefore, 4096);
    EXPECT_FLOAT_EQ(s.log->sent[0].pitch, 1.1f);
    EXPECT_GE(s.log->sent[1].readsBefore - s.log->sent[0].readsBefore, 4096);
    EXPECT_FLOAT_EQ(s.log->sent[1].pitch, 0.9f);
}

// A rate it cannot play, or a stretcher that cannot be made: a warning,
// silence from the reader, and the program goes on.
TEST(ElastiqueReader, ARateItCannotPlayWarnsAndReadsSilence)
{
    struct Case {
        const char* what;
        double rate;
        int createError;
    };
    const Case cases[] = { { "rate", 384000.0, 0 }, { "no stretcher", kRate, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto track = rampTrack(1000);
        const auto log = std::make_shared<KitLog>();
        log->createError = c.createError;
        ElastiqueReader reader(track, 1, std::make_unique<ScriptedKit>(log));
        const testsupport::LogCapture capture;
        EXPECT_FALSE(reader.setSystemSampleRate(c.rate));
        EXPECT_FALSE(reader.hasInstance());
        ASSERT_EQ(capture.entries().size(), 1u);
        EXPECT_EQ(capture.entries()[0].type, QtWarningMsg);
        float frame[2] = { 1.0f, 1.0f };
        reader.readContinuousSample(2, frame, 500.0);
        EXPECT_EQ(frame[0], 0.0f);
        EXPECT_EQ(frame[1], 0.0f);
    }
}

TEST(ElastiqueReader, ABlockTheKitRefusesIsSkippedAndNotedForTheIdleSide)
{
    struct Case {
        const char* name;
        int startError;
        int stepError;
        const char* text;
    };
    const Case cases[] = {
        { "start", 7, 0, "ProcessData(...) error: " },
        { "step", 0, 5, "error during Elastique ProcessData!" },
    };
    for (const Case& c : cases) {
        const auto track = sineTrack(3.0, 440.0);
        const auto log = std::make_shared<KitLog>();
        ElastiqueReader reader(track, 1, std::make_unique<ScriptedKit>(log));
        ASSERT_TRUE(reader.setSystemSampleRate(kRate));
        float frame[2];
        double position = 0.0;
        for (int i = 0; i < 2000; ++i, position += 1.0)
            reader.readContinuousSample(2, frame, position);
        log->startError = c.startError;
        log->stepError = c.stepError;
        const long startsBefore = log->starts;
        const testsupport::LogCapture capture;
        for (int i = 0; i < 44100; ++i, position += 1.0) {
            reader.readContinuousSample(2, frame, position);
            ASSERT_TRUE(std::isfinite(frame[0])) << c.name;
        }
        EXPECT_TRUE(capture.entries().empty()) << c.name << ": nothing logged on the audio thread";
        // A block's worth of reads per try, not a try per read.
        EXPECT_LE(log->starts - startsBefore, 44100 / 128) << c.name;
        EXPECT_GT(reader.failedBlocks(), 0u) << c.name;
        std::size_t noted = 0;
        EXPECT_GT(reader.drainKitLog([&](const StretchLog::Entry& e) {
            EXPECT_STREQ(e.text.data(), c.text);
            ++noted;
        }),
            0u)
            << c.name;
        EXPECT_LE(noted, StretchLog::kCapacity);
        // Once the kit takes blocks again, the track plays on.
        log->startError = 0;
        log->stepError = 0;
        float largest = 0.0f;
        for (int i = 0; i < 4096; ++i, position += 1.0) {
            reader.readContinuousSample(2, frame, position);
            if (i > 2048)
                largest = std::max(largest, std::fabs(frame[0]));
        }
        EXPECT_GT(largest, 0.4f) << c.name;
    }
}

TEST(ElastiqueReader, PlaysASineFasterWithTheSamePitch)
{
    const auto track = sineTrack(6.0, 440.0);
    ElastiqueReader reader(track, 1);
    ASSERT_TRUE(reader.setSystemSampleRate(kRate));
    reader.setSpeed(1.08);
    reader.jumpToUnstretchedPosition(0.0);
    const long frames = static_cast<long>(kRate * 3);
    std::vector<float> out(static_cast<std::size_t>(frames));
    float frame[2];
    long readAtMark = 0;
    const long mark = static_cast<long>(kRate);
    for (long i = 0; i < frames; ++i) {
        if (i == mark)
            readAtMark = track->framesRead;
        reader.readContinuousSample(2, frame, static_cast<double>(i) * 1.08);
        out[static_cast<std::size_t>(i)] = frame[0];
        ASSERT_EQ(reader.driftCorrection(), 1.0) << "Rubber Band keeps the ratio itself";
    }
    const std::vector<float> tail(out.begin() + 8192, out.end());
    EXPECT_NEAR(peakFrequency(tail, 420.0, 500.0), 440.0, 1.0);
    // Once the kit holds its backlog, the track is consumed at the speed.
    EXPECT_NEAR(
        static_cast<double>(track->framesRead - readAtMark) / static_cast<double>(frames - mark), 1.08, 1.08 * 0.003);
}

TEST(ElastiqueReader, AFarJumpStartsWithoutAStep)
{
    const auto track = sineTrack(10.0, 440.0);
    ElastiqueReader reader(track, 1);
    ASSERT_TRUE(reader.setSystemSampleRate(kRate));
    float frame[2];
    double position = 0.0;
    for (int i = 0; i < 20000; ++i, position += 1.0)
        reader.readContinuousSample(2, frame, position);
    reader.jumpToUnstretchedPosition(300000.0);
    float previous = 0.0f;
    float largest = 0.0f;
    position = 300000.0;
    for (int i = 0; i < 8192; ++i, position += 1.0) {
        reader.readContinuousSample(2, frame, position);
        if (i > 0)
            largest = std::max(largest, std::fabs(frame[0] - previous));
        previous = frame[0];
    }
    // 0.5 × 2π × 440 / 44100 ≈ 0.031 between frames of the sine itself.
    EXPECT_LT(largest, 0.05f);
}

// The drift correction, fed the input position the stretcher's output has
// reached, keeps the clicks on their frames: the worst lands 3.7 ms off.
TEST(ElastiqueReader, ClicksStayOnTheirFramesWhileTheSpeedToggles)
{
    // 120 BPM: a 5 ms burst every half second.
    const long length = static_cast<long>(kRate * 30);
    std::vector<float> clicks(static_cast<std::size_t>(length), 0.0f);
    const long beat = static_cast<long>(kRate / 2);
    for (long b = beat; b + 220 < length; b += beat)
        for (long i = 0; i < 220; ++i)
            clicks[static_cast<std::size_t>(b + i)]
                = static_cast<float>(0.8 * std::sin(2.0 * kPi * 2000.0 * static_cast<double>(i) / kRate));
    const auto track = std::make_shared<RecordingProvider>(clicks, clicks, kRate);
    ElastiqueReader reader(track, 1);
    ASSERT_TRUE(reader.setSystemSampleRate(kRate));
    // As the streamer does: the speed first, then the jump that starts playing.
    reader.setSpeed(0.92);
    reader.jumpToUnstretchedPosition(0.0);
    const long frames = static_cast<long>(kRate * 20);
    std::vector<float> out(static_cast<std::size_t>(frames));
    std::vector<double> positions(static_cast<std::size_t>(frames));
    double position = 0.0;
    float frame[2];
    const long toggle = static_cast<long>(kRate * 2);
    for (long i = 0; i < frames; ++i) {
        const double speed = (i / toggle) % 2 == 0 ? 0.92 : 1.08;
        reader.setSpeed(speed);
        reader.readContinuousSample(2, frame, position);
        out[static_cast<std::size_t>(i)] = frame[0];
        positions[static_cast<std::size_t>(i)] = position;
        position += speed;
    }
    // Each click's loudest frame (the middle of its burst, which the
    // stretcher smears least) should sound at the first output frame whose
    // position reaches it.
    int checked = 0;
    double worstMs = 0.0;
    std::size_t n = 0;
    for (long b = beat; b < static_cast<long>(positions.back()) - beat; b += beat) {
        while (n < positions.size() && positions[n] < static_cast<double>(b + 110))
            ++n;
        long loudest = -1;
        float peak = 0.2f;
        for (long i = std::max(static_cast<long>(n) - 2205, 0L); i < static_cast<long>(n) + 2205 && i < frames; ++i) {
            if (std::fabs(out[static_cast<std::size_t>(i)]) > peak) {
                peak = std::fabs(out[static_cast<std::size_t>(i)]);
                loudest = i;
            }
        }
        ASSERT_GE(loudest, 0) << "the click at " << b << " is missing";
        worstMs = std::max(worstMs, std::fabs(static_cast<double>(loudest - static_cast<long>(n))) * 1000.0 / kRate);
        ++checked;
    }
    EXPECT_GT(checked, 30);
    EXPECT_LT(worstMs, 5.0);
    RecordProperty("worstClickMs", std::to_string(worstMs));
}

TEST(ElastiqueReader, AnUnprimedReaderReadsNothingUntilItsFirstRestart)
{
    const auto log = std::make_shared<KitLog>();
    const auto track = rampTrack(100000);
    ElastiqueReader reader(track, 1, std::make_unique<ScriptedKit>(log));
    ASSERT_TRUE(reader.setSystemSampleRate(kRate, false));
    for (const double speed : { 1.08, 0.92, 1.5 })
        reader.setSpeed(speed);
    EXPECT_TRUE(track->starts.empty()) << "a speed change before the restart reads no input";
    reader.jumpToUnstretchedPosition(50000.0);
    ASSERT_FALSE(track->starts.empty());
    EXPECT_EQ(track->starts.front(), 49998);
    const auto before = track->starts.size();
    reader.setSpeed(1.0);
    float out[2] = {};
    reader.readContinuousSample(2, out, 50000.0);
    EXPECT_GE(track->starts.size(), before) << "once restarted, speed changes process as before";
    for (const std::int32_t start : track->starts)
        EXPECT_GE(start, 49998) << "nothing read from the start of the track";
}

// A key change builds a reader at its pitch: a 440 Hz sine under key lock
// comes out shifted by it, an octave up and down included, and keeps
// sounding. Pitched up, the engine used to ask for a frame or two a block;
// the drift correction, which divides by the block, swung the stretch apart
// and the output fell silent after half a second. Everything after the
// reader was built runs as on the audio thread: tempo changes down and up,
// and restarts, allocate nothing.
TEST(ElastiqueReader, PlaysAtThePitchItWasBuiltAtWithoutAllocating)
{
    const auto track = sineTrack(8.0, 440.0);
    for (const double semitones : { -12.0, -7.0, 2.0, 7.0, 12.0 }) {
        const double expected = 440.0 * std::pow(2.0, semitones / 12.0);
        ElastiqueReader reader(track, 1);
        reader.setPitch(std::pow(2.0, semitones / 12.0));
        ASSERT_TRUE(reader.setSystemSampleRate(kRate));
        // The test track's record of its reads grows outside the scope.
        track->starts.clear();
        track->starts.reserve(1 << 16);
        const long frames = static_cast<long>(kRate * 3);
        std::vector<float> out(static_cast<std::size_t>(frames));
        float frame[2];
        ulvo::RealtimeScope::Counts counts;
        {
            ulvo::RealtimeScope scope;
            reader.jumpToUnstretchedPosition(0.0);
            for (long i = 0; i < frames; ++i) {
                reader.readContinuousSample(2, frame, static_cast<double>(i));
                out[static_cast<std::size_t>(i)] = frame[0];
            }
            // Tempo 120 -> 110 and 120 -> 126 while playing, then a jump.
            double position = static_cast<double>(frames);
            for (const double speed : { 110.0 / 120.0, 126.0 / 120.0 }) {
                reader.setSpeed(speed);
                for (int i = 0; i < 22050; ++i, position += speed)
                    reader.readContinuousSample(2, frame, position);
            }
            reader.jumpToUnstretchedPosition(44100.0);
            position = 44100.0;
            for (int i = 0; i < 22050; ++i, position += 126.0 / 120.0)
                reader.readContinuousSample(2, frame, position);
            counts = scope.counts();
        }
        const std::vector<float> tail(out.begin() + 22050, out.end());
        EXPECT_NEAR(peakFrequency(tail, expected - 30.0, expected + 30.0), expected, 1.0) << semitones;
        // The new key, not a residue of the old one.
        EXPECT_GT(levelAt(tail, 0, expected), 10.0 * levelAt(tail, 0, 440.0)) << semitones;
        double energy = 0.0;
        for (std::size_t i = out.size() - 22050; i < out.size(); ++i)
            energy += static_cast<double>(out[i]) * out[i];
        EXPECT_GT(std::sqrt(energy / 22050.0), 0.2) << semitones << " semitones: the last half second is silent";
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            EXPECT_TRUE(counts.clean()) << semitones << " semitones: " << counts.allocations << " allocations, "
                                        << counts.frees << " frees";
        }
    }
}

// A reader whose kit has a deck's spare takes the engine and the buffers
// built ahead there, and reads bit for bit what a reader that built its own
// reads. An engine and buffers of another rate are not taken, and freed.
TEST(ElastiqueReader, TakesTheEngineAndBuffersBuiltAheadAndReadsAsWithItsOwn)
{
    const auto spare = std::make_shared<StretcherSpare>();
    ASSERT_TRUE(ElastiqueReader::prepareSpareEngine(*spare, 2, kRate, 1.0));
    EXPECT_TRUE(spare->holdsEngine());
    EXPECT_FALSE(ElastiqueReader::prepareSpareEngine(*spare, 2, 8000.0, 1.0));
    const auto read = [](ElastiqueReader& reader) {
        std::vector<float> out;
        float frame[2];
        reader.setSpeed(1.08);
        reader.jumpToUnstretchedPosition(0.0);
        for (long i = 0; i < static_cast<long>(kRate); ++i) {
            reader.readContinuousSample(2, frame, static_cast<double>(i) * 1.08);
            out.insert(out.end(), frame, frame + 2);
        }
        return out;
    };
    ElastiqueReader taking(sineTrack(3.0, 440.0), 1, std::make_unique<RubberBandKit>(spare));
    ASSERT_TRUE(taking.setSystemSampleRate(kRate));
    EXPECT_FALSE(spare->holdsEngine());
    EXPECT_EQ(spare->taken(), 1u);
    EXPECT_FALSE(spare->holdsBuffers(
        2, static_cast<unsigned>(taking.maxInputFrames()), static_cast<unsigned>(taking.outputBufferLength())));
    ElastiqueReader building(sineTrack(3.0, 440.0), 1);
    ASSERT_TRUE(building.setSystemSampleRate(kRate));
    EXPECT_EQ(taking.outputBufferLength(), building.outputBufferLength());
    EXPECT_TRUE(read(taking) == read(building));

    // Built for 96 kHz, neither suits a reader at 44.1 kHz, nor any later
    // one of the deck.
    ASSERT_TRUE(ElastiqueReader::prepareSpareEngine(*spare, 2, 96000.0, 1.0));
    const unsigned int highOutput = static_cast<unsigned>(building.outputBufferLength()) * 2u - 100u;
    ASSERT_TRUE(spare->holdsEngine());
    ASSERT_TRUE(spare->holdsBuffers(2, static_cast<unsigned>(building.maxInputFrames()), highOutput));
    ElastiqueReader other(sineTrack(3.0, 440.0), 1, std::make_unique<RubberBandKit>(spare));
    ASSERT_TRUE(other.setSystemSampleRate(kRate));
    EXPECT_EQ(spare->taken(), 1u);
    EXPECT_FALSE(spare->holdsEngine());
    EXPECT_FALSE(spare->holdsBuffers(2, static_cast<unsigned>(other.maxInputFrames()), highOutput));
}
