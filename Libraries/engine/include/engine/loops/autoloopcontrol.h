#pragma once
// The auto loops of a track deck, under "/Engine/Deck%1/Track/": twelve size
// buttons of 2^i / 32 beats ("1/32" to "64") with their lights, the size
// selector "AutoLoopIndex" with its enable button and halve/double input,
// and the lights following the deck's loop. It acts through the owning loop
// control; the beat jump takes its distance from the selector.
//
// Threads: idle (main) thread; a press made on another thread is posted there.

#include "playback/deck/position/loopregion.h"

#include "state/property.h"

#include "ulvo/refcounted.h"

#include <array>
#include <memory>
#include <vector>

class DeckTypeChecker;
class EnginePreferences;
class LoopOwner;
class LoopTrackDeck;
class RefcountedStateNode;
class StateMap;
namespace loopsupport
{
struct Change;
}

class AutoLoopControl : public ulvo::refcounted, public Property::Observer
{
public:
    static constexpr int kSizeCount = 12;
    static constexpr int kDefaultIndex = 7;
    static const std::array<const char*, kSizeCount> kAutoLoopLabel;

    // `owner` is held weakly; the sizes follow `preferences`.
    AutoLoopControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences,
        unsigned int deckIndex, ulvo::refptr<LoopTrackDeck> deck, LoopOwner* owner);
    ~AutoLoopControl() override;
    AutoLoopControl(const AutoLoopControl&) = delete;
    AutoLoopControl& operator=(const AutoLoopControl&) = delete;

    void stateChanged(Property* property) override;

    void fileLoaded();
    void setSongAnalyzed(bool analyzed) { m_songAnalyzed = analyzed; }
    void setButtonsEnabled(bool enabled);
    void updateAutoLoopButtonStates(const ulvoDj::LoopRegion& region);
    // The selector's size, 2^index / 32 beats.
    double currentAutoLoopSizeInBeats() const;
    int currentIndex() const;
    int activeAutoLoopIndex() const;
    void activateAutoLoopAtIndex(int index, bool on);
    void quickLoop(int index, bool flag);
    void disableQuickLoop(int index);
    int autoLoopIndex(double sizeInBeats) const;
    void resetStates();
    void setCurrentLoopFactor(int n);
    void resetAutoLoopSizeToDefault();

private:
    void handleChange(Property* property, const loopsupport::Change& change);
    void onAutoLoop(int index);
    // A press of "AutoLoopEnable".
    void onAutoLoopEnable();
    // One step of the relative halve/double input, by its change type.
    void onLoopHalveDoubleChange(int change);
    void updateAutoLoopEnabledState();
    void onQuickLoopSizeChanged();
    bool matches(double size, double length) const;
    bool loopActive() const;

    StateMap* const m_map;
    const ulvo::refptr<LoopTrackDeck> m_deck;
    ulvo::refptr<DeckTypeChecker> m_deckTypeChecker;
    ulvo::weakptr<LoopOwner> m_loopControl;
    double m_relativeError = 0.001;
    bool m_quickLoopSize = false;
    bool m_songAnalyzed = false;
    bool m_constructed = false;
    std::array<bool, kSizeCount> m_buttonStates {};
    std::vector<double> m_matchingSizes;

    std::array<ulvo::refptr<Property>, kSizeCount> m_pSetAutoLoop;
    std::array<ulvo::refptr<Property>, kSizeCount> m_pSetAutoLoopState;
    std::array<ulvo::refptr<Property>, kSizeCount> m_pCurrentLoopFactor;
    ulvo::refptr<Property> m_pAutoLoopIndex;
    ulvo::refptr<Property> m_pAutoLoopEnable;
    ulvo::refptr<Property> m_pAutoLoopEnableState;
    ulvo::refptr<Property> m_pLoopHalveDouble;
    ulvo::refptr<Property> m_pResetAutoLoopStates;
    ulvo::refptr<Property> m_pUnload;
    ulvo::refptr<Property> m_pQuickloopSize;
    ulvo::refptr<Property> m_pDefaultLoopSize;
};
