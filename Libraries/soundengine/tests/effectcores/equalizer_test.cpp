// The equaliser band and gain stage: their clamps and dead zones, the display
// response against the rendered one, and the coefficient crossfade.
#include "soundengine/dsp/eq/equalizer.h"

#include "dsptestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

double renderedGainDb(EqualizerFilter& band, double hz, double rate)
{
    return dsptest::measuredGainDb(
        [&](std::vector<float>& x) {
            for (std::size_t at = 0; at < x.size(); at += 512) {
                float* channels[] = { x.data() + at };
                band.render(channels, 1, static_cast<long>(std::min<std::size_t>(512, x.size() - at)));
            }
        },
        hz, rate);
}

} // namespace

TEST(EqualizerTables, FadeClampsAndDeadZones)
{
    EqualizerFilter band;
    EXPECT_FLOAT_EQ(band.fadeCoefficient(), 0.0020266669f);
    EqualizerGain gain;
    gain.reset(44100.0f);
    EXPECT_FLOAT_EQ(gain.fadeCoefficient(), 0.0020266669f);
    gain.reset(8000.0f);
    EXPECT_FLOAT_EQ(gain.fadeCoefficient(), 89.376f / 32000.0f);

    gain.setDezipEnabled(false);
    gain.setgain(60.0f);
    EXPECT_FLOAT_EQ(gain.gainDb(), 48.0f);
    EXPECT_NEAR(gain.gain(), 251.19f, 0.01f);
    EXPECT_TRUE(gain.isOn());
    gain.setgain(0.05f);
    EXPECT_FALSE(gain.isOn());
    EXPECT_FLOAT_EQ(gain.gain(), 1.0f);

    band.setDezipEnabled(false);
    band.setfilter(0.5f, 1.0f, 0.05f, EqualizerFilter::Peak, true);
    EXPECT_FALSE(band.isOn()) << "a gain in the dead zone turns the peak off";
    EXPECT_EQ(band.gainDb(), 0.0f);
    band.setfilter(1.0f, 0.0f, 6.0f, EqualizerFilter::Peak, true);
    EXPECT_FLOAT_EQ(band.frequency(), 0.999f);
    EXPECT_FLOAT_EQ(band.width(), 0.0004f);

    // Off keeps the poles and passes the signal unchanged.
    band.setfilter(0.2f, 1.414f, 0.0f, EqualizerFilter::LowPass2, false);
    const auto& c = band.coefficients();
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], -c[3]);
    EXPECT_FLOAT_EQ(c[2], -c[4]);
    EXPECT_NE(c[3], 0.0f);
    std::vector<float> x = dsptest::sine(1000.0, 44100.0, 1000);
    const std::vector<float> in = x;
    float* channels[] = { x.data() };
    band.render(channels, 1, 1000);
    EXPECT_EQ(x, in);

    float f[] = { 0.1f, 0.2f };
    float m[] = { -1.0f, -1.0f };
    EXPECT_FALSE(band.calcMag(f, m, 1));
    EXPECT_EQ(m[0], -1.0f);
    band.setfilter(0.2f, 1.414f, 0.0f, EqualizerFilter::LowPass2, true);
    EXPECT_TRUE(band.calcMag(f, m, 0));
    EXPECT_NE(m[0], -1.0f);
    EXPECT_EQ(m[1], -1.0f) << "n is the last index";
}

TEST(Equalizer, PeakMeasuresAsItsDisplayReads)
{
    struct Case {
        long type;
        float gainDb;
        double probeHz;
    };
    const Case cases[] = {
        { EqualizerFilter::Peak, 12.0f, 1000.0 },
        { EqualizerFilter::Peak, -12.0f, 1000.0 },
        { EqualizerFilter::LowShelf, 6.0f, 100.0 },
        { EqualizerFilter::HighShelf, -6.0f, 10000.0 },
        { EqualizerFilter::LowPass2, 0.0f, 3000.0 },
        { EqualizerFilter::HighPass1, 0.0f, 300.0 },
    };
    for (double rate : { 44100.0, 48000.0 }) {
        for (const Case& c : cases) {
            EqualizerFilter band;
            band.reset(static_cast<float>(rate));
            band.setDezipEnabled(false);
            const float f = static_cast<float>(2.0 * 1000.0 / rate);
            band.setfilter(f, 0.7f, c.gainDb, c.type, true);
            // The display curve at rates up to 96 kHz is the band designed
            // for twice the rate; at the centre both read the gain.
            float probe[] = { static_cast<float>(2.0 * c.probeHz / rate) };
            float magnitude[1] = {};
            ASSERT_TRUE(band.calcMag(probe, magnitude, 0));
            const double shown = 20.0 * std::log10(magnitude[0]);
            const double measured = renderedGainDb(band, c.probeHz, rate);
            if (c.type == EqualizerFilter::Peak) {
                EXPECT_NEAR(shown, c.gainDb, 0.1) << rate;
                EXPECT_NEAR(measured, c.gainDb, 0.1) << rate;
            } else {
                EXPECT_NEAR(shown, measured, 1.5) << rate << " type " << c.type;
            }
        }
    }
}

TEST(Equalizer, ChangesCrossfadeInTheirTime)
{
    EqualizerFilter band;
    band.reset(48000.0f);
    band.setfilter(0.05f, 1.0f, 12.0f, EqualizerFilter::Peak, true);
    EXPECT_FALSE(band.settled());
    std::vector<float> x(256, 0.0f);
    float* channels[] = { x.data() };
    int blocks = 0;
    long samples = 0;
    while (!band.settled() && blocks < 64) {
        band.render(channels, 1, 64);
        ++blocks;
        samples += 64;
    }
    EXPECT_TRUE(band.isOn());
    // One block to start, then 962 samples to the block end that reaches 0.
    EXPECT_EQ(samples, 64 + 1024);

    EqualizerGain gain;
    gain.reset(44100.0f);
    gain.setgain(-6.0f);
    const auto counts = dsptest::realtimeCounts([&] {
        for (int i = 0; i < 40; ++i)
            gain.render(channels, 1, 64);
    });
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(gain.settled());
    EXPECT_NEAR(gain.gain(), 0.501187f, 1e-5f);
}
