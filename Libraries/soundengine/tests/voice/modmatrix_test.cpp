// The modulation matrix: depths and modes of stored rows, active rows, time
// steps and their display, and the row functions on a voice's values.

#include "dsptestsupport.h"

#include "soundengine/dsp/voice/modmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using MP = ModMatrixParams;

void route(MP& params, int row, int source, int modifier, int dest, float rawDepth = 1.0f)
{
    params.setParameter(row * 5 + 0, 0.0f, source);
    params.setParameter(row * 5 + 1, 0.0f, modifier);
    params.setParameter(row * 5 + 3, 0.0f, dest);
    params.setParameter(row * 5 + 4, rawDepth, 0);
}

TEST(ModMatrixParams, DepthsByDestination)
{
    const struct {
        int dest;
        float raw;
        float depth;
    } depths[] = { { MP::kDestPitch, 1.0f, 0.6931472f }, { MP::kDestPitch, 0.0f, -0.6931472f },
        { MP::kDestPitch, 0.75f, 0.1732868f }, { MP::kCutoff, 1.0f, 7.6009f }, { MP::kCutoff, 0.0f, -7.6009f },
        { MP::kLfo3Rate, 1.0f, 2.302585f }, { MP::kLfo4Rate, 0.0f, -2.302585f }, { MP::kPan, 1.0f, 1.0f },
        { MP::kAmp, 0.25f, -0.5f }, { MP::kPan, 0.5f, 0.0f } };
    for (const auto& d : depths) {
        MP params;
        route(params, 0, MP::kLfo1, 0, d.dest, d.raw);
        EXPECT_NEAR(params.row(0).depth, d.depth, 1e-5f) << d.dest << " " << d.raw;
    }
}

TEST(ModMatrixParams, ModesOfTheAmpDestination)
{
    const struct {
        int source;
        int modifier;
        int dest;
        int mode;
    } modes[] = { { MP::kVel, 0, MP::kAmp, 2 }, { MP::kLfo1, 0, MP::kAmp, 1 }, { MP::kKey, 0, MP::kAmp, 0 },
        { MP::kVel, MP::kLag, MP::kAmp, 48 + 256 }, { MP::kLfo1, MP::kLag, MP::kAmp, 48 + 512 },
        { MP::kVel, MP::kLfo2, MP::kAmp, 1 }, { MP::kVel, 0, MP::kCutoff, 0 }, { MP::kLfo1, MP::kWrap, MP::kPan, 39 } };
    for (const auto& m : modes) {
        MP params;
        route(params, 3, m.source, m.modifier, m.dest);
        EXPECT_EQ(params.row(3).mode, m.mode) << m.source << " " << m.modifier << " " << m.dest;
    }
}

TEST(ModMatrixParams, ActiveRowsAndIgnoredIndices)
{
    MP params;
    EXPECT_EQ(params.activeRows(), 0);
    route(params, 0, MP::kLfo1, 0, MP::kPan);
    route(params, 2, MP::kLfo1, 0, MP::kPan);
    params.setParameter(5 * 5 + 3, 0.0f, MP::kCutoff);
    EXPECT_EQ(params.activeRows(), 6);
    params.setParameter(5 * 5 + 3, 0.0f, MP::kDestNone);
    EXPECT_EQ(params.activeRows(), 3);

    const int version = params.version();
    params.setParameter(80, 1.0f, 5);
    params.setParameter(-1, 1.0f, 5);
    EXPECT_EQ(params.version(), version);
    // Out-of-list choices are pinned, NaN depths take the neutral 0.5.
    params.setParameter(7 * 5 + 3, 0.0f, 99);
    EXPECT_EQ(params.row(7).dest, MP::kNumDestinations - 1);
    params.setParameter(7 * 5 + 4, std::nanf(""), 0);
    EXPECT_EQ(params.row(7).depth, 0.0f);
    EXPECT_EQ(params.version(), version + 2);
}

