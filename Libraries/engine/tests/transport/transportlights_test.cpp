// The transport lights and buttons on a real state map: values, the cue
// light's flashing and the buttons' availability.

#include "engine/transport/transportlights.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using PlayPauseCueStutterMachine::TransportLights;

const std::string kTrack = "/Engine/Deck1/Track/";
const char* const kLights[] = { "PlayPauseLEDState", "PlayStutterLEDState", "PauseLEDState", "CueLEDState" };
const char* const kButtons[] = { "PlayPause", "PlayStutter", "Pause", "CueAction" };
const char* const kTriggers[] = { "SetCuePoint", "NextTrack", "PreviousTrack" };

struct Rig {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    TransportLights lights { properties() };

    TransportLights::Properties properties()
    {
        map->captureIdleThreadId();
        for (const char* light : kLights)
            map->registerProperty(
                kTrack + light, TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        map->registerProperty("/Engine/Deck1/SyncLEDState",
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        for (const char* button : kButtons)
            map->registerProperty(
                kTrack + button, ActionHoldTranslator::createInitialState(false, false, "Up", "Down", false), true);
        map->registerProperty("/Engine/Deck1/Sync", ActionTriggerTranslator::createInitialState(), true);
        for (const char* trigger : kTriggers)
            map->registerProperty(kTrack + trigger, ActionTriggerTranslator::createInitialState(), true);
        TransportLights::Properties p;
        p.playPauseLED = map->findProperty(kTrack + "PlayPauseLEDState");
        p.playStutterLED = map->findProperty(kTrack + "PlayStutterLEDState");
        p.pauseLED = map->findProperty(kTrack + "PauseLEDState");
        p.cueLED = map->findProperty(kTrack + "CueLEDState");
        p.syncLED = map->findProperty("/Engine/Deck1/SyncLEDState");
        p.playPause = map->findProperty(kTrack + "PlayPause");
        p.playStutter = map->findProperty(kTrack + "PlayStutter");
        p.pause = map->findProperty(kTrack + "Pause");
        p.sync = map->findProperty("/Engine/Deck1/Sync");
        p.cueAction = map->findProperty(kTrack + "CueAction");
        return p;
    }

    TwoStateTranslator* at(const std::string& path, ulvo::refptr<Translator>& keep) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        keep = property ? property->translator() : ulvo::refptr<Translator>();
        return qobject_cast<TwoStateTranslator*>(keep.get());
    }
    bool on(const std::string& path) const
    {
        ulvo::refptr<Translator> keep;
        const TwoStateTranslator* t = at(path, keep);
        return t && t->state();
    }
    bool flashing(const std::string& path) const
    {
        ulvo::refptr<Translator> keep;
        const TwoStateTranslator* t = at(path, keep);
        return t && t->flashing();
    }
    bool editable(const std::string& path) const
    {
        ulvo::refptr<Translator> keep;
        const TwoStateTranslator* t = at(path, keep);
        return t && t->editable();
    }
    std::string lit() const
    {
        std::string text;
        for (const char* light : kLights)
            text += on(kTrack + light) ? "1" : "0";
        return text + (on("/Engine/Deck1/SyncLEDState") ? "1" : "0");
    }
};

TEST(TransportLights, LightsFollowTheirOperations)
{
    Rig rig;
    EXPECT_EQ(rig.lit(), "00000");
    // Playing lights: play/pause and play-stutter together.
    rig.lights.setPlayingLEDsEnabled(true);
    EXPECT_EQ(rig.lit(), "11000");
    rig.lights.setPlayingLEDsEnabled(false);
    rig.lights.setPlayStutterLEDEnabled(true);
    EXPECT_EQ(rig.lit(), "01000");
    rig.lights.setPauseLEDEnabled(true);
    rig.lights.setCueLEDEnabled(true);
    EXPECT_EQ(rig.lit(), "01110");

    // Flashing is an attribute of its own: it leaves the value alone.
    rig.lights.setCueLEDFlashing(true);
    EXPECT_TRUE(rig.flashing(kTrack + "CueLEDState"));
    EXPECT_TRUE(rig.on(kTrack + "CueLEDState"));
    rig.lights.setCueLEDFlashing(false);
    EXPECT_FALSE(rig.flashing(kTrack + "CueLEDState"));
    EXPECT_TRUE(rig.on(kTrack + "CueLEDState"));

    // Everything off, the deck's sync light too; the flashing stays.
    ulvo::refptr<Translator> keep;
    rig.at("/Engine/Deck1/SyncLEDState", keep)->toggle(true);
    rig.lights.setPlayingLEDsEnabled(true);
    rig.lights.setCueLEDFlashing(true);
    EXPECT_EQ(rig.lit(), "11111");
    rig.lights.disableAllLEDs();
    EXPECT_EQ(rig.lit(), "00000");
    EXPECT_TRUE(rig.flashing(kTrack + "CueLEDState"));
}

TEST(TransportLights, ButtonsLeaveCuePointAndTrackSkipsAvailable)
{
    Rig rig;
    rig.lights.setAllButtonsEnabled(false);
    for (const char* button : kButtons)
        EXPECT_FALSE(rig.editable(kTrack + button)) << button;
    EXPECT_FALSE(rig.editable("/Engine/Deck1/Sync"));
    for (const char* trigger : kTriggers)
        EXPECT_TRUE(rig.editable(kTrack + trigger)) << trigger;

    rig.lights.setAllButtonsEnabled(true);
    for (const char* button : kButtons)
        EXPECT_TRUE(rig.editable(kTrack + button)) << button;
    EXPECT_TRUE(rig.editable("/Engine/Deck1/Sync"));
}

TEST(TransportLights, MissingPropertiesAreSkipped)
{
    const TransportLights lights { TransportLights::Properties {} };
    lights.setPlayingLEDsEnabled(true);
    lights.setCueLEDFlashing(true);
    lights.disableAllLEDs();
    lights.setAllButtonsEnabled(false);
    SUCCEED();
}

} // namespace
