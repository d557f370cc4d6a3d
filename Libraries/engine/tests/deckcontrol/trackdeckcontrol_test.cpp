// The track deck control as built: its property table with initial values,
// texts and registration flags (observed, forced, listed, assignable), the
// held outside properties, the position rings, and the ramp-down path.

#include "deckcontroltestsupport.h"

#include "../propertyat.h"

#include "engine/deck/trackdecksubmixcontrol.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/normalizedfloattranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

namespace
{

using deckcontroltest::DeckHostRig;

// A control that records which properties reach its change dispatch.
class RecordingTrackDeckControl : public TrackDeckControl
{
public:
    using TrackDeckControl::TrackDeckControl;
    void stateChanged(Property* property) override { seen.insert(property); }
    std::set<const Property*> seen;
};

enum class Kind { Two, Hold, Trigger, Int, Text, Real, Norm };

struct Row {
    const char* name;
    Kind kind;
    double initial; // bool, integer, double or normalized value
    const char* off; // two-state texts; for Norm the display format
    const char* on;
    double minimum; // integer range or displayed range
    double maximum;
    int flags; // 1 O, 2 I, 4 S, 8 A
};

constexpr int O = 1, I = 2, S = 4, A = 8;

const Row kTable[] = {
    { "SlipMode", Kind::Two, 0, "Off", "On", 0, 0, O | I | S },
    { "SlipModeActive", Kind::Two, 0, "False", "True", 0, 0, I | S },
    { "SlipModePosition", Kind::Int, 0, "", "", 0, INT_MAX, I | S },
    { "ButtonFlashState", Kind::Two, 0, "Off", "On", 0, 0, I },
    { "ShowFileLoadError", Kind::Int, 0, "", "", 0, 8, S },
    { "TrackLength", Kind::Int, 0, "", "", -1, INT_MAX, I },
    { "TrackLengthFormatted", Kind::Text, 0, "", "", 0, 0, 0 },
    { "TrackName", Kind::Text, 0, "", "", 0, 0, O | I | S },
    { "TrackLoadSource", Kind::Int, 0, "", "", 0, 3, 0 },
    { "TrackNetworkPath", Kind::Text, 0, "", "", 0, 0, O | I | S },
    { "ArtistName", Kind::Text, 0, "", "", 0, 0, 0 },
    { "SongName", Kind::Text, 0, "", "", 0, 0, O },
    { "Genre", Kind::Text, 0, "", "", 0, 0, 0 },
    { "AlbumArtPath", Kind::Text, 0, "", "", 0, 0, 0 },
    { "FileName", Kind::Text, 0, "", "", 0, 0, 0 },
    { "BrightwhirlGuid", Kind::Text, 0, "", "", 0, 0, 0 },
    { "SampleRate", Kind::Real, 44100.0, "", "", 0, 0, I },
    { "MetaDataBPM", Kind::Text, 0, "", "", 0, 0, 0 },
    { "LoadTrackToDeck", Kind::Trigger, 0, "", "Load", 0, 0, I },
    { "Unload", Kind::Trigger, 0, "", "Unload", 0, 0, O | I },
    { "IsStemLoaded", Kind::Two, 0, "", "", 0, 0, 0 },
    { "ShowMultiChannelMixer", Kind::Two, 0, "Visible", "Invisible", 0, 0, A },
    { "TimeViewMode", Kind::Two, 0, "RemainingTime", "ElapsedTime", 0, 0, S },
    { "BarViewMode", Kind::Two, 0, "BarsRemaining", "BarsElapsed", 0, 0, S },
    { "NudgeForward", Kind::Hold, 0, "Off", "On", 0, 0, O | I },
    { "NudgeBackward", Kind::Hold, 0, "Off", "On", 0, 0, O | I },
    { "ShowClock", Kind::Two, 0, "Hide", "Show", 0, 0, O | S },
    { "ClockAngle", Kind::Norm, 0, "%.2f", "", 0, 1, I },
    { "TrackPosition", Kind::Int, 0, "", "", INT_MIN, INT_MAX, I },
    { "KeyLock", Kind::Two, 1, "Off", "On", 0, 0, O | S },
    { "IgnoreNextKeyLockEvent", Kind::Two, 1, "Off", "On", 0, 0, O | S },
    { "TrackHasAnchors", Kind::Two, 0, "Off", "On", 0, 0, O | I },
    { "AddAnchorAtNowLine", Kind::Trigger, 0, "Do", "Do not", 0, 0, O | I },
    { "Tune", Kind::Norm, 0.5, "%.2f", "", -12, 12, O | I },
    { "IncrementKey", Kind::Hold, 0, "Button Released", "Button Pressed", 0, 0, O | I },
    { "IncrementKeyByCent", Kind::Hold, 0, "Button Released", "Button Pressed", 0, 0, O | I },
    { "DecrementKey", Kind::Hold, 0, "Button Released", "Button Pressed", 0, 0, O | I },
    { "DecrementKeyByCent", Kind::Hold, 0, "Button Released", "Button Pressed", 0, 0, O | I },
    { "KeyIsPitchedUp", Kind::Two, 0, "Off", "On", 0, 0, I },
    { "KeyIsPitchedDown", Kind::Two, 0, "Off", "On", 0, 0, I },
    { "KeyReset", Kind::Trigger, 0, "Button Down", "Button Released", 0, 0, O | I },
    { "KeyResetDecimal", Kind::Trigger, 0, "Button Down", "Button Released", 0, 0, O | I },
    { "CurrentKey", Kind::Text, 0, "", "", 0, 0, O },
    { "OriginalKey", Kind::Text, 0, "", "", 0, 0, O },
    { "SetOriginalKey", Kind::Text, 0, "", "", 0, 0, O },
    { "NextKey", Kind::Text, 0, "", "", 0, 0, O },
    { "PrevKey", Kind::Text, 0, "", "", 0, 0, O },
    { "KeyOffset", Kind::Int, 0, "", "", INT_MIN, INT_MAX, O | I },
    { "CurrentKeyIndex", Kind::Int, 0, "", "", 0, 24, I },
    { "CurrentKeyCents", Kind::Norm, 0.5, "%.f %%", "", -50, 50, I },
    { "Rating", Kind::Int, 0, "", "", 0, 100, O },
    { "Direction", Kind::Two, 0, "Forward", "Backward", 0, 0, O },
    { "Bleep", Kind::Hold, 0, "Off", "On", 0, 0, O },
    { "SeekForward", Kind::Hold, 0, "", "", 0, 0, O },
    { "SeekBackward", Kind::Hold, 0, "", "", 0, 0, O },
    { "WaveformStaticViewStart", Kind::Real, 0.0, "", "", 0, 0, I },
    { "WaveformStaticViewLength", Kind::Real, 0.0, "", "", 0, 0, I },
    { "WaveformStaticViewActive", Kind::Two, 0, "Off", "On", 0, 0, I },
    { "TrackData", Kind::Trigger, 0, "No", "Yes", 0, 0, O | I },
    { "SongLoaded", Kind::Two, 0, "No Song", "Song Loaded", 0, 0, 0 },
    { "SongLoading", Kind::Two, 0, "Pending", "Loading", 0, 0, 0 },
    { "LoadButtonPressed", Kind::Two, 0, "Pressed", "Unpressed", 0, 0, 0 },
    { "SongLoadingComplete", Kind::Trigger, 0, "", "Complete", 0, 0, 0 },
    { "SongLoadingFailed", Kind::Trigger, 0, "", "Failed", 0, 0, 0 },
    { "SongAnalyzed", Kind::Two, 0, "Not Analyzed", "Song Analyzed", 0, 0, 0 },
    { "NeedleAngle", Kind::Norm, 0, "%.1f %%", "", 0, 360, 0 },
    { "SlipModeAngle", Kind::Norm, 0, "%.1f %%", "", 0, 360, 0 },
    { "Scratching", Kind::Two, 0, "", "", 0, 0, 0 },
};

int stateTypeOf(Kind kind)
{
    switch (kind) {
    case Kind::Two:
        return TwoStateTranslator::kStateType;
    case Kind::Hold:
        return ActionHoldTranslator::kStateType;
    case Kind::Trigger:
        return ActionTriggerTranslator::kStateType;
    case Kind::Int:
        return IntegerTranslator::kStateType;
    case Kind::Text:
        return StringTranslator::kStateType;
    case Kind::Real:
        return DoubleTranslator::kStateType;
    case Kind::Norm:
        return NormalizedFloatTranslator::kStateType;
    }
    return -1;
}

// A value other than the initial one, written as a saved state would be.
State savedStateOf(const Row& row)
{
    switch (row.kind) {
    case Kind::Two:
    case Kind::Hold:
    case Kind::Trigger:
        return TwoStateTranslator::createInitialState(row.initial == 0.0, false, row.off, row.on, false);
    case Kind::Int:
        return IntegerTranslator::createInitialState(
            static_cast<int>(row.minimum) + 1, static_cast<int>(row.minimum), static_cast<int>(row.maximum));
    case Kind::Text:
        return StringTranslator::createInitialState("saved", false);
    case Kind::Real:
        return DoubleTranslator::createInitialState(123.0);
    case Kind::Norm:
        return NormalizedFloatTranslator::createInitialState(
            0.25f, 0.25f, static_cast<float>(row.minimum), static_cast<float>(row.maximum), 0.01f, row.off, 0);
    }
    return {};
}

bool holdsInitialValue(const Row& row, const ulvo::refptr<Property>& p)
{
    const State state = p->state();
    const ulvo::refptr<Translator> t = p->translator();
    switch (row.kind) {
    case Kind::Two:
    case Kind::Hold:
    case Kind::Trigger: {
        const auto* two = qobject_cast<TwoStateTranslator*>(t.get());
        return state.type() == stateTypeOf(row.kind) && two && two->state() == (row.initial != 0.0);
    }
    case Kind::Int:
        return IntegerTranslator::getValueFromState(state) == static_cast<int>(row.initial);
    case Kind::Text:
        return StringTranslator::stringFromState(state).isEmpty();
    case Kind::Real:
        return DoubleTranslator::valueFromState(state) == row.initial;
    case Kind::Norm: {
        const auto* norm = qobject_cast<NormalizedFloatTranslator*>(t.get());
        return norm && norm->value() == static_cast<float>(row.initial);
    }
    }
    return false;
}

std::string trackPath(const char* name)
{
    return std::string("/Engine/Deck1/Track/") + name;
}

TEST(TrackDeckControlTable, EveryPropertyWithItsTypeTextsRangeAndInitialValue)
{
    DeckHostRig rig;
    ASSERT_TRUE(rig.control);
    EXPECT_EQ(std::size(kTable), 68u);
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        const ulvo::refptr<Property> p = rig.map->findProperty(trackPath(row.name));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->stateType(), stateTypeOf(row.kind));
        EXPECT_TRUE(holdsInitialValue(row, p));
        const ulvo::refptr<Translator> t = p->translator();
        if (auto* two = qobject_cast<TwoStateTranslator*>(t.get())) {
            EXPECT_EQ(two->stringForState(false), QString::fromUtf8(row.off));
            EXPECT_EQ(two->stringForState(true), QString::fromUtf8(row.on));
        }
        if (auto* integer = qobject_cast<IntegerTranslator*>(t.get())) {
            // Values outside the range are stored clamped.
            const int maximum = static_cast<int>(row.maximum);
            const int minimum = static_cast<int>(row.minimum);
            if (maximum < INT_MAX) {
                integer->setUnnormalized(maximum + 1);
                EXPECT_EQ(IntegerTranslator::getValueFromState(p->state()), maximum);
            }
            if (minimum > INT_MIN) {
                integer->setUnnormalized(minimum - 1);
                EXPECT_EQ(IntegerTranslator::getValueFromState(p->state()), minimum);
            }
        }
        if (auto* norm = qobject_cast<NormalizedFloatTranslator*>(t.get())) {
            norm->setValue(0.0f);
            EXPECT_FLOAT_EQ(norm->unnormalized(), static_cast<float>(row.minimum));
            norm->setValue(1.0f);
            EXPECT_FLOAT_EQ(norm->unnormalized(), static_cast<float>(row.maximum));
        }
        EXPECT_EQ(p->isUserAssignableAsInput(), (row.flags & A) != 0);
        EXPECT_EQ(p->isUserAssignableAsOutput(), (row.flags & A) != 0);
    }
}

