#pragma once
// The eight saved loops of a track deck, under "/Engine/Deck%1/Track/":
// per slot its press, delete, fill state, positions, name, colour, icon and
// light. A press stores the deck's active loop, or creates a loop in two
// presses (the slot locked in the track's loop data meanwhile), recalls a
// filled slot or leaves its loop. The slots mirror the loaded track's
// LoopData both ways, and one slot can be moved onto another.
//
// Threads: idle (main) thread; a press made on another thread is posted there.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/loopregion.h"

#include "library/track/itrackdata.h"
#include "state/property.h"

#include "ulvo/refcounted.h"

#include <QColor>
#include <QObject>

#include <array>
#include <memory>
#include <string>
#include <vector>

class BeatGrid;
class DeckTypeChecker;
class LoopData;
class LoopOwner;
class LoopTrackDeck;
class RedirectProperty;
class RefcountedStateNode;
class StateMap;
namespace loopsupport
{
struct Change;
}

class LoopRegionsControl : public QObject, public ulvo::refcounted, public Property::Observer
{
    Q_OBJECT

public:
    static constexpr int kSlotCount = 8;
    static constexpr int kInvalidLoopRegionIndex = -1;
    static constexpr const char* kLoopRegionIconIn = "loopregionin";
    static constexpr const char* kLoopRegionIconOut = "loopregionout";
    static constexpr const char* kLoopRegionIconComplete = "loopregioncomplete";
    static constexpr const char* kLoopRegionIconDisabled = "loopregiondisabled";
    // Pre-buffer purposes of slot n: its loop in 13 + n, its loop out 21 + n.
    static constexpr int kLoopInPreBufferPurpose = 13;
    static constexpr int kLoopOutPreBufferPurpose = 21;

    // `owner` is held weakly.
    LoopRegionsControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex,
        ulvo::refptr<LoopTrackDeck> deck, LoopOwner* owner);
    ~LoopRegionsControl() override;
    LoopRegionsControl(const LoopRegionsControl&) = delete;
    LoopRegionsControl& operator=(const LoopRegionsControl&) = delete;

    void stateChanged(Property* property) override;

    // --- Presses (each one acts; the handler resets the button) ---
    void onActivateLoopRegion(int slot);
    void onDeleteLoopRegion(int slot);
    void onCancelLoopRegion();
    void onDeleteLoopIn();

    // --- Loop events, after the loop control handled them ---
    void onSetLoopInEvent(LoopEvents::SetLoopIn* e);
    void onSetLoopOutEvent(LoopEvents::SetLoopOut* e);
    void onEnableEvent(LoopEvents::Enable* e);
    void onEnableClosestEvent(LoopEvents::EnableClosest* e);
    void onDisableEvent(LoopEvents::Disable* e);
    void onDeleteEvent(LoopEvents::Delete* e);
    void onDeleteLoopOutEvent(LoopEvents::DeleteLoopOut* e);
    void onCreateLoopAtEvent(LoopEvents::CreateLoopAt* e);
    void onChangeLengthEvent(LoopEvents::ChangeAutoLoopLength* e);
    void onCreatedAutoLoopEvent(LoopEvents::CreateAutoLoop* e);
    void onBeatChanged(StackEvents::BeatChanged* e);
    void onDirectionChanged(PlaybackEvents::DirectionChange* e);
    void updateFromLoopRegion(const ulvoDj::LoopRegion& loop);

    // --- Queries ---
    int currentLoopRegionIndex() const;
    bool currentLoopRegionIsActive() const;
    int activeLoopRegionIndex() const;
    bool loopRegionFilled(int slot) const;
    int creationIndex() const;
    // Whether a valid saved loop has these points (beats); `slot` gets the
    // current saved loop when it is among the matches, else the first.
    bool currentLoopIsSavedAtIndex(double inBeats, double outBeats, int& slot) const;
    // Every valid saved loop in beats, in slot order.
    std::vector<ulvoDj::LoopRegion> savedLoopRegions() const;

    // --- Commands ---
    void activateLoopRegion(int slot, bool flag);
    void deleteLoopRegion(int slot);
    void storeLoopRegionAtIndex(int slot, double inBeats, double outBeats);
    void startLoopRegionCreation(int slot);
    void cancelLoopRegionCreation();
    void setCurrentLoopRegionIndex(int slot);
    void setCurrentLoopRegionIsActive(bool active);
    void setLoopRegionFilled(int slot, bool filled);
    void setDefaultLoopRegionColor(unsigned int slot);
    void setLoopRegionStatePath(unsigned int slot, const std::string& path);
    void updateLoopRegionIcons(const std::string& icon);
    void setButtonsEnabled(bool enabled);
    void updateLoopRegionAvailability(bool available);
    void createPreBufferForLoop(unsigned int slot, const ulvo::refptr<LoopData>& loops);

    // --- Track data and moves ---
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    // Refused (false) for slots outside 0..7, a move onto itself, an empty
    // source or without loop data.
    bool moveRegion(int source, int destination);

