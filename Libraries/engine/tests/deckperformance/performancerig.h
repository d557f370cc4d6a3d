#pragma once
// A deck's stack over a 120 BPM track of 60 s (beats 0 to 120) at 44100
// frames a second, with a reader that records its pre-buffer requests, and
// a listener of what the slip, brake, platter and slicer stages announce.

#include "../deck/decktestsupport.h"

#include "playback/deck/position/positionmodifierstack.h"

#include <gtest/gtest.h>

#include <memory>

#include <vector>

namespace perftest
{

using Side = EventManager::Side;

constexpr double kRate = 44100.0;
constexpr double kBpm = 120.0;
constexpr double kPerFrame = kBpm / (60.0 * kRate); // beats a frame at 120 BPM
constexpr long kTrackFrames = 44100L * 60;

class PreBufferReader : public BeatAudioReader
{
public:
    explicit PreBufferReader(std::shared_ptr<MemorySampleProvider> p)
        : BeatAudioReader(std::move(p), false, 0)
    {
    }
    void createSpecialBufferAt(double beat, ElastiqueUtils::PreBufferPurpose const& purpose) override
    {
        if (requests.size() < requests.capacity())
            requests.push_back({ beat, purpose });
        BeatAudioReader::createSpecialBufferAt(beat, purpose);
    }
    struct Request {
        double beat;
        int purpose;
    };
    std::vector<Request> requests = std::vector<Request>();
};

class Announcements
{
public:
    explicit Announcements(PositionModifierStack* stack);
    ~Announcements();
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    void onPause(SlipModeEvents::SlipModePause* e) { pauses.push_back(e->value); }
    void onInAction(SlipModeEvents::InActionChanged* e) { actions.push_back(e->value); }
    void onIdleInAction(SlipModeEvents::InActionChanged* e) { idleActions.push_back(e->value); }
    void onSlipBeat(SlipModeEvents::BeatChanged* e) { slipBeats.push_back(e->value); }
    void onLoopJump(SlipModeEvents::LoopJumpEvent* e) { loopJumps.push_back(e->distance); }
    void onRampDown(RampDownEvents::InRampDown* e) { rampDowns.push_back({ e->value, frame }); }
    void onDirection(ScratchEvents::DirectionChange* e) { directions.push_back({ e->value, frame }); }
    void onSliceLoop(SlicerEvents::ActiveSliceLoopChanged* e) { sliceLoops.push_back(e->loop); }
    void onSlicerRegion(SlicerEvents::LoopChanged* e) { regions.push_back(e->loop); }
    void onIdleSlicerRegion(SlicerEvents::LoopChanged* e) { idleRegions.push_back(e->loop); }
    void onActiveSlice(SlicerEvents::ActiveSliceChanged* e) { activeSlices.push_back(e->value); }
    void onForceToFixed(SlicerEvents::ForceToFixed*) { ++forcedToFixed; }

    struct Timed {
        bool value;
        long frame;
    };
    struct Direction {
        ulvoDj::PlayDirection value;
        long frame;
    };
    long frame = 0; // set by the rig per frame
    std::vector<bool> pauses, actions, idleActions;
    std::vector<double> slipBeats, loopJumps;
    std::vector<Timed> rampDowns;
    std::vector<Direction> directions;
    std::vector<ulvoDj::LoopRegion> sliceLoops, regions, idleRegions;
    std::vector<unsigned int> activeSlices;
    int forcedToFixed = 0;

private:
    PositionModifierStack* m_stack;
};

inline Announcements::Announcements(PositionModifierStack* stack)
    : m_stack(stack)
{
    EventManager* m = stack->eventManager();
    m->subscribe(this, &Announcements::onPause, Side::Audio);
    m->subscribe(this, &Announcements::onInAction, Side::Audio);
    m->subscribe(this, &Announcements::onIdleInAction, Side::Idle);
    m->subscribe(this, &Announcements::onSlipBeat, Side::Idle);
    m->subscribe(this, &Announcements::onLoopJump, Side::Audio);
    m->subscribe(this, &Announcements::onRampDown, Side::Audio);
    m->subscribe(this, &Announcements::onDirection, Side::Audio);
    m->subscribe(this, &Announcements::onSliceLoop, Side::Audio);
    m->subscribe(this, &Announcements::onSlicerRegion, Side::Audio);
    m->subscribe(this, &Announcements::onIdleSlicerRegion, Side::Idle);
    m->subscribe(this, &Announcements::onActiveSlice, Side::Idle);
    m->subscribe(this, &Announcements::onForceToFixed, Side::Audio);
}

inline Announcements::~Announcements()
{
    EventManager* m = m_stack->eventManager();
    m->unsubscribe(this, &Announcements::onPause, Side::Audio);
    m->unsubscribe(this, &Announcements::onInAction, Side::Audio);
    m->unsubscribe(this, &Announcements::onIdleInAction, Side::Idle);
    m->unsubscribe(this, &Announcements::onSlipBeat, Side::Idle);
    m->unsubscribe(this, &Announcements::onLoopJump, Side::Audio);
    m->unsubscribe(this, &Announcements::onRampDown, Side::Audio);
    m->unsubscribe(this, &Announcements::onDirection, Side::Audio);
    m->unsubscribe(this, &Announcements::onSliceLoop, Side::Audio);
    m->unsubscribe(this, &Announcements::onSlicerRegion, Side::Audio);
    m->unsubscribe(this, &Announcements::onIdleSlicerRegion, Side::Idle);
    m->unsubscribe(this, &Announcements::onActiveSlice, Side::Idle);
    m->unsubscribe(this, &Announcements::onForceToFixed, Side::Audio);
}

// The stack, loaded and rendered frame by frame on the calling thread.
struct Rig {
    PositionModifierStack stack { 0, 4 };
    std::shared_ptr<PreBufferReader> reader;
    Announcements heard { &stack };

    Rig()
    {
        stack.setSampleRate(kRate);
        reader = std::make_shared<PreBufferReader>(decktest::constantTrack(kTrackFrames, kRate, 0.25f));
        reader->requests.reserve(256);
        load();
    }
    // The track (again): the stack resets its stages on the audio side.
    void load()
    {
        StackEvents::Start e;
        e.beatGrid = ulvo::refptr<BeatGrid>(new BeatGrid(kRate, static_cast<double>(kTrackFrames), 0.0, kBpm, true));
        e.reader = reader;
        stack.eventManager()->executeEventInAudio(&e);
        stack.calculateBeatBoundaries();
    }
    template <class E> void send(E e) { stack.eventManager()->executeEventInAudio(&e); }
    template <class E> void send(std::unique_ptr<E> e)
    {
        ASSERT_TRUE(e);
        stack.eventManager()->executeEventInAudio(e.get());
    }
    void play() { send(PlaybackEvents::Play(true)); }
    void stop() { send(PlaybackEvents::Stop()); }
    // Frames as the deck renders them; the block steps every 512 frames.
    double run(long frames)
    {
        for (long i = 0; i < frames; ++i) {
            if (m_inBlock == 0)
                stack.preAudioUpdate();
            m_inBlock = (m_inBlock + 1) % 512;
            decktest::frame(stack);
            ++heard.frame;
        }
        stack.publishBlockState();
        return stack.beat();
    }
    void idle() { stack.idle(); }

private:
    int m_inBlock = 0;
};

} // namespace perftest
