#pragma once
// Slot 6: the slicer. Switched on, it lays an 8-beat region (two bars) on
// the bar grid at the play position and divides it into eight one-beat
// slices, which eight pads trigger. In fixed mode the deck loops inside the
// region; in running mode the region moves on by 8 beats whenever the slip
// position passes its end. A pad starts a slice loop on the slice grid: the
// playing slice finishes, the deck jumps to the pad's slice and repeats it
// while the pad is held (1/8 to 1 beat long); after the release the loop
// ends at its next end and the slip stage returns the deck. Every slice
// start is pre-buffered with the reader, so the jumps hit decoded audio.
//
// Audio thread: the handlers and process. Idle thread: idle(), which
// publishes the region and the slice under the play position (a torn read
// is published again at the next pass).

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/positionmodifierbase.h"
#include "playback/deck/position/stacklisteners.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <memory>

class SlicerModifier : public PositionModifierBase
{
public:
    static constexpr double kBeatsPerBar = 4.0;
    static constexpr double kRegionBeats = 8.0;
    static constexpr unsigned int kSlices = 8;
    static constexpr double kShortestSliceLoop = 0.125;
    static constexpr double kLongestSliceLoop = 1.0;
    static constexpr int kSliceStartPurpose = 29; // to 44
    static constexpr int kSliceLoopPurpose = 45;

    explicit SlicerModifier(PositionModifierStack* stack);
    ~SlicerModifier() override;

    void process(double const& beat) override;
    void idle() override;
    void reset() override;

    double findMainBeat() const noexcept;
    bool isSlicingValid(double start) const noexcept;
    void setSlicerLoopRegionToBeat(ulvoDj::LoopRegion* region, double start) const noexcept;
    double proceededBeat(double beat) const noexcept;
    bool proceedSliceLoop(ulvoDj::LoopRegion* region) noexcept;
    void setLoopRegion(const ulvoDj::LoopRegion& region) noexcept;
    void checkForceToFixed() noexcept;
    void prebuffer() noexcept;

    bool active() const noexcept { return m_active; }
    bool fixed() const noexcept { return m_fixed; }
    bool slicing() const noexcept { return m_slicing; }
    unsigned int currentSlice() const noexcept { return m_currentSlice; }
    unsigned int requestedSlice() const noexcept { return m_requestedSlice; }
    double sliceLength() const noexcept { return m_sliceLength; }
    double sliceLoopLength() const noexcept { return m_sliceLoopLength; }
    unsigned int activeSliceSent() const noexcept { return m_activeSliceSent; }
    const ulvoDj::LoopRegion& currentRegion() const noexcept { return m_currentRegion; }
    const ulvoDj::LoopRegion& workingRegion() const noexcept { return m_workingRegion; }
    const ulvoDj::LoopRegion& sliceLoopRegion() const noexcept { return m_sliceLoop; }
    const ulvoDj::LoopRegion& publishedRegion() const noexcept { return m_publishedRegion; }

    void onActivated(SlicerEvents::Activate* e);
    void onDectivated(SlicerEvents::Deactivate*);
    void onPlaySlice(SlicerEvents::PlaySlice* e);
    void onStopSlicing(SlicerEvents::StopSlicing*) { m_slicing = false; }
    void onHalve(SlicerEvents::Halve*);
    void onDouble(SlicerEvents::Double*);
    void setFixed(SlicerEvents::Fixed* e);
    void play(PlaybackEvents::Play*) { setPlaying(true); }
    void stop(PlaybackEvents::Stop*) { setPlaying(false); }

private:
    void sendLoopChanged() noexcept;
    void sendActiveSliceLoopChanged() noexcept;
    void createPreBuffer(double beat, int purpose) noexcept;
    // What idle() reads of the audio thread's state, without a lock.
    void publishCurrentRegion() noexcept;
    void setPlaying(bool on) noexcept
    {
        m_playing = on;
        m_playingShown.store(on, std::memory_order_relaxed);
    }

    const std::unique_ptr<PlayDirectionObserver> m_direction;
    ulvoDj::LoopRegion m_sliceLoop;
    ulvoDj::LoopRegion m_workingRegion;
    ulvoDj::LoopRegion m_currentRegion;
    ulvoDj::LoopRegion m_publishedRegion;
    unsigned int m_currentSlice = 0;
    unsigned int m_requestedSlice = 0;
    bool m_slicing = false;
    double m_sliceLength = 1.0;
    double m_sliceLoopLength = 1.0;
    bool m_active = false;
    unsigned int m_activeSliceSent = 0;
    bool m_playing = false;
    bool m_fixed = false;
    // Sent at once on the audio side; held here so that nothing is allocated.
    SlicerEvents::LoopChanged m_loopChanged;
    SlicerEvents::ActiveSliceLoopChanged m_sliceLoopChanged;
    SlicerEvents::ForceToFixed m_forceToFixed;
    std::atomic<double> m_shownStart { 0.0 };
    std::atomic<double> m_shownEnd { 0.0 };
    std::atomic<bool> m_shownActive { false };
    std::atomic<bool> m_shownComplete { false };
    std::atomic<bool> m_playingShown { false };
};
