// The vocoder part: its laws, the spectral envelope each engine imposes on a
// sox sawtooth, the band bookkeeping, the channel swap, silent modulator
// blocks, bad values and low or high rates, and the audio-thread check.
#include "../effectparts1/fx1realtime.h"
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/vocoder.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>

// A named namespace: the program is built in batches.
namespace vocodertest
{

using fx1::Stereo;
using Rig = fx1::Rig<Vocoder>;

constexpr double kPi = 3.14159265358979323846;
// The carrier's fundamental: exactly 400 samples a period at 44.1 kHz, so
// each harmonic falls on a bin of a whole number of periods.
constexpr double kFundamental = 110.25;
constexpr int kPeriod = 400;

// A sawtooth from sox, mono raw floats at 44.1 kHz.
std::vector<float> soxSawtooth(double seconds)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString path = dir.filePath("saw.f32");
    const int rc = QProcess::execute("sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw", path, "synth",
            QString::number(seconds), "sawtooth", QString::number(kFundamental), "vol", "0.5" });
    EXPECT_EQ(rc, 0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> data(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(data.data(), bytes.constData(), data.size() * sizeof(float));
    return data;
}

// A vowel-like modulator: seeded noise through three formant resonators
// ("ah": 700, 1220 and 2600 Hz); `response` gives its spectral envelope.
struct Vowel {
    static constexpr double kFormants[3][2] = { { 700.0, 130.0 }, { 1220.0, 70.0 }, { 2600.0, 160.0 } };

    // About -20 dB FS RMS.
    static constexpr double kScale = 1.0 / 3000.0;

    static double pole(int i) { return std::exp(-kPi * kFormants[i][1] / 44100.0); }
    static double angle(int i) { return 2.0 * kPi * kFormants[i][0] / 44100.0; }

    static std::vector<float> render(std::size_t frames, std::uint32_t seed)
    {
        ZqRandom random(seed);
        std::vector<float> out(frames);
        double y[3][2] = {};
        for (std::size_t n = 0; n < frames; ++n) {
            double x = 0.02 * random.bipolarRandom();
            for (int i = 0; i < 3; ++i) {
                const double r = pole(i);
                const double v = x + 2.0 * r * std::cos(angle(i)) * y[i][0] - r * r * y[i][1];
                y[i][1] = y[i][0];
                y[i][0] = v;
                x = v;
            }
            out[n] = static_cast<float>(x * kScale);
        }
        return out;
    }

    static double response(double hz)
    {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / 44100.0);
        double magnitude = 1.0;
        for (int i = 0; i < 3; ++i) {
            const double r = pole(i);
            magnitude /= std::abs(1.0 - 2.0 * r * std::cos(angle(i)) * z1 + r * r * z1 * z1);
        }
        return magnitude * kScale;
    }
};

// The amplitude of harmonic `k` of the carrier in `x` from frame `from` over whole periods.
double harmonic(const std::vector<float>& x, std::size_t from, int k)
{
    const std::size_t periods = (x.size() - from) / kPeriod;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < periods * kPeriod; ++n)
        sum += static_cast<double>(x[from + n]) * std::polar(1.0, -2.0 * kPi * k * static_cast<double>(n) / kPeriod);
    return 2.0 * std::abs(sum) / static_cast<double>(periods * kPeriod);
}

double db(double v)
{
    return 20.0 * std::log10(std::max(v, 1e-30));
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return std::sqrt(sum / static_cast<double>(to - from));
}

// A stereo input with the modulator on the left and the carrier on the right.
Stereo modulatorAndCarrier(const std::vector<float>& modulator, const std::vector<float>& carrier)
{
    Stereo s(std::min(modulator.size(), carrier.size()));
    std::copy_n(modulator.begin(), s.left.size(), s.left.begin());
    std::copy_n(carrier.begin(), s.right.size(), s.right.begin());
    return s;
}

float bandsValue(int bands)
{
    return static_cast<float>(bands - 4) / 20.0f;
}