TEST(TrackDeckControlTable, ListedPropertiesAreTheSavedOnes)
{
    DeckHostRig rig;
    std::set<std::string> listed;
    for (const ulvo::refptr<Property>& p : rig.control->listedProperties())
        listed.insert(p->path());
    for (const Row& row : kTable)
        EXPECT_EQ(listed.count(trackPath(row.name)), (row.flags & S) != 0 ? 1u : 0u) << row.name;
}

TEST(TrackDeckControlTable, SavedValuesWinOnlyForSavedPropertiesThatAreNotForced)
{
    DeckHostRig rig(false);
    for (const Row& row : kTable)
        rig.map->registerProperty(trackPath(row.name), savedStateOf(row), false);
    rig.buildDeck();
    for (const Row& row : kTable) {
        const bool savedWins = (row.flags & S) != 0 && (row.flags & I) == 0;
        const ulvo::refptr<Property> p = rig.map->findProperty(trackPath(row.name));
        ASSERT_TRUE(p);
        EXPECT_EQ(!holdsInitialValue(row, p), savedWins) << row.name;
    }
}

TEST(TrackDeckControlTable, ObservedPropertiesReachTheDispatch)
{
    DeckHostRig rig(false);
    ulvo::refptr<DeckControl> deck(new DeckControl(rig.engine.get(), rig.map.get(), rig.preferences, 0));
    ulvo::refptr<RecordingTrackDeckControl> control(new RecordingTrackDeckControl(rig.factory, deck.get(), 0,
        rig.map.get(), rig.preferences, nullptr, deck->speedSliderControl(), nullptr, nullptr, nullptr));
    for (const Row& row : kTable) {
        const ulvo::refptr<Property> p = rig.map->findProperty(trackPath(row.name));
        ASSERT_TRUE(p) << row.name;
        control->seen.clear();
        p->notifyStateChange();
        EXPECT_EQ(control->seen.count(p.get()), (row.flags & O) != 0 ? 1u : 0u) << row.name;
    }
    // Held outside properties: observed or only held.
    const std::pair<enginetest::At, bool> outside[] = {
        { "/Client/Quit", true },
        { "/Engine/Deck1/Track/TrackWasPlayed", true },
        { "/Engine/Deck1/AlbumArt", false },
        { EnginePreference::SendMidiBeatFlash, true },
        { "/Engine/Sync/KeySync/ManualKeyMasterDeck", true },
        { EnginePreference::TransportMode, true },
        { EnginePreference::RampDownTime, true },
        { "/Engine/Deck1/ExternalPlatterMotorOn", true },
        { "/Engine/Deck1/ExternalPlatterLayerActive", true },
        { "/Engine/Deck1/ExternalPlatterSpeedOutOfRange", true },
        { "/Client/Librarian/Analyzer/AnalysisRangeMinTempo", false },
        { "/Client/Librarian/Analyzer/AnalysisRangeMaxTempo", false },
        { "/Client/Librarian/Analyzer/AnalysisKeyDetection", false },
        { "/Client/Librarian/Analyzer/ImportKeys", false },
        { "/Client/Librarian/ResetPlayedTracks", true },
        { "/Engine/Deck1/RejectedContentFlash", false },
        { "/Engine/Deck1/Track/PlayPosition", false },
        { EnginePreference::KeyDisplayMode, true },
        { "/Client/SupportedFileTypes", true },
        { EnginePreference::TimestretchMode, true },
        { EnginePreference::QuantizeToGrid, true },
        { EnginePreference::QuantizeEnabled, true },
    };
    for (const auto& [path, observed] : outside) {
        const ulvo::refptr<Property> p = path.find(*rig.map, rig.preferences);
        ASSERT_TRUE(p) << path;
        control->seen.clear();
        p->notifyStateChange();
        EXPECT_EQ(control->seen.count(p.get()), observed ? 1u : 0u) << path;
    }
}

