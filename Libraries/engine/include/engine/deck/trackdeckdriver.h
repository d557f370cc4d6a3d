#pragma once
// A track deck driven by plain commands, for tools and tests: it owns a real
// TrackDeck (built as the program builds one, unstretched unless its
// settings say otherwise), loads prepared audio into it, and turns each
// command (transport, loops and jumps, cues and hot cues, the grid, doubling,
// slip, brake, scratch, platter and slicer) into the stack event the deck's
// controls send, queued on the deck's own event manager for its next block.
// It never renders: the deck does, in TrackDeck::audio, wherever it is
// placed (a mixer channel's slot 0, or a test's callback).
//
// What a control would do around the deck is done here: the platter's angles
// reach the stack through the deck's scratch interface (one angle a frame
// while a turn lasts), a set beat and a platter turn are audio-side events
// of this driver on the deck's manager, and the cue and hot cue points are
// kept on the main thread.
//
// Threads: construction, the commands, load and idle on the main thread; the
// deck renders on the audio thread. The driver goes before nothing renders
// the deck: its handlers leave the deck's manager with it.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/playdirection.h"
#include "playback/deck/source/elastiquesampleprovider.h"
#include "playback/deck/trackdeck.h"
#include "playback/deck/trackdecksettings.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "state/statemap.h"
#include "ulvo/refcounted.h"

#include <QString>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

class VantorTimer;

namespace TrackDeckDriverEvents
{
// Audio side: the stack's beat is set (clamped; a non-finite one is refused).
class SetBeat : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Audio side: the platter turns by `degreesPerFrame` for the next `frames` frames.
class TurnPlatter : public Event
{
public:
    TurnPlatter(double degrees, long count)
        : degreesPerFrame(degrees)
        , frames(count)
    {
    }
    double degreesPerFrame = 0.0;
    long frames = 0;
};
} // namespace TrackDeckDriverEvents

class TrackDeckDriver
{
public:
    // What tools and tests decide for their decks: unstretched, the DC
    // filter on (as the program's decks), no position rings unless a state
    // map holds them ("/Private/Deck%1/SamplePosition"), stamped by `timer`.
    struct Setup {
        TrackDeckSettings settings { false, true };
        ulvo::refptr<StateMap> map;
        VantorTimer* timer = nullptr;
    };

    TrackDeckDriver(int deckIndex, unsigned int deckCount);
    TrackDeckDriver(int deckIndex, unsigned int deckCount, Setup setup);
    ~TrackDeckDriver();
    TrackDeckDriver(const TrackDeckDriver&) = delete;
    TrackDeckDriver& operator=(const TrackDeckDriver&) = delete;

    // The deck itself: what renders, and what a mixer channel holds.
    TrackDeck& deck() noexcept { return *m_deck; }
    const TrackDeck& deck() const noexcept { return *m_deck; }

    // Main thread, before rendering or while no block renders: the deck is
    // reset to the rate (blocks of up to 8192 frames). The deck keeps the
    // driver's format until its host resets it with its own; a deck in a
    // mixer channel takes the channel's instead (no call here).
    void setSampleRate(double rate);

    // Main thread: queues the track (a grid at bpm with its first downbeat
    // `offsetSeconds` into the file) for the next block through
    // TrackDeck::load. False (nothing queued) for a rate, tempo or offset
    // that cannot make a grid, or a load the deck did not queue.
    [[nodiscard]] bool load(std::shared_ptr<ElastiqueSampleProvider> provider, double bpm, double offsetSeconds);