TEST(VocoderPart, LawsAndTheReductionFactor)
{
    Rig rig;
    ASSERT_NE(rig.part.getParameterInfo(Vocoder::kCarMix), nullptr);
    EXPECT_STREQ(rig.part.getParameterInfo(Vocoder::kCarMix)->name, "CarMix");
    EXPECT_FALSE(rig.part.digital()); // Analog by default
    EXPECT_EQ(rig.text(Vocoder::kBands), "14");
    EXPECT_EQ(rig.text(Vocoder::kLowBand), "100");
    EXPECT_EQ(rig.text(Vocoder::kHighBand), "6.0");
    EXPECT_EQ(rig.text(Vocoder::kFormant), "0.00");
    EXPECT_FLOAT_EQ(rig.part.formantFactor(), 1.0f);
    rig.set(Vocoder::kFormant, 1.0f);
    EXPECT_NEAR(rig.part.formantFactor(), 0.5f, 1e-6f);
    rig.set(Vocoder::kFormant, 0.0f);
    EXPECT_NEAR(rig.part.formantFactor(), 2.0f, 1e-5f);
    rig.set(Vocoder::kRelease, 0.98f);
    EXPECT_GT(rig.part.releaseCoeff(), 0.0f);
    rig.set(Vocoder::kRelease, 0.99f);
    EXPECT_EQ(rig.part.releaseCoeff(), 0.0f);
    rig.set(Vocoder::kModulator, 0.5f);
    EXPECT_EQ(rig.part.modulatorChannel(), 1);
    rig.set(Vocoder::kMode, 0.0f);
    EXPECT_TRUE(rig.part.digital());

    // Below 22 kHz the factor would be 0 (a countdown that never reloads): at least 1.
    const std::pair<float, int> factors[] = { { 8000.0f, 1 }, { 16000.0f, 1 }, { 22050.0f, 1 }, { 44100.0f, 2 },
        { 48000.0f, 2 }, { 96000.0f, 4 }, { 192000.0f, 8 } };
    for (const auto& [rate, factor] : factors) {
        EXPECT_EQ(Vocoder::reductionFactor(rate), factor) << rate;
        Rig r(rate);
        EXPECT_EQ(r.part.decimation(), factor) << rate;
    }
}

TEST(VocoderPart, FormantResamplingIsBoundedAndSkippedAtZero)
{
    // Step 2 (+12 semitones) reads twice the block: the second half pads with zeros.
    std::vector<float> in(Vocoder::kBlock), out(Vocoder::kBlock, -1.0f);
    std::iota(in.begin(), in.end(), 1.0f);
    Vocoder::resampleFormant(in.data(), out.data(), Vocoder::kBlock, 0.5f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[359], 719.0f);
    EXPECT_EQ(out[360], 0.0f);
    EXPECT_EQ(out[719], 0.0f);
    Vocoder::resampleFormant(in.data(), out.data(), Vocoder::kBlock, 2.0f);
    EXPECT_FLOAT_EQ(out[1], 1.5f);
    EXPECT_FLOAT_EQ(out[719], 360.5f);

    const Stereo in2 = modulatorAndCarrier(Vowel::render(44100, 1), fx1::seededNoise(44100, 0.3f, 2).left);
    for (const auto& [formant, resampled] :
        { std::pair<float, bool> { 0.5f, false }, { 1.0f, true }, { 0.0f, true } }) {
        Rig rig;
        rig.set(Vocoder::kMode, 0.0f);
        rig.set(Vocoder::kFormant, formant);
        const Stereo out2 = rig.render(in2);
        EXPECT_EQ(rig.part.lastAnalysisResampled(), resampled) << formant;
        EXPECT_TRUE(fx1::allFinite(out2)) << formant;
        EXPECT_GT(rms(out2.left, 4000, out2.left.size()), 1e-3) << formant;
    }
}

// The output's harmonics over the modulator's envelope, each in dB beside
// their mean over 300 Hz .. 3 kHz: the largest deviation.
double envelopeDeviation(const std::vector<float>& out, std::size_t from)
{
    std::vector<double> deviation;
    for (int k = 3; k * kFundamental <= 3000.0; ++k)
        deviation.push_back(db(harmonic(out, from, k)) - db(Vowel::response(k * kFundamental)));
    const double mean
        = std::accumulate(deviation.begin(), deviation.end(), 0.0) / static_cast<double>(deviation.size());
    double worst = 0.0;
    for (const double d : deviation)
        worst = std::max(worst, std::fabs(d - mean));
    return worst;
}