TEST(TrackDeckControlTable, QuantizeEnabledIsNotObservedWhenTheListHoldsOff)
{
    DeckHostRig rig(false);
    rig.map->registerProperty(
        "/Configuration/QuantizeIncludesOffState", StringTranslator::createInitialState("true", false), false);
    ulvo::refptr<DeckControl> deck(new DeckControl(rig.engine.get(), rig.map.get(), rig.preferences, 0));
    ulvo::refptr<RecordingTrackDeckControl> control(new RecordingTrackDeckControl(rig.factory, deck.get(), 0,
        rig.map.get(), rig.preferences, nullptr, deck->speedSliderControl(), nullptr, nullptr, nullptr));
    const ulvo::refptr<Property> p = rig.preferences.property(EnginePreference::QuantizeEnabled);
    ASSERT_TRUE(p);
    p->notifyStateChange();
    EXPECT_TRUE(control->seen.empty());
}

TEST(TrackDeckControlTable, PositionRingsChildrenAndTheDeckIndex)
{
    DeckHostRig rig;
    for (const char* path : { "/Private/Deck1/SamplePosition", "/Private/Deck1/MidiSamplePosition" }) {
        const ulvo::refptr<Property> p = rig.map->findProperty(path);
        ASSERT_TRUE(p) << path;
        EXPECT_EQ(p->stateType(), LockFreeRingBufferTranslator::kStateType) << path;
    }
    EXPECT_TRUE(rig.map->findProperty("/Engine/Deck1/Track/SubMix/children")) << "the stem sub-mix node";
    EXPECT_TRUE(rig.control->subMixControl());
    EXPECT_TRUE(rig.control->playCueControl());
    EXPECT_TRUE(rig.control->quickCueControl());
    EXPECT_TRUE(rig.control->loopControl());
    EXPECT_TRUE(rig.control->loopRollControl());
    EXPECT_TRUE(rig.control->beatJumpControl());
    EXPECT_TRUE(rig.control->slicerControl());
    EXPECT_TRUE(rig.control->beatGridControl());
    EXPECT_TRUE(rig.control->timeDisplayControl());
    EXPECT_EQ(rig.control->deckIndex(), 0u);
    EXPECT_FALSE(rig.control->resetOnDeckLoad());
    EXPECT_FALSE(rig.control->readerCreationTimerActive());
}

} // namespace
