// The filters: the designs' coefficients against worked values, measured
// responses, the second-order section's states and the first-order
// high-pass's moves.

#include "dsptestsupport.h"

#include "soundengine/dsp/filterfirstorder.h"
#include "soundengine/dsp/filterrbj.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace ulvoFilter;

TEST(FilterRbj, CoefficientsMatchTheWorkedValues)
{
    const struct {
        const char* name;
        std::shared_ptr<FilterRbjBase> design;
        float b0, b1, b2, a1, a2;
    } rows[] = {
        { "low-pass 48k 1k", std::make_shared<FilterRbjLowpass>(48000.0f, 1000.0f, 0.7071f), 0.0039161f, 0.0078322f,
            0.0039161f, -1.8153397f, 0.8310041f },
        { "high-pass 48k 1k", std::make_shared<FilterRbjHighpass>(48000.0f, 1000.0f, 0.7071f), 0.9115859f, -1.8231719f,
            0.9115859f, -1.8153397f, 0.8310041f },
        { "default low-pass", std::make_shared<FilterRbjLowpass>(44100.0f), 0.25f, 0.5f, 0.25f, 0.0f, 0.0f },
    };
    for (const auto& r : rows) {
        const FilterSosCoeffs c = r.design->getCoefficients();
        EXPECT_NEAR(c.b.b0, r.b0, 1e-6f) << r.name;
        EXPECT_NEAR(c.b.b1, r.b1, 1e-6f) << r.name;
        EXPECT_NEAR(c.b.b2, r.b2, 1e-6f) << r.name;
        EXPECT_NEAR(c.a.a1, r.a1, 1e-6f) << r.name;
        EXPECT_NEAR(c.a.a2, r.a2, 1e-6f) << r.name;
        EXPECT_EQ(c.b.b0, c.b.b2) << r.name;
    }
    // cos(π/2) in float is not quite 0.
    const FilterSosCoeffs d = FilterRbjLowpass(48000.0f).getCoefficients();
    EXPECT_LT(std::fabs(d.a.a1), 1e-6f);
    EXPECT_FLOAT_EQ(d.a.a2, 0.0f);
    // The setters convert with the stored rate.
    FilterRbjHighpass moved(48000.0f);
    moved.setParameters(1000.0f, 0.7071f);
    EXPECT_FLOAT_EQ(moved.getCoefficients().b.b1, -1.8231719f);
    EXPECT_FLOAT_EQ(moved.cutoff(), static_cast<float>(2.0 * M_PI * 1000.0 / 48000.0));
}

TEST(FilterRbj, MeasuredResponsesOfBothDesigns)
{
    constexpr double kRate = 48000.0;
    const auto through = [](const FilterRbjBase& design) {
        return [c = design.getCoefficients()](std::vector<float>& x) {
            FilterSecondOrder section(c);
            section.processInPlace(x.data(), static_cast<int>(x.size()));
        };
    };
    const FilterRbjLowpass low(48000.0f, 1000.0f, 0.70710678f);
    // Q 1/√2 is Butterworth: −3.01 dB at the cut-off, reached within 1 %.
    EXPECT_GT(dsptest::measuredGainDb(through(low), 990.0, kRate), -3.0103);
    EXPECT_LT(dsptest::measuredGainDb(through(low), 1010.0, kRate), -3.0103);
    EXPECT_NEAR(dsptest::measuredGainDb(through(low), 100.0, kRate), 0.0, 0.01);
    EXPECT_LT(dsptest::measuredGainDb(through(low), 10000.0, kRate), -38.0);
    const FilterRbjHighpass high(48000.0f, 1000.0f, 0.70710678f);
    EXPECT_GT(dsptest::measuredGainDb(through(high), 1010.0, kRate), -3.0103);
    EXPECT_LT(dsptest::measuredGainDb(through(high), 990.0, kRate), -3.0103);
    EXPECT_NEAR(dsptest::measuredGainDb(through(high), 12000.0, kRate), 0.0, 0.01);
}

TEST(FilterSecondOrder, IdentityStatesAndCoefficientChanges)
{
    FilterSecondOrder plain;
    FilterSecondOrder fromDefault { FilterSosCoeffs() };
    for (const float x : { 0.3f, -1.0f, 7.5f }) {
        EXPECT_EQ(plain.processSample(x), x);
        EXPECT_EQ(fromDefault.processSample(x), x);
    }
    const FilterSosCoeffs low = FilterRbjLowpass(48000.0f, 1000.0f, 0.7071f).getCoefficients();
    FilterSecondOrder running(low);
    for (int i = 0; i < 64; ++i)
        running.processSample(1.0f);
    // New coefficients keep the states: the identity section still gives out the old decay.
    running.setCoefficients(FilterSosCoeffs());
    EXPECT_NE(running.processSample(0.0f), 0.0f);
    running.clearStates();
    EXPECT_EQ(running.processSample(0.0f), 0.0f);
    EXPECT_EQ(running.getCoefficients().b.b0, 1.0f);
}

