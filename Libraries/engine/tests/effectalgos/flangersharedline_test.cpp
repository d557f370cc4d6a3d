// The deck flanger and the sound engine's Flanger part run one sound path
// (FlangerLine): with the same settings (the deck's mix is half its knob)
// they render the same samples, but for the rounding of their LFOs' wraps
// (the deck's takes a modulo each sample, the part's subtracts), which
// gathers into a drift of the sweep over seconds: the test compares the
// first blocks, with strong feedback.
#include "engine/effects/vantorflanger.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/flanger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(FlangerSharedLine, TheDeckFlangerAndTheFlangerPartRenderAlike)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(512);
    (void)stream.setTempo(120.0);
    VantorFlangerAlgo deck;
    Flanger part;
    part.prepare(44100.0f);
    const struct {
        long index;
        float value;
    } settings[] = { { VantorFlangerAlgo::kDepth, 0.6f }, { VantorFlangerAlgo::kPreDelay, 0.4f },
        { VantorFlangerAlgo::kFeedback, 0.8f }, { VantorFlangerAlgo::kLowCut, 0.3f },
        { VantorFlangerAlgo::kLfoWave, 0.7f }, { VantorFlangerAlgo::kLfoPhase, 0.7f },
        { VantorFlangerAlgo::kRate, 0.6f } };
    for (const auto& s : settings) {
        deck.setParameter(s.index, s.value);
        part.setParameter(s.index, s.value);
    }
    deck.setParameter(VantorFlangerAlgo::kMix, 1.0f);
    part.setParameter(Flanger::kMix, 0.5f);
    deck.reset(&stream);
    deck.resetDezip();
    part.reset(&stream);

    EXPECT_FLOAT_EQ(deck.lfoIncrement(), part.phaseIncrement());
    EXPECT_FLOAT_EQ(deck.dryTarget(), part.dryTarget());
    EXPECT_FLOAT_EQ(deck.wetTarget(), part.wetTarget());
    EXPECT_FLOAT_EQ(deck.feedbackTarget(), part.feedbackTarget());
    std::vector<float> a[2], b[2];
    for (int c = 0; c < 2; ++c) {
        a[c].resize(512);
        b[c].resize(512);
    }
    double worst = 0.0, level = 0.0;
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 512; ++i) {
            const float t = static_cast<float>(block * 512 + i);
            a[0][i] = b[0][i] = 0.4f * std::sin(0.031f * t) + 0.2f * std::sin(0.27f * t);
            a[1][i] = b[1][i] = 0.4f * std::sin(0.023f * t);
        }
        float* da[2] = { a[0].data(), a[1].data() };
        float* db[2] = { b[0].data(), b[1].data() };
        long fa = 0, fb = 0;
        deck.render(da, da, 512, fa, 0);
        part.render(db, db, 512, fb, 0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i) {
                worst = std::max(worst, static_cast<double>(std::fabs(a[c][i] - b[c][i])));
                level = std::max(level, static_cast<double>(std::fabs(a[c][i])));
            }
    }
    EXPECT_GT(level, 0.1);
    EXPECT_LT(worst, 1e-4);
}
