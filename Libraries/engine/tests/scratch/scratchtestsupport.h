#pragma once
// A deck node over a fresh state map with the scratch preferences, the
// deck's play and direction properties, its scratch hub, and a receiver that
// records what the sources tell it and sums the angle increments it plays.

#include "engine/deck/scratch/jogwheelscratchcontrol.h"
#include "engine/deck/scratch/mousescratchcontrol.h"
#include "engine/deck/scratch/scratchcontrol.h"
#include "engine/deck/scratchreceiver.h"
#include "engine/preferences/enginepreferences.h"
#include "playback/deck/trackdeckinterfaces.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>
#include <string>
#include <vector>

namespace scratchtest
{

// Records the receiver calls (fixed texts: recording allocates nothing
// once reserved) and plays the increments by summing them.
class RecordingReceiver : public ScratchReceiver
{
public:
    RecordingReceiver() { calls.reserve(4096); }

    void startScratching() override { note("startScratching"); }
    void sendScratchAngleData(double* angles, unsigned int count) override
    {
        for (unsigned i = 0; i < count; ++i)
            played += angles[i];
        sentFrames += count;
        ++sentBlocks;
    }
    void stopScratching() override { note("stopScratching"); }
    void startRampUp() override { note("startRampUp"); }
    void stopRampUp() override { note("stopRampUp"); }
    void startRampDown() override { note("startRampDown"); }
    void stopRampDown() override { note("stopRampDown"); }
    void startNudging() override { note("startNudging"); }
    void stopNudging() override { note("stopNudging"); }
    void nudge(double factor) override
    {
        lastNudge = factor;
        ++nudges;
    }
    void stopPausedMove() override { note("stopPausedMove"); }
    void startPausedMove() override { note("startPausedMove"); }
    void stopPhaseMove() override { note("stopPhaseMove"); }
    void startPhaseMove() override { note("startPhaseMove"); }
    double phaseMove(double step) override
    {
        phase += step;
        return phase;
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> out(calls.begin(), calls.end());
        calls.clear();
        return out;
    }

    std::vector<const char*> calls;
    double played = 0.0;
    unsigned long sentFrames = 0;
    unsigned long sentBlocks = 0;
    double lastNudge = 0.0;
    long nudges = 0;
    double phase = 0.0;

private:
    void note(const char* what)
    {
        if (calls.size() < calls.capacity())
            calls.push_back(what);
    }
};

template <class T> T* translatorAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> p = map->findProperty(path);
    const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(t.get());
}

inline State preference(float normalised, float minimum, float maximum)
{
    return NormalizedFloatTranslator::createInitialState(normalised, normalised, minimum, maximum, 0.0f, "%.2f", 0);
}

// The scratching preferences at their shipped defaults.
inline void registerScratchPreferences(const EnginePreferences& preferences)
{
    using P = EnginePreference;
    const auto set = [&preferences](P key, const State& state) { preferences.property(key)->replace(state, true); };
    set(P::SpinStopSpeedWhenPlaying, preference(0.15f, 0.0f, 33.333332f));
    set(P::TurnsPerMinuteToStopSpin, preference(0.1f, 0.1f, 10.0f));
    set(P::NudgeStartWaitTime, preference(0.4f, 0.001f, 0.5f));
    set(P::NudgeScaling, preference(1.0f, 10.0f, 360.0f));
    set(P::MouseAnglePerMillimeter, preference(0.25f, 0.01f, 10.0f));
    set(P::MouseAngleDecayPerSecond, preference(0.8f, 8.0f, 10.0f));
    set(P::MouseAngleTillLinearDecay, preference(0.1f, 100.0f, 200.0f));
    set(P::NudgeSensitivity,
        StringListTranslator::createInitialStateCStr(2, 2, { "Low", "Mid", "Norm", "High" }, 0, false));
}

struct Rig {
    static constexpr unsigned kBlock = 441; // 10 ms at 44.1 kHz

    explicit Rig(float rate = 44100.0f, bool passObservers = true, bool motorized = false)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        if (motorized)
            map->registerProperty(
                "/Configuration/MotorizedPlatters", StringTranslator::createInitialState("true", false), true);
        registerScratchPreferences(preferences);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        deck = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(engine.get(), "Deck1", map.get(), false));
        deck->registerProperty("Play", TwoStateTranslator::createInitialState(false, false, "Pause", "Play", false), 0);
        deck->registerProperty(
            "Track/Direction", TwoStateTranslator::createInitialState(false, false, "Forward", "Backward", false), 0);
        hub = ulvo::refptr<ScratchControl>(
            new ScratchControl(static_cast<ulvo::INode*>(deck.get()), 0, map.get(), preferences));
        hub->setScratchReceiver(&receiver);
        hub->setSamplerate(rate);
        if (passObservers)
            updateObservers();
        block(0);
    }
    ~Rig()
    {
        hub->setScratchReceiver(nullptr);
        hub->cleanForDestruction(false);
    }

    JogWheelScratchControl& jog() const { return *hub->jogWheel(); }
    MouseScratchControl& mouse() const { return *hub->mouse(); }

    void block(unsigned frames = kBlock) { hub->audio(nullptr, frames, 0.0); }
    void blocks(int n, unsigned frames = kBlock)
    {
        for (int i = 0; i < n; ++i)
            block(frames);
    }
    void play(bool on) { hub->setPlayState(PlayState { on ? 4 : 0 }); }
    void setOn(const std::string& name, bool on) const
    {
        translatorAt<TwoStateTranslator>(map.get(), "/Engine/Deck1/" + name)->toggle(on);
    }
    // A wheel move of `hundredths` of a degree stamped at `seconds`.
    void wheel(float hundredths, double seconds, const char* name = "ExternalScratchWheelMove") const
    {
        auto* t = translatorAt<DeltaActionTranslator>(map.get(), std::string("/Engine/Deck1/") + name);
        if (hundredths >= 0.0f)
            t->incValue(hundredths, 1e9f, 0.0f, false, false, seconds);
        else
            t->decValue(-hundredths, 1e9f, 0.0f, false, false, seconds);
    }
    void mouseMove(float millimetres) const
    {
        auto* t = translatorAt<DeltaActionTranslator>(map.get(), "/Engine/Deck1/MouseScratchOrNudge");
        if (millimetres >= 0.0f)
            t->incValue(millimetres, 1e9f, 0.0f, false, false, 0.0);
        else
            t->decValue(-millimetres, 1e9f, 0.0f, false, false, 0.0);
    }

    // The engine's delivery of every state after the build-up.
    void updateObservers() const { map->updateObservers(preferences.freeStanding()); }

    ulvo::refptr<StateMap> map;
    EnginePreferences preferences { map.get() };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<RefcountedStateNode> deck;
    RecordingReceiver receiver;
    ulvo::refptr<ScratchControl> hub;
};

} // namespace scratchtest
