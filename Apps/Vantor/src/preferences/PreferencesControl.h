#pragma once
// The user's application preferences, the node "/Client/Preferences",
// restored from the saved client state as they are registered: the deck,
// transport, tempo and sync preferences, the jog wheel's, the platters' and
// the ramp-down times ("RampDownTime", one a side "RampDownTime/DeckLeft"
// and "/DeckRight", or one a deck "RampDownTime/Deck1" ...: as the
// configuration says), the MIDI clock's and MIDI output's, and the
// library's, devices' and application's, each with its state type, initial
// state and options (registerProperty's bits: Observe, Force, Listed;
// Force with Listed is saved but never restored). Where each of the
// engine's and the library's preferences lives, and the initial state of
// those they state one for, is PreferencePaths's and theirs
// (EnginePreferences, LibraryPreferences).
//
// Children: "Profile" (ProfilesControl, the application profile),
// "DeckPreferences" and "Scratching"; in an embedded configuration the
// standalone player's preferences and, with a mixer, the mixer model's
// (KT07, or KT09 also for KP23), both directly on this node.
//
// What acts here: the hold buttons step "MBCInputCompensation" and
// "MBCOutputCompensation" (±1 within ±300) and "DrumDeckQuantTolerance"
// (±0.02 of its position): once at once, then after 1 s every 0.05 s of
// the time service's time; "ResetSampleCounter" zeroes "SampleCounter";
// "ResetAll" resets the profile, then the embedded, then the mixer
// preferences (this node's keep their values). A change of editability,
// flashing or soft takeover (kinds above 4) does nothing.
// "NudgeSensitivity" is back at "Norm" at every start. Main thread; hold
// buttons may be pressed from any thread.

#include "state/statenode.h"

#include "ulvo/indexedname.h"
#include "ulvo/timedrepeater.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

class DeckPreferencesControl;
class EmbeddedPreferencesControl;
class MixerPreferencesControl;
class ProfilesControl;
class ScratchPreferencesControl;
class StateMap;

namespace ulvo
{
class TimeService;
} // namespace ulvo

class PreferencesControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "Preferences";
    static const QString kITunesDatabaseFileName;
    static const QString kITunesDatabaseAltFileName;

    // Hold-button stepping: the first repeat after 1 s, then every 0.05 s.
    static constexpr double kRepeatStartDelaySeconds = 1.0;
    static constexpr double kRepeatPeriodSeconds = 0.05;
    static constexpr int kCompensationLimit = 300;
    static constexpr float kToleranceStep = 0.02f;

    // `timer` drives the hold buttons (may be null: then they step once).
    PreferencesControl(ulvo::INode* parent, StateMap* map, ulvo::TimeService* timer);
    ~PreferencesControl() override;

    void stateChanged(Property* property) override;

    // The hold buttons leave the time service, which may end before this
    // node's last reference goes; they step once a press from then on.
    void prepareExit();

    // The profile, then the embedded, then the mixer preferences to their defaults.
    void resetAll();

    void incMBCInCompensation();
    void decMBCInCompensation();
    void incMBCOutCompensation();
    void decMBCOutCompensation();
    void incDrumDeckQuantLatenessTolerance();
    void decDrumDeckQuantLatenessTolerance();

    // The limits' current values in BPM.
    double tempoMinLimit() const;
    double tempoMaxLimit() const;

    ProfilesControl* profiles() const { return m_profiles.get(); }
    EmbeddedPreferencesControl* embedded() const { return m_embedded.get(); }
    MixerPreferencesControl* mixer() const { return m_mixer.get(); }

private:
    // The hold buttons, in the order of the stepping operations above.
    enum Hold { MbcInInc, MbcInDec, MbcOutInc, MbcOutDec, ToleranceInc, ToleranceDec, HoldCount };

    void registerFixedPreferences(StateMap* map);
    void registerRampDownTimeProperties();
    void registerRampDownTimeProperty(const std::string& suffix);
    ulvo::refptr<Property> fixed(const char* name) const;
    // One step of the hold button `hold`.
    void step(std::size_t hold);
    void stepInteger(const ulvo::refptr<Property>& property, int step);
    void stepNormalized(const ulvo::refptr<Property>& property, float step);

    ulvo::TimeService* const m_timer;
    ulvo::refptr<ProfilesControl> m_profiles;
    std::array<std::unique_ptr<Vantor::Utils::TimedRepeater>, HoldCount> m_repeaters;
    std::array<ulvo::refptr<Property>, HoldCount> m_holds;
    // The fixed preferences in registration order, with their names.
    std::vector<std::pair<std::string, ulvo::refptr<Property>>> m_fixed;
    ulvo::refptr<Property> m_tempoMinLimit;
    ulvo::refptr<Property> m_tempoMaxLimit;
    ulvo::refptr<Property> m_nudgeSensitivity;
    ulvo::refptr<Property> m_resetSampleCounter;
    ulvo::refptr<Property> m_sampleCounter;
    ulvo::refptr<Property> m_mbcInputCompensation;
    ulvo::refptr<Property> m_mbcOutputCompensation;
    ulvo::refptr<Property> m_drumDeckQuantTolerance;
    ulvo::refptr<Property> m_resetAll;
    std::unique_ptr<EmbeddedPreferencesControl> m_embedded;
    std::unique_ptr<MixerPreferencesControl> m_mixer;
    ulvo::refptr<DeckPreferencesControl> m_deckPreferences;
    ulvo::refptr<ScratchPreferencesControl> m_scratching;
};
