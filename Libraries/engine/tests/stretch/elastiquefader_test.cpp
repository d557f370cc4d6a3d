#include "playback/deck/source/memorysampleprovider.h"
#include "playback/deck/stretch/elastiquefader.h"
#include "playback/deck/stretch/elastiquestreamer.h"

#include "testsupport/logcapture.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr float kUnstretched = 0.5f;
constexpr float kStretched = 1.0f;

// A kit whose every output frame is 1.0, in blocks of 256 input frames, so the
// stretched side is told apart from the track (0.5 everywhere).
class ConstantKit : public StretchKit
{
public:
    static constexpr std::int32_t kBlock = 256;

    int createInstance(unsigned int channels, float, float) override
    {
        m_channels = channels;
        m_log.write("created for channels", 1, channels, 0.0);
        return 0;
    }
    std::size_t drainLog(const std::function<void(const StretchLog::Entry&)>& sink) override
    {
        return m_log.drain(sink);
    }
    void destroyInstance() override { }
    void resetInstance() override { m_consumed = 0; }
    std::int32_t maxFramesNeeded() const override { return 1024; }
    void setStretchAndPitch(float&, bool, float) override { }
    std::int32_t firstBlockFramesNeeded() override { return kBlock; }
    std::int32_t processFirstBlock(
        const float* const*, std::int32_t frames, float* const* output, std::int32_t capacity) override
    {
        const std::int32_t n = std::min(frames, capacity);
        for (unsigned int c = 0; c < m_channels; ++c)
            std::fill(output[c], output[c] + n, kStretched);
        m_consumed += frames;
        return n;
    }
    std::int32_t nextBlockFramesNeeded() override { return kBlock; }
    int startBlock(const float* const*, std::int32_t frames) override
    {
        m_frames = frames;
        m_consumed += frames;
        return 0;
    }
    std::int32_t blockStepCount() override { return 2; }
    int processBlockStep() override { return 0; }
    std::int32_t collectBlockOutput(float* const* output, std::int32_t capacity) override
    {
        const std::int32_t n = std::min(m_frames, capacity);
        for (unsigned int c = 0; c < m_channels; ++c)
            std::fill(output[c], output[c] + n, kStretched);
        return n;
    }
    std::int32_t inputPosition() const override { return m_consumed; }

private:
    StretchLog m_log;
    unsigned int m_channels = 0;
    std::int32_t m_frames = 0;
    std::int32_t m_consumed = 0;
};

std::shared_ptr<MemorySampleProvider> constantTrack(double seconds = 5.0)
{
    const std::vector<float> v(static_cast<std::size_t>(seconds * kRate), kUnstretched);
    return std::make_shared<MemorySampleProvider>(v, v, kRate);
}

std::unique_ptr<ElastiqueFader> makeFader(const std::shared_ptr<MemorySampleProvider>& track)
{
    auto fader = std::make_unique<ElastiqueFader>(track, 0, std::make_unique<ConstantKit>());
    EXPECT_TRUE(fader->setSystemSampleRate(kRate));
    return fader;
}

// Renders `frames` frames from `position` on at one frame per frame; the left
// channel of each.
std::vector<float> render(ElastiqueFader& fader, double& position, int frames)
{
    std::vector<float> left;
    for (int i = 0; i < frames; ++i) {
        float out[2] = {};
        fader.readOneSample(position, 2, out);
        left.push_back(out[0]);
        position += 1.0;
    }
    return left;
}

void makeStretched(ElastiqueFader& fader, double& position)
{
    fader.requestFadeToStretched();
    (void)render(fader, position, 102);
    ASSERT_EQ(fader.state(), ElastiqueFader::State::Stretched);
}

// An eight-channel track: every read writes a whole frame of eight values.
class EightChannelTrack : public MemorySampleProvider
{
public:
    EightChannelTrack()
        : MemorySampleProvider(std::vector<float>(44100, kUnstretched), std::vector<float>(44100, kUnstretched), kRate)
    {
    }
    unsigned int numberOfChannels() override { return 8; }
    void readInterpolatedFrame(double, unsigned int, float* frame) override
    {
        std::fill(frame, frame + 8, kUnstretched);
    }
};

} // namespace

