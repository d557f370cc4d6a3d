#pragma once
// Slot 0: on a stop, counts the frames of the reader's fade-out and then
// delivers MuteFadeOutEvents::Stop on the audio side, so that the stages that
// stop the position (playback, cue, quick cue) do so only once the fade has
// run over moving audio. A play cancels a running count.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/positionmodifierbase.h"

class MuteFadeOutModifier : public PositionModifierBase
{
public:
    explicit MuteFadeOutModifier(PositionModifierStack* stack);
    ~MuteFadeOutModifier() override;

    void process(double const& beat) override;

    void onPlay(PlaybackEvents::Play*) { fadeOutCancel(); }
    void onStop(PlaybackEvents::Stop*);
    void onStopImmediately(PlaybackEvents::StopImmediately*);
    void fadeOutCancel() noexcept
    {
        m_fadeCounter = m_fadeLength + 1;
        wantFrames(false);
    }
    // Counts n frames from now (one when n is 0).
    void fadeOutInit(unsigned int n) noexcept;
    bool inFadeOut() const noexcept { return m_fadeCounter < m_fadeLength; }
    // How many MuteFadeOutEvents::Stop were sent.
    unsigned long stopsSent() const noexcept { return m_stopsSent; }

private:
    void startFromReader();

    unsigned int m_fadeLength = 0;
    unsigned int m_fadeCounter = 1;
    unsigned long m_stopsSent = 0;
    MuteFadeOutEvents::Stop m_stopEvent;
};