TEST(ModMatrixParams, ListsAndDisplays)
{
    int count = 0;
    ModMatrixRow::P_Source().getItemText(count);
    EXPECT_EQ(count, MP::kNumSources);
    ModMatrixRow::P_Modifier().getItemText(count);
    EXPECT_EQ(count, MP::kNumModifiers);
    const char* const* dests = ModMatrixRow::P_Dest().getItemText(count);
    EXPECT_EQ(count, MP::kNumDestinations);
    EXPECT_STREQ(dests[MP::kLfo3Rate], "LFO 3 Rate");
    const char* const* modifiers = ModMatrixRow::P_Modifier().getItemText(count);
    EXPECT_STREQ(modifiers[MP::kPeakHold], "Peak Hold");
    EXPECT_STREQ(modifiers[MP::kRandom], "Random");

    MP params;
    route(params, 1, MP::kLfo1, MP::kScale, MP::kDestPitch);
    EXPECT_EQ(&params.getParameterDisplay(5 + 2), static_cast<const qkParameterType*>(&ModMatrixRow::P_1_10_Squared()));
    EXPECT_EQ(&params.getParameterDisplay(5 + 4), static_cast<const qkParameterType*>(&ModMatrixRow::P_PitchDepth()));
    route(params, 1, MP::kLfo1, MP::kDrift, MP::kPan);
    EXPECT_EQ(&params.getParameterDisplay(5 + 2), static_cast<const qkParameterType*>(&ModMatrixRow::P_Time()));
    EXPECT_EQ(&params.getParameterDisplay(5 + 4), static_cast<const qkParameterType*>(&ModMatrixRow::P_PercentDepth()));

    char text[kParameterTextSize];
    ModMatrixRow::P_Time().value2string(text, 0.995f);
    EXPECT_STREQ(text, "inf");
    ModMatrixRow::P_Time().units2string(text, 0.995f);
    EXPECT_STREQ(text, "");
}

TEST(ModMatrixRow, TimeSteps)
{
    MP params;
    params.reset(1378.125f);
    EXPECT_EQ(ModMatrixRow::timeStep(0.995f), 0.0f);
    // v = 0.5: a ramp of 1 s.
    EXPECT_NEAR(ModMatrixRow::timeStep(0.5f), 1.0f / 1378.125f, 1e-7f);
    EXPECT_NEAR(ModMatrixRow::timeStep(0.0f), 1.0f / 13.78125f, 1e-5f);
    // timeStep0 reaches down to 1 ms.
    EXPECT_NEAR(ModMatrixRow::timeStep0(0.0f), ModMatrixRow::timeStep(-0.25f), 1e-6f);
    EXPECT_NEAR(ModMatrixRow::timeStep0(0.0f), 1.0f / 1.378125f, 1e-4f);
}

