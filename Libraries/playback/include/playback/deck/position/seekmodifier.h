#pragma once
// Slot 12: searching. While a search button is held the deck jumps one beat
// in that direction at once and then every int(0.05 x rate) + 1 frames.
// A paused deck also moves at its playing speed (in its playing direction),
// so the search is heard; a playing deck is moved by the playback stage and
// only the jumps are added. A playback stage of its own: it hears the
// playback events and keeps its own copy of the play state.
//
// Audio thread.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/playbackmodifier.h"

class SeekModifier : public PlaybackModifier
{
public:
    explicit SeekModifier(PositionModifierStack* stack);
    ~SeekModifier() override;

    void process(double const& beat) override;
    // Its own frame step (it jumps while seeking): never taken as the plain advance.
    bool processTouchesOnlyTheStack() const noexcept override { return false; }
    void reset() override;
    void calculateBeatIncrement() override;
    void play(PlaybackEvents::Play* e) override;

    bool seeking() const noexcept { return m_seekingForward || m_seekingBackward; }
    static constexpr double seekJumpDistanceInBeats() noexcept { return 1.0; }
    int framesToNextJump() const noexcept { return m_framesToNextJump; }

    void onForwardStart(SeekEvents::ForwardStart*);
    void onForwardStop(SeekEvents::ForwardStop*);
    void onBackwardStart(SeekEvents::BackwardStart*);
    void onBackwardStop(SeekEvents::BackwardStop*);
    void playbackDirectionChangeEvent(PlaybackEvents::DirectionChange* e) { m_direction = e->direction; }

private:
    // Frames are wanted while searching or moving the deck.
    void updateFramesWanted() noexcept { wantFrames(seeking() || beatIncrement() != 0.0 || waitingForBuffer()); }
    void started();
    void stopped();

    bool m_seekingForward = false;
    bool m_seekingBackward = false;
    ulvoDj::PlayDirection m_direction = ulvoDj::PlayDirection::Forward;
    int m_framesToNextJump = 0;
    SeekEvents::SeekStart m_seekStart;
    SeekEvents::SeekStop m_seekStop;
};