TEST(VocoderPart, DigitalImposesTheModulatorsEnvelopeOnTheCarrier)
{
    const std::vector<float> saw = soxSawtooth(3.0);
    ASSERT_GE(saw.size(), 3u * 44100u);
    const Stereo in = modulatorAndCarrier(Vowel::render(saw.size(), 5), saw);
    Rig rig;
    rig.set(Vocoder::kMode, 0.0f);
    rig.set(Vocoder::kVocHigh, 0.0f);
    const Stereo out = rig.render(in);
    ASSERT_TRUE(fx1::allFinite(out));
    EXPECT_LT(envelopeDeviation(out.left, 8820), 6.0);
    // The carrier alone does not: its harmonics fall 6 dB an octave.
    EXPECT_GT(envelopeDeviation(saw, 8820), 6.0);
}

TEST(VocoderPart, AnalogBandsFollowTheModulatorsFrequency)
{
    const std::vector<float> saw = soxSawtooth(2.0);
    ASSERT_GE(saw.size(), 2u * 44100u);
    // Harmonics 4 (441 Hz) and 23 (2536 Hz) of the carrier.
    const auto outputAt = [&saw](double hz) {
        std::vector<float> sine(saw.size());
        for (std::size_t n = 0; n < sine.size(); ++n)
            sine[n] = 0.3f * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(n) / 44100.0));
        Rig rig;
        rig.set(Vocoder::kVocHigh, 0.0f);
        const Stereo out = rig.render(modulatorAndCarrier(sine, saw));
        EXPECT_TRUE(fx1::allFinite(out));
        return db(harmonic(out.left, 8820, 4)) - db(harmonic(out.left, 8820, 23));
    };
    EXPECT_GT(outputAt(4 * kFundamental), 20.0);
    EXPECT_LT(outputAt(23 * kFundamental), -10.0);
}

TEST(VocoderPart, ReleaseAtTheTopHoldsTheBandEnvelopes)
{
    for (const float release : { 0.2f, 0.99f }) {
        Rig rig;
        rig.set(Vocoder::kRelease, release);
        (void)rig.render(modulatorAndCarrier(Vowel::render(22050, 3), fx1::seededNoise(22050, 0.3f, 4).left));
        (void)rig.render(Stereo(4410)); // the bands' ringing ends
        std::vector<float> peaks;
        for (int i = 0; i < rig.part.bandCount(); ++i)
            peaks.push_back(rig.part.band(i).envelope);
        (void)rig.render(Stereo(22050));
        for (int i = 0; i < rig.part.bandCount(); ++i) {
            ASSERT_GT(peaks[static_cast<std::size_t>(i)], 0.0f) << i;
            if (release >= 0.99f)
                EXPECT_EQ(rig.part.band(i).envelope, peaks[static_cast<std::size_t>(i)]) << i;
            else
                EXPECT_LT(rig.part.band(i).envelope, 0.1f * peaks[static_cast<std::size_t>(i)]) << i;
        }
    }
}

TEST(VocoderPart, AddedBandsStartFromSilence)
{
    Rig rig;
    const Stereo in = modulatorAndCarrier(Vowel::render(8192, 6), fx1::seededNoise(8192, 0.3f, 7).left);
    rig.set(Vocoder::kBands, 1.0f); // 24: every band carries state
    (void)rig.render(in);
    rig.set(Vocoder::kBands, bandsValue(8));
    (void)rig.render(in);
    EXPECT_EQ(rig.part.bandCount(), 8);
    rig.set(Vocoder::kBands, bandsValue(16));
    rig.part.update();
    EXPECT_EQ(rig.part.bandCount(), 16);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(rig.part.band(i).envelope, 0.0f) << i;
    for (int i = 8; i < 16; ++i) {
        const Vocoder::Band& b = rig.part.band(i);
        EXPECT_EQ(b.envelope, 0.0f) << i;
        EXPECT_EQ(b.c1band + b.c1low + b.c2band + b.c2low + b.m1band + b.m1low + b.m2band + b.m2low, 0.0f) << i;
    }
}