TEST(ElastiqueFader, FadesToStretchedOverAHundredFrames)
{
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    double position = 1000.0;
    EXPECT_EQ(render(*fader, position, 1)[0], kUnstretched) << "a new fader renders unstretched";
    fader->requestFadeToStretched();
    const std::vector<float> frames = render(*fader, position, 101);
    for (int k = 1; k <= 100; ++k) {
        const double p = 0.01 * k;
        EXPECT_NEAR(frames[static_cast<std::size_t>(k - 1)], kStretched * p + kUnstretched * (1.0 - p), 1e-5) << k;
    }
    EXPECT_EQ(frames[100], kStretched) << "the 101st frame is stretched";
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);
}

TEST(ElastiqueFader, FadesToUnstretchedOverNinetyNineFrames)
{
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    double position = 1000.0;
    makeStretched(*fader, position);
    fader->requestFadeToUnstretched();
    const std::vector<float> frames = render(*fader, position, 100);
    for (int k = 1; k <= 99; ++k) {
        const double p = 0.01 * k;
        EXPECT_NEAR(frames[static_cast<std::size_t>(k - 1)], kUnstretched * p + kStretched * (1.0 - p), 1e-5) << k;
    }
    EXPECT_EQ(frames[99], kUnstretched) << "the 100th frame is unstretched";
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Unstretched);
}

TEST(ElastiqueFader, RequestsThatDoNotApplyChangeNothing)
{
    const auto track = constantTrack();
    {
        const auto fader = makeFader(track);
        double position = 0.0;
        fader->requestFadeToUnstretched();
        fader->requestContinuosFadeToUnstretched();
        EXPECT_EQ(render(*fader, position, 3), std::vector<float>(3, kUnstretched));
        EXPECT_EQ(fader->state(), ElastiqueFader::State::Unstretched);
    }
    {
        const auto fader = makeFader(track);
        double position = 0.0;
        makeStretched(*fader, position);
        fader->requestFadeToStretched();
        EXPECT_EQ(render(*fader, position, 3), std::vector<float>(3, kStretched));
        EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);
    }
}

TEST(ElastiqueFader, AStandingStretchedFaderRepeatsItsLastFrame)
{
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    double position = 500.0;
    makeStretched(*fader, position);
    float first[2] = {};
    float second[2] = { 9.0f, 9.0f };
    fader->readOneSample(position, 2, first);
    const double next = fader->streamer().reader().nextPositionWhenReadingContinuous();
    fader->readOneSample(position, 2, second);
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(fader->streamer().reader().nextPositionWhenReadingContinuous(), next) << "the stretcher did not move";
}

TEST(ElastiqueFader, JumpFadesMixTheOldAudioIntoTheNew)
{
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    double position = 2000.0;
    makeStretched(*fader, position);
    const long fadesBefore = fader->fades();
    fader->requestFade();
    position = 100000.0;
    (void)render(*fader, position, 1);
    EXPECT_EQ(fader->state(), ElastiqueFader::State::FadingBetweenPositions);
    EXPECT_EQ(fader->fadeValues(), 99u);
    (void)render(*fader, position, 100);
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);
    EXPECT_EQ(fader->fades(), fadesBefore + 1);
}

TEST(ElastiqueFader, DirectionChangesFadeOnlyOutsideScratching)
{
    struct Case {
        bool first;
        bool second;
        std::size_t ringValues;
    };
    const Case cases[] = { { false, false, 100 }, { true, false, 0 }, { false, true, 0 }, { true, true, 0 } };
    for (const Case& c : cases) {
        const auto track = constantTrack();
        const auto fader = makeFader(track);
        fader->setDirection(ulvoDj::PlayDirection::Backward, 3000.0, c.first, c.second);
        EXPECT_EQ(fader->fadeValues(), c.ringValues) << c.first << c.second;
        EXPECT_EQ(track->directionTranslator()->direction(), ulvoDj::PlayDirection::Backward);
    }
}

TEST(ElastiqueFader, SpeedLockRunsTheStretcherAtOne)
{
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    double position = 0.0;
    makeStretched(*fader, position);
    fader->setSpeed(1.25);
    fader->lockSpeed(true);
    (void)render(*fader, position, 2);
    EXPECT_DOUBLE_EQ(fader->streamer().reader().targetStretch(), 1.0);
    fader->lockSpeed(false);
    (void)render(*fader, position, 2);
    EXPECT_NE(fader->streamer().reader().targetStretch(), 1.0);
    EXPECT_DOUBLE_EQ(fader->appliedSpeed(), 1.25);
}

