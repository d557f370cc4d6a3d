#pragma once
// A real track deck control with a sox click track loaded and analysed
// (240 beats at 120 BPM), rendered block by block on the test thread at a
// sound card's pace, for the loop, auto-loop, saved-loop and beat-jump
// controls. The presses go straight to the properties, as a controller's.

#include "../deckcontrol/clicktrack.h"
#include "../deckcontrol/commandrig.h"

#include "engine/deck/loopcontrol.h"
#include "engine/loops/autoloopcontrol.h"
#include "engine/loops/loopregionscontrol.h"
#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/event.h"
#include "playback/deck/events/eventmanager.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "state/translators/colortranslator.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/doubletranslator.h"
#include "testsupport/pumpuntil.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/loopdata.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace looptest
{

constexpr unsigned int kBlock = 512;
using deckcontroltest::AnalysedTrackData;
using deckcontroltest::ClickTrackTest;
using deckcontroltest::kClickTrackSamples;
using deckcontroltest::writeClickTrack;

// The same with data that cannot be synchronised (a track without a usable grid).
class UnsyncableTrackData : public AnalysedTrackData
{
public:
    using AnalysedTrackData::AnalysedTrackData;
    bool canBeSynchronized() const override { return false; }
};

template <class Data = AnalysedTrackData> deckcontroltest::CommandRigServices withTrackData()
{
    deckcontroltest::CommandRigServices options;
    options.factory
        = ulvo::refptr<deckcontroltest::PathTrackDataFactory>(new deckcontroltest::AnalysedTrackDataFactory<Data>);
    return options;
}

inline deckcontroltest::CommandRigServices analysed()
{
    return withTrackData<AnalysedTrackData>();
}

// The shipped scheme's pad palette, whose colours new hot cues and saved
// loops take in turn, and the click track's beat length at 120 BPM.
constexpr std::array<const char*, 8> kPadPalette { "#f4d345", "#ef8130", "#9253c4", "#ce3232", "#87c63e", "#1ebc61",
    "#30c1b9", "#4b88e2" };
constexpr double kSamplesPerBeat = 22050.0;

inline void registerPadPalette(StateMap& map)
{
    for (std::size_t i = 0; i < kPadPalette.size(); ++i)
        map.registerProperty("/Scheme/ActionPanel/PadPalette/Color" + std::to_string(i + 1),
            ColorTranslator::createInitialState(QString(kPadPalette[i])), true);
}

// The jump and halving requests a deck's audio side receives, in order.
class LoopEventLog
{
public:
    explicit LoopEventLog(EventManager* events)
        : m_events(events)
    {
        m_events->subscribe(this, &LoopEventLog::onJumpByBeats, EventManager::Side::Audio);
        m_events->subscribe(this, &LoopEventLog::onHalveLoopDeferred, EventManager::Side::Audio);
        m_events->subscribe(this, &LoopEventLog::onHalveLoop, EventManager::Side::Audio);
    }
    ~LoopEventLog()
    {
        m_events->unsubscribe(this, &LoopEventLog::onJumpByBeats, EventManager::Side::Audio);
        m_events->unsubscribe(this, &LoopEventLog::onHalveLoopDeferred, EventManager::Side::Audio);
        m_events->unsubscribe(this, &LoopEventLog::onHalveLoop, EventManager::Side::Audio);
    }
    LoopEventLog(const LoopEventLog&) = delete;
    LoopEventLog& operator=(const LoopEventLog&) = delete;

    std::vector<double> jumps;
    // "deferred" for a halving's deferred pass, "halve" for the halving itself.
    std::vector<std::string> halvings;

private:
    void onJumpByBeats(JumpEvents::JumpByBeats* e) { jumps.push_back(e->value); }
    void onHalveLoopDeferred(LoopEvents::HalveLoopDeferred*) { halvings.emplace_back("deferred"); }
    void onHalveLoop(LoopEvents::HalveLoop*) { halvings.emplace_back("halve"); }

    EventManager* const m_events;
};

struct LoopRig : deckcontroltest::CommandRig {
    explicit LoopRig(const deckcontroltest::CommandRigServices& services = analysed())
        : CommandRig({}, services)
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(static_cast<int>(kBlock));
        EXPECT_TRUE(control->trackDeck()->reset(&stream));
    }
    LoopControl& loops() const { return *control->loopControl(); }
    PlayCueControl& playCue() const { return *control->playCueControl(); }
    AutoLoopControl& autoLoop() const { return *control->loopControl()->autoLoopControl(); }
    LoopRegionsControl& regions() const { return *control->loopControl()->loopRegionsControl(); }
    double beat() const { return control->trackDeck()->getCurrentBeat(); }
    ulvo::refptr<LoopData> loopData() const
    {
        const ulvo::refptr<ITrackData> file = control->trackDeck()->loadedTrack<ITrackData>();
        return file ? file->loopData() : ulvo::refptr<LoopData>();
    }
    double number(const char* name) const
    {
        auto* t = as<DoubleTranslator>(track(name));
        return t ? t->value() : -999.0;
    }
    QString listText(const char* name) const
    {
        auto* t = as<StringListTranslator>(track(name));
        return t ? t->string() : QString();
    }
    QString colour(const char* name) const
    {
        auto* t = as<ColorTranslator>(track(name));
        return t ? t->string() : QString();
    }
    // A trigger press as a controller sends it (the control resets it).
    void trigger(const char* name) const { setOn(name, true); }
    void trigger(const std::string& name) const { setOn(name.c_str(), true); }

    void renderBlock()
    {
        float* out[2] = { left.data(), right.data() };
        control->trackDeck()->audio(0, nullptr, 2, out, kBlock, position, 0);
        position += kBlock;
        control->trackDeck()->eventManager()->idle();
        control->idle();
    }
    // Renders `seconds` at the pace of a sound card, so streaming keeps up.
    void render(double seconds)
    {
        const long blocks = std::lround(seconds * 44100.0 / kBlock);
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < blocks; ++i) {
            renderBlock();
            std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * kBlock * 1000000L / 44100));
        }
        (void)events();
    }
    // Renders until `condition` holds (the common long limit).
    [[nodiscard]] bool renderUntil(const std::function<bool()>& condition)
    {
        return testsupport::pumpUntil([&] {
            renderBlock();
            return condition();
        });
    }

    qkStreamInfo stream;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long position = 0;
};

} // namespace looptest