    // Main thread: transport commands, queued for the next block; false when
    // refused (a value that is not finite) or not queued.
    [[nodiscard]] bool play(bool force);
    [[nodiscard]] bool stop();
    [[nodiscard]] bool stopImmediately();
    [[nodiscard]] bool setTempo(double bpm);
    [[nodiscard]] bool setDirection(ulvoDj::PlayDirection direction);
    [[nodiscard]] bool nudge(double factor);
    [[nodiscard]] bool setBeat(double beat);
    // Loops and jumps: a loop from start to end (refused with a warning when
    // a point is not finite or the end is not after the start), leaving it,
    // a jump to a beat, by beats (made once the target is buffered), to a
    // beat at the next grid point, and the grid in beats (0 turns it off;
    // the track counts as analysed).
    [[nodiscard]] bool createLoop(double start, double end);
    [[nodiscard]] bool exitLoop();
    [[nodiscard]] bool jumpTo(double beat);
    [[nodiscard]] bool jumpBy(double beats);
    [[nodiscard]] bool jumpQuantized(double beat);
    [[nodiscard]] bool setQuantize(double beats);
    // A loop roll of 4 / divider beats (0 ends it; a negative divider is
    // refused with a warning), and a search held forward or backward or
    // released.
    enum class Seek { Forward, Backward, End };
    [[nodiscard]] bool loopRoll(int divider);
    [[nodiscard]] bool seek(Seek what);
    // The loop controls: loop in and out at the play position (out: smart
    // picks the power-of-two length nearest), an auto loop of size index
    // 0..11 (2^i / 32 beats; another index is refused with a warning), the
    // loop halved (auto sizes once analysed), doubled, shifted by its length
    // (beats > 0 later, < 0 earlier) and re-entered.
    [[nodiscard]] bool loopIn();
    [[nodiscard]] bool loopOut(bool smart);
    [[nodiscard]] bool autoLoop(int index, bool fromStart);
    [[nodiscard]] bool halveLoop();
    [[nodiscard]] bool doubleLoop();
    [[nodiscard]] bool shiftLoop(double beats);
    [[nodiscard]] bool reloop();
    // Hot cues 1..8: storing one at a beat, pressing its pad (a jump, at
    // the next grid point on a playing quantised deck; a stopped deck
    // previews while held) and releasing it. False for another number, a
    // beat that is not finite or a pad without a cue.
    static constexpr int kHotCues = 8;
    [[nodiscard]] bool setHotCue(int n, double beat);
    [[nodiscard]] bool hotCueDown(int n);
    [[nodiscard]] bool hotCueUp(int n);
    // A new grid for the loaded track (bpm, first downbeat `offsetSeconds`
    // in, the update's option bits); false (nothing queued) when no track is
    // loaded or the values cannot make a grid.
    [[nodiscard]] bool setGrid(double bpm, double offsetSeconds, int options);
    // The cue button: setting the cue at the quantised play position (a
    // stopped deck goes there), pressing (a playing deck returns to the cue
    // after its stop fade; a stopped one previews from it while held) and
    // releasing (a preview stops and returns to the cue).
    [[nodiscard]] bool setCue();
    [[nodiscard]] bool cueDown();
    [[nodiscard]] bool cueUp();
    // The cue point in beats (main thread; NaN before one is set).
    double cue() const noexcept { return m_cue; }
    // Takes the other deck's position (the same point of the audio, counted
    // in this deck's grid) and its play state.
    [[nodiscard]] bool doubleFrom(const TrackDeckDriver& other);
    // Performance controls: slip mode on or off; the brake time in seconds
    // (0: none; a time that is not a finite number from 0 to 60 is refused);
    // a scratch held or released; the platter turned by a number of degrees
    // a frame for a time (from the next block, as the scratch control hands
    // the stage one angle a frame; refused when not finite or the time is
    // not 0 to 60 s); the slicer on in fixed or running mode, or off; a slice
    // pad 0..7 pressed (another is refused) and released.
    [[nodiscard]] bool setSlipMode(bool on);
    [[nodiscard]] bool setRampDownTime(double seconds);
    [[nodiscard]] bool scratch(bool on);
    [[nodiscard]] bool turnPlatter(double degreesPerFrame, double seconds);
    [[nodiscard]] bool setSlicer(bool on, bool fixed);
    [[nodiscard]] bool playSlice(int slice);
    [[nodiscard]] bool releaseSlice();

    // The deck's idle step (the engine's idle pass, or a test's).
    void idle() { m_deck->idle(); }

    PositionModifierStack& stack() noexcept { return m_deck->stack(); }
    EventManager* eventManager() const noexcept { return m_deck->eventManager(); }
    double beat() const noexcept;
    bool playing() const noexcept;
    // Render thread: the frames the deck's stack stepped so far; inside a
    // frame's stages the index of that frame.
    std::uint64_t framesRendered() const noexcept;
    // MuteFadeOutEvents::Stop seen on the audio side.
    long muteStops() const noexcept { return m_muteStops.load(std::memory_order_relaxed); }
    // Positions the deck refused, and the text of the last one its idle step logged.
    long faults() const noexcept { return m_deck->faults(); }
    QString lastFaultText() const { return m_deck->lastFaultText(); }

private:
    class Platter;

    [[nodiscard]] bool queue(std::unique_ptr<Event> e);
    void onSetBeat(TrackDeckDriverEvents::SetBeat* e);
    void onTurnPlatter(TrackDeckDriverEvents::TurnPlatter* e);
    void onMuteFadeOutStop(MuteFadeOutEvents::Stop*);
    void onRequestedCue(CueEvents::RequestCue* e);

    // The format the deck was reset to (it keeps a pointer to it).
    qkStreamInfo m_stream;
    const ulvo::refptr<TrackDeck> m_deck;
    const ulvo::refptr<Platter> m_platter;
    std::atomic<long> m_muteStops { 0 };
    // Main thread: what the commands above work from.
    Seek m_lastSeek = Seek::End;
    ulvo::refptr<BeatGrid> m_grid;
    double m_trackLength = 0.0;
    double m_trackRate = 0.0;
    double m_cue = std::nan("");
    bool m_previewing = false;
    std::array<double, kHotCues> m_hotCues {};
};