TEST(VocoderPart, ModulatorRightSwapsTheInputs)
{
    const Stereo in = modulatorAndCarrier(Vowel::render(16384, 8), fx1::seededNoise(16384, 0.3f, 9).left);
    Stereo swapped(in.left.size());
    swapped.left = in.right;
    swapped.right = in.left;
    for (const float mode : { 0.0f, 1.0f }) {
        Rig left, right;
        left.set(Vocoder::kMode, mode);
        right.set(Vocoder::kMode, mode);
        right.set(Vocoder::kModulator, 1.0f);
        const Stereo a = left.render(in);
        const Stereo b = right.render(swapped);
        EXPECT_EQ(a.left, b.left) << mode;
        EXPECT_EQ(a.left, a.right) << mode; // one mono result on both outputs
        EXPECT_GT(rms(a.left, 4096, a.left.size()), 1e-3) << mode;
    }
}

TEST(VocoderPart, ASilentModulatorBlockSilencesTheDigitalOutput)
{
    // A second of vowel, a second of silence, against a noise carrier.
    std::vector<float> modulator = Vowel::render(88200, 10);
    std::fill(modulator.begin() + 44100, modulator.end(), 0.0f);
    const Stereo in = modulatorAndCarrier(modulator, fx1::seededNoise(88200, 0.3f, 11).left);
    Rig rig;
    rig.set(Vocoder::kMode, 0.0f);
    rig.set(Vocoder::kVocHigh, 0.0f); // the high-band path decays on its own release
    const Stereo out = rig.render(in);
    EXPECT_GT(rms(out.left, 22050, 44100), 1e-2);
    // Past the latency (720 reduced-rate samples) and the next block's overlap.
    EXPECT_LT(rms(out.left, 44100 + 4 * 1440, 88200), 1e-4);
}

TEST(VocoderPart, TheDryMixesAddEachInputAndTheDefaultsAddNeither)
{
    // One input silent: the vocoder paths give (almost) nothing, so the output is the mixed-in input alone.
    const std::vector<float> signal = fx1::seededNoise(16384, 0.3f, 14).left;
    const std::vector<float> silence(signal.size(), 0.0f);
    struct Case {
        long mix;
        float value;
        bool modulatorSounds;
        float gain;
    };
    for (const Case& c : { Case { Vocoder::kCarMix, 1.0f, false, 4.0f }, Case { Vocoder::kModMix, 1.0f, true, 4.0f },
             Case { Vocoder::kCarMix, 0.0f, false, 0.0f }, Case { Vocoder::kModMix, 0.0f, true, 0.0f } }) {
        Rig rig;
        rig.set(Vocoder::kVocHigh, 0.0f);
        rig.set(c.mix, c.value);
        const Stereo out = rig.render(
            c.modulatorSounds ? modulatorAndCarrier(signal, silence) : modulatorAndCarrier(silence, signal));
        float worst = 0.0f;
        for (std::size_t i = 0; i < signal.size(); ++i)
            worst = std::max(worst, std::fabs(out.left[i] - c.gain * signal[i]));
        EXPECT_LT(worst, 1e-3f) << c.mix << " " << c.value;
    }
}

TEST(VocoderPart, ASwitchOfEngineLeavesNoStaleBlocks)
{
    // Digital, then Analog long enough for its clean-up, then Digital on
    // silence: the blocks filled before the switch are not played again.
    const Stereo in = modulatorAndCarrier(Vowel::render(22050, 15), fx1::seededNoise(22050, 0.3f, 16).left);
    Rig rig;
    rig.set(Vocoder::kMode, 0.0f);
    rig.set(Vocoder::kVocHigh, 0.0f);
    EXPECT_GT(rms(rig.render(in).left, 11025, 22050), 1e-2);
    rig.set(Vocoder::kMode, 1.0f);
    (void)rig.render(Stereo(512));
    rig.set(Vocoder::kMode, 0.0f);
    const Stereo after = rig.render(Stereo(4096));
    EXPECT_LT(rms(after.left, 0, after.left.size()), 1e-5);
    // No data blocks: unknown ids are refused.
    EXPECT_FALSE(rig.part.setData(0x5a717a7a, nullptr, 0)); // 'Zqzz'
    EXPECT_FALSE(rig.part.setData(0x58585858, "abcd", 4));
    long size = -1;
    EXPECT_EQ(rig.part.getData(0x58585858, size), nullptr);
}