TEST(ElastiqueFader, SampleRateRatioAndRefusedRates)
{
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    EXPECT_TRUE(fader->setSystemSampleRate(48000.0));
    EXPECT_DOUBLE_EQ(fader->sampleRateRatio(), 0.91875);

    // A rate the stretcher cannot run plays unstretched instead of silence.
    double position = 0.0;
    makeStretched(*fader, position);
    EXPECT_FALSE(fader->setSystemSampleRate(4000.0));
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Unstretched);
    EXPECT_EQ(render(*fader, position, 1)[0], kUnstretched);
}

TEST(ElastiqueStreamer, RestartsTheReaderTenFramesFromItsContinuation)
{
    struct Case {
        double offset;
        bool restarts;
    };
    const Case cases[]
        = { { 0.0, false }, { 9.99, false }, { -9.99, false }, { 10.0, true }, { -10.0, true }, { 5000.0, true } };
    for (const Case& c : cases) {
        const auto track = constantTrack();
        ElastiqueStreamer streamer(track, 2, std::make_unique<ConstantKit>());
        ASSERT_TRUE(streamer.setSystemSampleRate(kRate));
        float out[2] = {};
        for (int i = 0; i < 200; ++i)
            streamer.readOneSample(1000.0 + i, 2, out);
        const long before = streamer.restarts();
        const double target = streamer.reader().nextPositionWhenReadingContinuous() + c.offset;
        EXPECT_EQ(streamer.needToJump(target, 10.0), c.restarts) << c.offset;
        EXPECT_EQ(streamer.diffOfCurrentReaderTo(target) > 0.0, c.offset > 0.0) << c.offset;
        streamer.readOneSample(target, 2, out);
        EXPECT_EQ(streamer.restarts() - before, c.restarts ? 1 : 0) << c.offset;
    }
}

TEST(ElastiqueStreamer, SpeedWaitsForTheNextReadAndANewRateStartsAtZero)
{
    const auto track = constantTrack();
    ElastiqueStreamer streamer(track, 2, std::make_unique<ConstantKit>());
    ulvoElastique::initElastiqueDispatcher();
    ASSERT_TRUE(streamer.setSystemSampleRate(kRate));
    float out[2] = {};
    streamer.readOneSample(0.0, 2, out);
    const double stretch = streamer.reader().targetStretch();
    streamer.setSpeed(1.08);
    streamer.setForceBasicMode(true);
    EXPECT_EQ(streamer.reader().targetStretch(), stretch);
    streamer.readOneSample(1.0, 2, out);
    EXPECT_NE(streamer.reader().targetStretch(), stretch);

    for (int i = 2; i < 500; ++i)
        streamer.readOneSample(i, 2, out);
    ASSERT_TRUE(streamer.setSystemSampleRate(48000.0));
    EXPECT_TRUE(streamer.needToJump(500.0, 10.0));
    EXPECT_FALSE(streamer.needToJump(5.0, 10.0));
}

TEST(ElastiqueFader, ANewRateIsBuiltAsideAndSwappedIn)
{
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    double position = 1000.0;
    makeStretched(*fader, position);

    fader->beginRateChange();
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Unstretched);
    EXPECT_EQ(render(*fader, position, 1)[0], kUnstretched) << "unstretched while the rate changes";

    std::unique_ptr<ElastiqueFader::RateChange> change;
    std::thread idle([&] { change = fader->prepareRateChange(48000.0, std::make_unique<ConstantKit>()); });
    idle.join();
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->usable);
    EXPECT_EQ(render(*fader, position, 1)[0], kUnstretched);
    const ElastiqueStreamer* fresh = change->streamer.get();
    {
        ulvo::RealtimeScope scope;
        fader->applyRateChange(*change);
        EXPECT_TRUE(
            scope.counts().clean() || !ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    }
    EXPECT_EQ(&fader->streamer(), fresh);
    ASSERT_NE(change->streamer, nullptr) << "the change holds the old streamer";
    change.reset();
    EXPECT_DOUBLE_EQ(fader->sampleRateRatio(), 0.91875);
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Stretched);
    EXPECT_EQ(render(*fader, position, 1)[0], kStretched);

    // A rate the stretcher refuses keeps the deck unstretched.
    fader->beginRateChange();
    change = fader->prepareRateChange(1000.0, std::make_unique<ConstantKit>());
    EXPECT_FALSE(change->usable);
    fader->applyRateChange(*change);
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Unstretched);
    EXPECT_EQ(render(*fader, position, 1)[0], kUnstretched);
}