TEST(FilterFirstOrder, CoefficientsAtBothRates)
{
    const struct {
        float rate;
        float a1, b0;
    } rows[] = { { 44100.0f, -0.9985762f, 0.9992881f }, { 48000.0f, -0.9986918f, 0.9993459f } };
    for (const auto& r : rows) {
        const FilterFirstOrder f(10.0f, 8, r.rate);
        EXPECT_NEAR(f.a1(), r.a1, 2e-7f) << r.rate;
        EXPECT_NEAR(f.b0(), r.b0, 2e-7f) << r.rate;
        EXPECT_EQ(f.b1(), -f.b0()) << r.rate;
    }
}

TEST(FilterFirstOrder, NoGainAtDcUnitGainAtNyquistAndAToneKept)
{
    FilterFirstOrder filter(10.0f, 2, 44100.0f);
    std::vector<float> dc(44100, 1.0f), alternating(44100);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 ? -1.0f : 1.0f;
    float* ch[2] = { dc.data(), alternating.data() };
    filter.render(ch, 2, 44100);
    // Float rounding near the pole leaves a residue of a few 1e-5.
    EXPECT_LT(std::fabs(dc.back()), 1e-4f);
    EXPECT_NEAR(std::fabs(alternating.back()), 1.0f, 1e-4f);
    const auto highPass = [](std::vector<float>& x) {
        FilterFirstOrder f(10.0f, 1, 44100.0f);
        float* c[1] = { x.data() };
        f.render(c, 1, static_cast<unsigned>(x.size()));
    };
    EXPECT_NEAR(dsptest::measuredGainDb(highPass, 1000.0, 44100.0), 0.0, 0.01);
    EXPECT_LT(dsptest::measuredGainDb(highPass, 1.0, 44100.0), -15.0);
}

TEST(FilterFirstOrder, EmptyRendersKeepTheStatesAndAMoveTakesThemOver)
{
    FilterFirstOrder filter(10.0f, 2, 48000.0f);
    FilterFirstOrder twin(10.0f, 2, 48000.0f);
    std::vector<float> x(256, 0.5f), y(256, 0.5f);
    float* ch[1] = { x.data() };
    float* twinCh[1] = { y.data() };
    filter.render(ch, 1, 256);
    twin.render(twinCh, 1, 256);
    filter.render(ch, 0, 256);
    filter.render(ch, 1, 0);
    std::vector<float> next(1, 0.5f), twinNext(1, 0.5f);
    float* nextCh[1] = { next.data() };
    float* twinNextCh[1] = { twinNext.data() };
    FilterFirstOrder copyOfState(std::move(filter));
    EXPECT_EQ(filter.channels(), 0u);
    EXPECT_EQ(filter.a1(), 0.0f);
    EXPECT_EQ(filter.b0(), 0.0f);
    EXPECT_EQ(filter.b1(), 0.0f);
    // The moved-from filter renders nothing.
    std::vector<float> untouched(4, 0.25f);
    float* untouchedCh[1] = { untouched.data() };
    filter.render(untouchedCh, 1, 4);
    EXPECT_EQ(untouched[3], 0.25f);
    // The target filters on from the source's state, which the empty renders kept.
    copyOfState.render(nextCh, 1, 1);
    twin.render(twinNextCh, 1, 1);
    EXPECT_EQ(next[0], twinNext[0]);
    EXPECT_LT(next[0], 0.5f);
    FilterFirstOrder& self = copyOfState;
    copyOfState = std::move(self);
    EXPECT_EQ(copyOfState.channels(), 2u);
    // Move-assigning a new filter restarts the states.
    copyOfState = FilterFirstOrder(10.0f, 8, 44100.0f);
    EXPECT_TRUE(copyOfState.atRest());
    EXPECT_NEAR(copyOfState.a1(), -0.9985762f, 2e-7f);
}

TEST(Filters, RenderAllocatesNothing)
{
    FilterFirstOrder firstOrder(10.0f, 8, 44100.0f);
    FilterSecondOrder section(FilterRbjLowpass(44100.0f, 500.0f, 0.7f).getCoefficients());
    std::vector<std::vector<float>> data(8, dsptest::sine(440.0, 44100.0, 512));
    std::vector<float*> ch;
    for (auto& d : data)
        ch.push_back(d.data());
    const auto counts = dsptest::realtimeCounts([&] {
        for (int block = 0; block < 8; ++block) {
            firstOrder.render(ch.data(), 8, 512);
            section.processInPlace(ch[0], 512);
        }
    });
    EXPECT_TRUE(counts.clean());
}

} // namespace
