#pragma once
// A deck block for tools and tests: a channel's slot-0 source that plays a
// stereo file (in memory, or streamed from disk), unstretched, through a position modifier stack over
// a constant-tempo grid. It runs its stack as the track deck will: the
// stack's queued events at the start of each block, the block steps, then
// per frame the stack's beat and one frame read there.
//
// A position the stack or the reader refuses does not stop the program: the
// deck holds its last valid beat, fades out, and its idle step logs the
// fault's text; the deck stays silent until the next load.
//
// Commands come from the main thread and are queued for the next block;
// DeckCallback renders decks from a device's callback.

#include "engine/deck/waveformpositionrecord.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/positionfault.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/source/memorysampleprovider.h"
#include "playback/dsp/dsp.h"

#include "devices/ulvodevice.h"
#include "state/translators/lockfreeringbuffer.h"
#include "ulvo/timing.h"

#include <QString>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace TestDeckEvents
{
// Audio side: the deck's track takes over; what the stack held comes back
// in `start` and is released with the event.
class Load : public Event
{
public:
    StackEvents::Start start;
};
// Audio side: the stack's beat is set (clamped; a non-finite one is refused).
class SetBeat : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Audio side: the quantisation grid in beats (0: off), the track counted as analysed.
class SetQuantize : public TemplateEvent<double>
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
} // namespace TestDeckEvents

class TestDeck : public ulvo::Dsp
{
public:
    TestDeck(int deckIndex, unsigned int deckCount);
    ~TestDeck() override;

    // Main thread, before rendering or while the block is held.
    void setSampleRate(double rate);
    bool reset(qkStreamInfo* info) override;

    // Main thread: queues the track (a grid at bpm with its first downbeat
    // `offsetSeconds` into the file) for the next block. False (nothing
    // queued) for a rate, tempo or offset that cannot make a grid.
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
    // beat at the next grid point, and the grid in beats (0 turns it off).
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
    [[nodiscard]] bool doubleFrom(const TestDeck& other);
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
    // The longest block that gets a platter angle for every frame.
    static constexpr unsigned int kMaxPlatterBlock = 8192;

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override;
    void resync(long, double) override { }

    PositionModifierStack& stack() noexcept { return *m_stack; }
    EventManager* eventManager() const noexcept { return m_stack->eventManager(); }
    double beat() const noexcept { return m_stack->publishedBeat(); }
    bool playing() const noexcept;
    // Render thread: the frames rendered so far; during a block's frames the
    // index of the frame being rendered.
    std::uint64_t framesRendered() const noexcept { return m_frames; }
    // MuteFadeOutEvents::Stop seen on the audio side.
    long muteStops() const noexcept { return m_muteStops.load(std::memory_order_relaxed); }
    // Faults caught at the render step, and the text of the last one logged.
    long faults() const noexcept { return m_faults.load(std::memory_order_relaxed); }
    QString lastFaultText() const { return m_lastFaultText; }

    // Main thread, before the blocks run: the ring that gets one position
    // record per block in which the position moved (null: none), as the
    // waveform views read it.
    void setWaveformPositionRing(ulvo::refptr<LockFreeRingBuffer> ring) { m_positionRing = std::move(ring); }

    void onLoad(TestDeckEvents::Load* e);
    void onSetBeat(TestDeckEvents::SetBeat* e);
    void onSetQuantize(TestDeckEvents::SetQuantize* e);
    void onTurnPlatter(TestDeckEvents::TurnPlatter* e);
    void onMuteFadeOutStop(MuteFadeOutEvents::Stop*);
    void onRequestedCue(CueEvents::RequestCue* e);

private:
    [[nodiscard]] bool queue(std::unique_ptr<Event> e);
    // Render thread: a refused position holds the deck and fades it out.
    void catchFault(PositionFaultSlot& slot) noexcept;

    // Render thread: the block's record, unless nothing but the time changed
    // or the ring is full.
    void writeWaveformPosition(double from, double to, unsigned int frames, double time) noexcept;

    // Render thread: the block's platter angles, handed to the scratch stage.
    void supplyPlatterAngles(unsigned int frames) noexcept;

    const ulvo::refptr<PositionModifierStack> m_stack;
    std::vector<double> m_platterAngles;
    double m_platterDegrees = 0.0;
    long m_platterFrames = 0;
    std::uint64_t m_frames = 0;
    ulvo::refptr<LockFreeRingBuffer> m_positionRing;
    WaveformPositionRecord m_lastRecord;
    const HighPerformanceTimer m_clock;
    StackEvents::Stop m_holdEvent;
    bool m_holding = false;
    // Main thread: what the commands above work from.
    Seek m_lastSeek = Seek::End;
    ulvo::refptr<BeatGrid> m_grid;
    double m_trackLength = 0.0;
    double m_trackRate = 0.0;
    double m_cue = std::nan("");
    bool m_previewing = false;
    std::array<double, kHotCues> m_hotCues {};
    // Written by the render thread, taken by the idle step.
    PositionFaultSlot m_caught;
    std::atomic<long> m_faults { 0 };
    std::atomic<long> m_muteStops { 0 };
    QString m_lastFaultText;
};

// A device's blocks rendered by test decks into pairs of its outputs (deck d
// into 2d, 2d + 1).
class DeckCallback : public ulvoDeviceCallback
{
public:
    explicit DeckCallback(std::vector<TestDeck*> decks)
        : m_decks(std::move(decks))
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        for (std::size_t d = 0; d < m_decks.size() && static_cast<int>(2 * d + 1) < outputs; ++d) {
            float* pair[2] = { buffers[2 * d], buffers[2 * d + 1] };
            long status = 0;
            m_decks[d]->audio(0, nullptr, 2, pair, static_cast<unsigned int>(frames), status, 0);
        }
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    std::vector<TestDeck*> m_decks;
};
