#pragma once
// The limiter of the main and the cue channel, the node "Limiter" over a
// ChannelLimiter: threshold, soft knee, make-up gain, release and on/off,
// applied to the block at construction and on every change, and the gain
// reduction shown with a falling hold ("GainReduction", written by idle()).

#include "playback/mixer/blocks/channellimiter.h"

#include "state/statenode.h"

class LimiterControl : public RefcountedStateNode
{
public:
    // How far the shown reduction falls per idle call.
    static constexpr float kGainReductionFall = 0.08f;

    // The node "Limiter" under `parent`; the caller adds it to its children.
    LimiterControl(RefcountedStateNode* parent, StateMap* map, ChannelLimiter* limiter);
    ~LimiterControl() override;

    // Idle thread: the gain-reduction display.
    void idle();
    // The held reduction before the display curve (0..1).
    float displayedGainReduction() const noexcept { return m_displayed; }
    // The held reduction after one idle call that read `reduction`: a rise
    // is taken at once, a fall is at most kGainReductionFall.
    static float nextDisplayed(float displayed, float reduction);
    // The display curve 2d - d^2, which lifts small reductions.
    static float gainReductionShown(float held);

    // Any thread: a setting to the block.
    void stateChanged(Property* property) override;

private:
    const ulvo::refptr<ChannelLimiter> m_limiter;
    ulvo::refptr<Property> m_threshold;
    ulvo::refptr<Property> m_softKnee;
    ulvo::refptr<Property> m_makeUpGain;
    ulvo::refptr<Property> m_release;
    ulvo::refptr<Property> m_activation;
    ulvo::refptr<Property> m_gainReduction;
    float m_displayed = 0.0f;
    // What idle() last wrote to "GainReduction"; nothing written before the first tick.
    float m_lastShown = 0.0f;
    bool m_shownPublished = false;
};
