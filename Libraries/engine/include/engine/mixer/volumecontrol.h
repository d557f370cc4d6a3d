#pragma once
// A channel's volume, the node "Volume" with the property "Level": a
// normalised fader position, shown -60 to 0 dB, whose gain under the mixer
// fader law becomes the volume block's target. A channel fader block, which
// has a law of its own, is given the position itself instead.

#include "playback/mixer/blocks/channelvolume.h"

#include "state/statenode.h"

#include <atomic>

class VolumeControl : public RefcountedStateNode
{
public:
    static constexpr float kRangeDb = 60.0f;
    // At or below this position the fader is closed.
    static constexpr float kClosedPosition = 0.008f;
    // A fader at or below this is taken as silent by those who ask.
    static constexpr float kFlushControlToZeroThreshold = kClosedPosition;
    // The knee of the law: -14 dB at a quarter of the travel.
    static constexpr float kKneePosition = 0.25f;
    static constexpr float kKneeDb = -14.0f;

    // The node "Volume" under `parent`, the fader at `initialValue` (0..1);
    // the caller adds it to its children. The block's gain is left as it is.
    VolumeControl(RefcountedStateNode* parent, StateMap* map, ChannelVolume* volume, float initialValue);
    ~VolumeControl() override;

    // The mixer fader law: 0 up to the closed position, a straight gain line
    // to -14 dB at 0.25, then a straight dB line to 0 dB at 1 (clamped to
    // 0..1; not finite gives 0).
    static float gainOf(float position);

    // The fader position last handled (normalised).
    float volume() const noexcept { return m_position.load(std::memory_order_relaxed); }

    // Any thread: a new "Level" sets the block's target gain.
    void stateChanged(Property* property) override;
    // "Level" back to its default, then the children.
    void resetNode() override;
    ulvo::refptr<Property> level() const { return m_level; }

private:
    // Takes `position` as the fader's and gives the block its gain (a
    // channel fader block the position).
    void apply(float position);

    const ulvo::refptr<ChannelVolume> m_volume;
    ulvo::refptr<Property> m_level;
    // The translator "Level" was registered with, read directly while it holds it.
    ulvo::refptr<Translator> m_levelTranslator;
    std::atomic<float> m_position { 1.0f };
};
