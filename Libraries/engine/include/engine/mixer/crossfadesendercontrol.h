#pragma once
// A mixer channel's side of the crossfader, the node "Crossfader" under the
// channel: "SendLeft" and "SendRight" (at most one on; channels 1 and 3 start
// on the left, the others on the right), the crossfader's "Invert" swapping
// the side, and "PostCrossfadeLevel", the fader times the side's volume (a
// channel without a fader counts as at full level).
//
// Changes are handled on the thread that made them, the nested changes of
// the exclusion and of the invert inside that handling; the send block takes
// plain flags that the audio thread reads at each block. Nothing here locks.

#include "state/statenode.h"

#include <atomic>

class ChannelCrossfadeSender;
class Crossfader;
namespace mixercontrols
{
struct FloatReading;
}

class CrossfadeSenderControl : public RefcountedStateNode
{
public:
    // The node "Crossfader" under `channelNode`; the caller adds it to its
    // children. The block starts on the sides the properties hold; the level
    // is computed at the first announcement of the properties.
    CrossfadeSenderControl(
        RefcountedStateNode* channelNode, StateMap* map, ChannelCrossfadeSender* sender, unsigned channelIndex);
    ~CrossfadeSenderControl() override;

    void stateChanged(Property* property) override;
    void sendLeft(bool on);
    void sendRight(bool on);
    void updatePostCrossfadeLevel();
    // The sides last applied to the block (any thread).
    bool crossfadeLeft() const noexcept { return m_crossfadeLeft.load(std::memory_order_relaxed); }
    bool crossfadeRight() const noexcept { return m_crossfadeRight.load(std::memory_order_relaxed); }
    void sendToCueCrossfader(bool on);
    void setCueCrossfader(Crossfader* crossfader);

    ChannelCrossfadeSender* sender() const { return m_sender.get(); }
    ulvo::refptr<Property> postCrossfadeLevel() const { return m_postCrossfadeLevel; }

private:
    // The level from a reading of the channel fader already taken.
    void updatePostCrossfadeLevel(const mixercontrols::FloatReading& fader);

    const ulvo::refptr<ChannelCrossfadeSender> m_sender;
    ulvo::refptr<Property> m_sendLeft;
    ulvo::refptr<Property> m_sendRight;
    ulvo::refptr<Property> m_invert;
    ulvo::refptr<Property> m_postCrossfadeLevel;
    ulvo::refptr<Property> m_volumeLeft;
    ulvo::refptr<Property> m_volumeRight;
    ulvo::refptr<Property> m_channelLevel;
    // The translators the three inputs of the level had at construction,
    // read directly while the properties still hold them.
    ulvo::refptr<Translator> m_volumeLeftTranslator;
    ulvo::refptr<Translator> m_volumeRightTranslator;
    ulvo::refptr<Translator> m_channelLevelTranslator;
    ulvo::refptr<Translator> m_postCrossfadeLevelTranslator;
    std::atomic<bool> m_crossfadeLeft { false };
    std::atomic<bool> m_crossfadeRight { false };
};