TEST(VocoderPart, TheDigitalEngineIs720ReducedRateSamplesLate)
{
    // A noise modulator's envelope is nearly flat: the carrier comes out as
    // itself, shaped and later by one block (1440 frames at 44.1 kHz).
    const Stereo noise = fx1::seededNoise(44100, 0.3f, 17);
    Rig rig;
    rig.set(Vocoder::kMode, 0.0f);
    rig.set(Vocoder::kVocHigh, 0.0f);
    const Stereo out = rig.render(noise);
    long best = -1;
    double bestCorrelation = 0.0;
    for (long lag = 0; lag < 2000; ++lag) {
        double sum = 0.0;
        for (std::size_t n = 11025; n < 33075; ++n)
            sum += static_cast<double>(out.left[n + static_cast<std::size_t>(lag)]) * noise.right[n];
        if (std::fabs(sum) > bestCorrelation) {
            bestCorrelation = std::fabs(sum);
            best = lag;
        }
    }
    EXPECT_GE(best, 2 * Vocoder::kBlock);
    EXPECT_LE(best, 2 * Vocoder::kBlock + 16);
}

TEST(VocoderPart, RendersCleanlyWhileAHostMovesParameters)
{
    Rig rig;
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        Stereo block(512);
        float* io[2] = { block.left.data(), block.right.data() };
        long flags = 0;
        rig.part.render(io, io, 512, flags, 0);
        const ulvo::RealtimeScope scope;
        for (int blocks = 0; !done.load(std::memory_order_acquire) || blocks < 50; ++blocks) {
            for (std::size_t i = 0; i < block.left.size(); ++i) {
                const auto t = static_cast<float>(i + 512 * static_cast<std::size_t>(blocks));
                block.left[i] = 0.5f * std::sin(0.05f * t);
                block.right[i] = 0.5f * std::sin(0.013f * t);
            }
            flags = 0;
            rig.part.render(io, io, 512, flags, 0);
            for (const float v : block.left)
                if (!std::isfinite(v) || std::fabs(v) > 1e4f)
                    finite.store(false, std::memory_order_relaxed);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i)
        rig.part.setParameter(i % Vocoder::kParameters, static_cast<float>((i * 37) % 101) / 100.0f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(finite.load());
}

TEST(VocoderPart, BadValuesAndRatesStayFinite)
{
    for (const float rate : { 8000.0f, 16000.0f, 192000.0f }) {
        for (const float mode : { 0.0f, 1.0f }) {
            for (const float formant : { 0.0f, 1.0f }) {
                Rig rig(rate);
                rig.set(Vocoder::kMode, mode);
                rig.set(Vocoder::kFormant, formant);
                rig.set(Vocoder::kHighBand, 1.0f);
                rig.set(Vocoder::kBands, 1.0f);
                rig.set(Vocoder::kResonance, 1.0f);
                rig.set(Vocoder::kLogLin, 1.0f);
                rig.set(Vocoder::kAttack, std::numeric_limits<float>::quiet_NaN());
                rig.set(Vocoder::kVocMix, std::numeric_limits<float>::infinity());
                Stereo in = fx1::seededNoise(static_cast<std::size_t>(rate), 0.8f, 12);
                in.left[10] = std::numeric_limits<float>::infinity();
                in.right[20] = std::numeric_limits<float>::quiet_NaN();
                in.left[30] = 1e30f;
                const Stereo out = rig.render(in);
                EXPECT_TRUE(fx1::allFinite(out)) << rate << " " << mode << " " << formant;
                EXPECT_GT(rms(out.left, 0, out.left.size()), 1e-4) << rate << " " << mode << " " << formant;
            }
        }
    }
    Rig rig;
    EXPECT_EQ(rig.part.getParameter(Vocoder::kAttack), 0.2f);
    rig.set(Vocoder::kAttack, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.part.getParameter(Vocoder::kAttack), 0.2f);
}

TEST(VocoderPart, RendersWithoutAllocationLockOrLog)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig;
    rig.set(Vocoder::kFormant, 0.9f);
    Stereo io = fx1::seededNoise(512, 0.5f, 13);
    const ulvo::RealtimeScope::Counts counts = fx1::countSilentTailBlocks(rig, io, [&rig](int block) {
        if (block == 40)
            rig.part.setParameter(Vocoder::kMode, 0.0f);
        if (block == 80)
            rig.part.setParameter(Vocoder::kBands, 1.0f);
        if (block == 120)
            rig.part.setParameter(Vocoder::kMode, 1.0f);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.logCalls, 0u);
}

} // namespace vocodertest