public slots:
    void onLoopDataChanged();
    void onLoopDataNameChanged();
    void onLoopDataColorChanged();

private:
    struct Slot {
        ulvo::refptr<Property> activate;
        ulvo::refptr<Property> remove;
        ulvo::refptr<Property> filled;
        ulvo::refptr<Property> inPosition;
        ulvo::refptr<Property> outPosition;
        ulvo::refptr<Property> setInPosition;
        ulvo::refptr<Property> setOutPosition;
        ulvo::refptr<Property> name;
        ulvo::refptr<Property> color;
        ulvo::refptr<Property> statePath;
        ulvo::refptr<RedirectProperty> state;
        ulvo::refptr<Property> icon;
        ulvo::refptr<Property> backgroundActive;
        std::string filledPath;
    };

    void handleChange(Property* property, const loopsupport::Change& change);
    void handleSlotChange(int slot, Property* property, const loopsupport::Change& change);
    ulvo::refptr<LoopData> loopData() const;
    ulvo::refptr<BeatGrid> beatGrid() const;
    bool positionFits(double samples) const;
    void setIcon(int slot, const char* icon);
    // The creation slot's icon: loop in before the loop start, else loop out.
    void refreshCreationIcon();
    void connectLoopData();
    void disconnectLoopData();
    void swapPropertyStates(int source, int destination, bool destinationCreating);
    void swapLoopData(const ulvo::refptr<LoopData>& loops, int source, int destination, bool destinationFilled,
        bool destinationCreating);
    void writeNameAndColor(const ulvo::refptr<LoopData>& loops, int slot);

    StateMap* const m_map;
    const ulvo::refptr<LoopTrackDeck> m_deck;
    ulvo::weakptr<LoopOwner> m_loopControl;
    ulvo::refptr<DeckTypeChecker> m_deckTypeChecker;
    ulvo::refptr<ITrackData> m_track;
    ulvo::refptr<LoopData> m_connectedLoopData;
    bool m_ready = false;
    bool m_trackLoaded = false;
    bool m_swapping = false;

    ulvo::refptr<Property> m_pLoopInState;
    ulvo::refptr<Property> m_pDeleteLoopIn;
    ulvo::refptr<Property> m_pActiveLoopColor;
    std::string m_loopInStatePath;
    std::array<Slot, kSlotCount> m_slots;
    ulvo::refptr<Property> m_pCancel;
    ulvo::refptr<Property> m_pSelectedIndex;
    ulvo::refptr<Property> m_pCurrentIsActive;
    ulvo::refptr<Property> m_pCreationIndex;
    ulvo::refptr<Property> m_pMoveSource;
    ulvo::refptr<Property> m_pMoveDestination;
    ulvo::refptr<Property> m_pMove;
};