TEST(ElastiqueFader, TheIdleSideLogsWhatTheStretcherLogged)
{
    const testsupport::LogCapture capture;
    const auto track = constantTrack();
    const auto fader = makeFader(track);
    EXPECT_EQ(fader->drainStretchLog(), 1u);
    EXPECT_EQ(fader->drainStretchLog(), 0u);
    bool seen = false;
    for (const auto& e : capture.entries())
        seen = seen || e.text.contains("Stretcher: created for channels 2");
    EXPECT_TRUE(seen);

    // After a rate change the new streamer's messages are drained.
    fader->beginRateChange();
    auto change = fader->prepareRateChange(48000.0, std::make_unique<ConstantKit>());
    fader->applyRateChange(*change);
    EXPECT_EQ(fader->drainStretchLog(), 1u);
}

TEST(ElastiqueFader, AStereoReadOfAnEightChannelTrackWritesTwoValues)
{
    const auto track = std::make_shared<EightChannelTrack>();
    ElastiqueFader fader(track, 0, std::make_unique<ConstantKit>());
    EXPECT_TRUE(fader.setSystemSampleRate(kRate));
    for (const unsigned int channels : { 1u, 2u, 8u }) {
        std::vector<float> out(9, 9.0f);
        fader.readOneSample(1000.0, channels, out.data());
        for (unsigned int c = 0; c < 9; ++c)
            EXPECT_EQ(out[c], c < channels ? kUnstretched : 9.0f) << channels << " " << c;
    }
}

TEST(ElastiqueStreamer, ARestartWaitsUntilItsInputIsLoaded)
{
    struct Case {
        double position;
        long streamed; // frames loaded from the start
        bool restarts;
    };
    const double end = 5.0 * kRate - 1.0;
    const Case cases[] = {
        { 1000.0, 0, false }, { 1000.0, 1001, false }, // the target is, the frames after it are not
        { 1000.0, 1000 + 4097, true }, { 0.0, 4097, true }, // starts two frames before the track
        { end - 100.0, static_cast<long>(end) + 1, true }, // the end is near
    };
    for (const Case& c : cases) {
        const auto track = constantTrack();
        track->setStreamedFrames(c.streamed);
        ElastiqueStreamer streamer(track, 2, std::make_unique<ConstantKit>());
        ASSERT_TRUE(streamer.setSystemSampleRate(kRate, false));
        float out[2] = { 9.0f, 9.0f };
        streamer.readOneSample(c.position, 2, out);
        EXPECT_EQ(streamer.restarts(), c.restarts ? 1 : 0) << c.position << " " << c.streamed;
        if (!c.restarts) {
            EXPECT_EQ(out[0], 0.0f) << "silence while waiting";
            track->setStreamedFrames(static_cast<long>(end) + 1);
            streamer.readOneSample(c.position + 1.0, 2, out);
            EXPECT_EQ(streamer.restarts(), 1) << "restarts once loaded";
        }
        EXPECT_EQ(out[0], kStretched) << c.position << " " << c.streamed;
    }
}

TEST(ElastiqueFader, ANewFaderStartsStretchedPlayWhereTheDeckIs)
{
    // Remembers where each block read of the stretch side started.
    class Recording : public MemorySampleProvider
    {
    public:
        using MemorySampleProvider::MemorySampleProvider;
        void readSamples(float** channels, std::uint32_t count, std::int32_t start, std::uint32_t frames) override
        {
            starts.push_back(start);
            MemorySampleProvider::readSamples(channels, count, start, frames);
        }
        std::vector<std::int32_t> starts;
    };
    const std::vector<float> v(static_cast<std::size_t>(5.0 * kRate), kUnstretched);
    const auto track = std::make_shared<Recording>(v, v, kRate);
    ElastiqueFader fader(track, 0, std::make_unique<ConstantKit>());
    ASSERT_TRUE(fader.setSystemSampleRate(kRate));
    EXPECT_TRUE(track->starts.empty()) << "setting the rate reads nothing";
    double position = 30000.0;
    makeStretched(fader, position);
    EXPECT_EQ(fader.streamer().restarts(), 1);
    ASSERT_FALSE(track->starts.empty());
    for (const std::int32_t start : track->starts)
        EXPECT_GE(start, 29990) << "nothing read from the start of the track";
}
