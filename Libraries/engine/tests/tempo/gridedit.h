#pragma once
// A built engine with a grid on deck 1 for the grid-editing tests: the
// deck's grid control, reading the shown tempo, entering a tempo and
// pressing or holding the "Track" buttons. The marks and the shown tempo
// follow a grid once its update has come back (roundTrip).

#include "tempoengine.h"

#include "engine/deck/beatgridcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "playback/deck/events/eventmanager.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

struct GridEdit : TempoEngine {
    BeatGridControl* grids = nullptr;
    ulvo::refptr<BeatGrid> original;

    // A deck without a track.
    void buildDeck()
    {
        build();
        const ulvo::refptr<TrackDeckControl> deck = engine->deckControl(0)->trackDeckControl();
        ASSERT_TRUE(deck);
        grids = deck->beatGridControl().get();
        ASSERT_TRUE(grids);
    }
    void buildWithGrid(double bpm)
    {
        buildDeck();
        original = ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 44100.0 * 60.0, 0.0, bpm, true));
        ASSERT_TRUE(grids->setBeatGrid(original, 4));
        roundTrip();
    }
    // One block's audio side and the idle pass of deck 1's events: grid
    // updates come back, and with them the marks and the shown tempo.
    void roundTrip() const
    {
        EventManager& events = *engine->deckControl(0)->trackDeckControl()->trackDeck()->eventManager();
        events.processAudioEvents();
        events.idle();
    }
    double tempo() const { return grids->beatGrid()->getMeanTempoInBpm(); }
    double shown(const char* name) const
    {
        const ulvo::refptr<Translator> t = translator(std::string("/Engine/Deck1/Track/") + name);
        const auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get());
        return f ? static_cast<double>(f->unnormalized()) : std::numeric_limits<double>::quiet_NaN();
    }
    void setTempo(float bpm) const
    {
        const ulvo::refptr<Translator> t = translator("/Engine/Deck1/Track/OriginalTempoProxy");
        auto* f = qobject_cast<NormalizedFloatTranslator*>(t.get());
        ASSERT_TRUE(f);
        f->setUnnormalized(bpm);
    }
    void press(const char* name) const
    {
        hold(name, true);
        hold(name, false);
    }
    void hold(const char* name, bool on) const
    {
        const ulvo::refptr<Translator> t = translator(std::string("/Engine/Deck1/Track/") + name);
        auto* s = qobject_cast<TwoStateTranslator*>(t.get());
        ASSERT_TRUE(s) << name;
        s->toggle(on);
    }
    bool editable(const std::string& name) const
    {
        const ulvo::refptr<Translator> t = translator("/Engine/Deck1/Track/" + name);
        const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
        return side && side->editable();
    }
    // The downbeat's place in seconds.
    double downbeat() const { return grids->beatGrid()->positionInBeatsToPositionInSeconds(0.0); }
    // Engine time moves by `seconds` in ticks of `tick` (at most the
    // timer's internal interval); each tick is one idle pass of the timer
    // and of the grid control.
    void advance(double seconds, double tick) const
    {
        for (double done = 0.0; done + tick * 0.5 < seconds; done += tick) {
            timer->updateTime(tick);
            timer->process();
            grids->idle();
            roundTrip();
        }
    }
};