TEST(ModMatrixRow, Functions)
{
    ModMatrixRow row;
    float s = 0.0f, dest = 0.0f;
    row.source = &s;
    row.dest = &dest;
    row.depth = 1.0f;
    const auto run = [&](ModMatrixRow::Function f, float param, float aux, float source) {
        row.modify = f;
        row.param = param;
        row.aux = aux;
        s = source;
        dest = 0.0f;
        row.evaluate();
        return dest;
    };
    const struct {
        const char* what;
        ModMatrixRow::Function f;
        float param, aux, source, expected;
    } cases[] = {
        { "wrap 0", &ModMatrixRow::_wrap, 1.0f, 0.0f, 0.0f, 0.0f },
        { "wrap 1", &ModMatrixRow::_wrap, 1.0f, 0.0f, 1.0f, 1.0f },
        { "wrap 2", &ModMatrixRow::_wrap, 1.0f, 0.0f, 2.0f, 0.0f },
        { "xfade centre", &ModMatrixRow::_xfade, 1.236f, 0.5f, 0.5f, 1.0f },
        { "xfade edge", &ModMatrixRow::_xfade, 1.236f, 0.5f, 1.0f, 0.0f },
        { "xfade beyond", &ModMatrixRow::_xfade, 1.236f, 0.5f, -0.1f, 0.0f },
        { "switch above", &ModMatrixRow::_switch, 0.2f, 0.0f, 0.5f, 1.0f },
        { "switch below", &ModMatrixRow::_switch, 0.2f, 0.0f, 0.1f, 0.0f },
        { "offset", &ModMatrixRow::_offset, 0.25f, 0.0f, 0.5f, 0.75f },
        { "scale", &ModMatrixRow::_scale, 4.0f, 0.0f, 0.5f, 2.0f },
        { "clip +", &ModMatrixRow::_clipPos, 0.3f, 0.0f, 0.5f, 0.3f },
        { "clip -", &ModMatrixRow::_clipNeg, -0.3f, 0.0f, -0.5f, -0.3f },
        { "drive", &ModMatrixRow::_drive, 10.0f, 0.0f, 0.5f, 1.0f },
        { "exp", &ModMatrixRow::_exp, 1.0f, 0.0f, 1.0f, std::exp(1.0f) - 1.0f },
        { "curve linear ends", &ModMatrixRow::_curve, 1.0f, 0.0f, 1.0f, 1.0f },
        { "quantize", &ModMatrixRow::_quantize, 4.0f, 0.0f, 0.3f, 1.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(run(c.f, c.param, c.aux, c.source), c.expected, 1e-3f) << c.what;

    // A plain row adds (via × param + depth) × source; its via is its own param.
    ModMatrixRow plain;
    MP params;
    route(params, 0, MP::kLfo1, 0, MP::kPan, 0.75f);
    float lfo = 0.8f, pan = 0.1f;
    plain.setup(params.row(0), &lfo, nullptr, &pan);
    plain.evaluate();
    EXPECT_NEAR(pan, 0.1f + 0.5f * 0.8f, 1e-6f);

    // The Amp row of a unipolar source: full level at the top of the source.
    ModMatrixRow amp;
    route(params, 1, MP::kVel, 0, MP::kAmp, 1.0f);
    float vel = 1.0f, level = 1.0f;
    amp.setup(params.row(1), &vel, nullptr, &level);
    amp.evaluate();
    EXPECT_NEAR(level, 1.0f, 1e-6f);
    vel = 0.0f;
    level = 1.0f;
    amp.evaluate();
    EXPECT_NEAR(level, 0.0f, 1e-6f);
}

TEST(ModMatrixRow, StatefulFunctionsOnARealtimeThread)
{
    MP params;
    params.reset(1378.125f);
    route(params, 0, MP::kLfo1, MP::kLag, MP::kPan, 1.0f);
    params.setParameter(2, 0.0f, 0); // fastest lag
    route(params, 1, MP::kLfo1, MP::kDrift, MP::kCutoff, 1.0f);
    route(params, 2, MP::kLfo1, MP::kSampleHold, MP::kReso, 1.0f);
    ModMatrixRow rows[3];
    float s = 1.0f, dests[3] = {};
    for (int i = 0; i < 3; ++i)
        rows[i].setup(params.row(i), &s, nullptr, &dests[i]);
    bool finite = true;
    const auto counts = dsptest::realtimeCounts([&] {
        for (int step = 0; step < 5000; ++step) {
            for (float& d : dests)
                d = 0.0f;
            for (ModMatrixRow& r : rows)
                r.evaluate();
            for (const float d : dests)
                finite = finite && std::isfinite(d);
        }
    });
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(finite);
    EXPECT_NEAR(dests[0], 1.0f, 1e-6f); // the lag has reached its source
    EXPECT_NEAR(dests[2], 1.0f, 1e-6f); // the held sample
    EXPECT_LE(std::fabs(dests[1]), 7.61f);
}

} // namespace
