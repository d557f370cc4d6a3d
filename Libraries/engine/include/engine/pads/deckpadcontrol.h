#pragma once
// A deck's bank of eight performance pads ("/Engine/Deck%1/Pads/Pad1" to
// "Pad8") whose meaning follows the selected pad view ("View"). Each pad's
// properties redirect to the properties of the view: hot cues, saved loops,
// the manual loop buttons, auto loops, loop rolls, the slicer, clip-deck pads
// or drum-deck pads. A pad has no behaviour of its own.
//
// Changing the view switches the deck's slicer on or off and between its free
// and fixed modes, and abandons a half-made loop gesture of the view left.
// The views of a deck type come from fixed tables; nothing is saved, so the
// pads come up in the first view of the deck's type once the type is reported.

#include "state/redirectproperty.h"
#include "state/statenode.h"

#include "ulvo/lockfreequeue.h"
#include "ulvo/refcounted.h"

#include <QStringList>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DeckControl;
class DeckPad;
class EnginePreferences;
class StateMap;

class DeckPadControl : public RefcountedStateNode
{
public:
    // One view: per pad property kind the target paths by pad index ("%1"
    // stands for the deck number); an absent list leaves that property
    // unbound, an empty State or Flash entry follows the pad's Action.
    struct View {
        using Paths = std::optional<std::vector<std::string>>;
        Paths actionPaths;
        Paths shiftActionPaths;
        Paths statePaths;
        Paths flashPaths;
        Paths labelPaths;
        Paths colorPaths;
        Paths iconPaths;
        Paths backgroundActivePaths;
        Paths rejectedPaths;
        int padOffset = 0;
        int padCount = 8;
    };
    struct DeckTypeViews {
        std::vector<View> views;
        QStringList viewNames;
    };
    // Indexed by the deck type ("Track Deck", "Clip Deck", "ZIR Deck").
    static const std::array<DeckTypeViews, 3>& deckTypeViews();

    // The pad lock follows `preferences`.
    DeckPadControl(DeckControl* deck, StateMap* map, const EnginePreferences& preferences, unsigned int deckIndex,
        const std::string& name);
    ~DeckPadControl() override;

    // A change made on another thread waits, lock- and allocation-free, for
    // idle(), which the deck's idle pass calls.
    void stateChanged(Property* property) override;
    void idle();
    static constexpr std::size_t kPendingChangeCapacity = 64;

    void deckPadViewIsAboutToChange(int deckTypeIndex, int oldViewIndex, int newViewIndex);
    void updateDeckPads();
    void onTrackDeckEditBpm(bool editing);
    void resetPadView();
    void setSlicerFixed(bool fixed);
    void setSlicerActive(bool active);
    bool isSlicerActive() const;
    void cancelLoopRegionCreation();
    void cancelManualLoopCreation();
    void cancelLoopRoll();

    unsigned int deckNumber() const noexcept { return m_deckIndex + 1; }
    int deckTypeIndex() const noexcept { return m_deckTypeIndex; }
    int viewIndex() const noexcept { return m_viewIndex; }
    const std::vector<ulvo::refptr<DeckPad>>& pads() const noexcept { return m_pads; }
    ulvo::refptr<Property> viewProperty() const { return m_view; }

private:
    // The view at (deck type, view index); null when there is none.
    static const View* viewAt(int deckTypeIndex, int viewIndex);
    static QString viewName(int deckTypeIndex, int viewIndex);
    std::string deckPath(const char* suffix) const;
    void setViewIndex(int index);

    DeckControl* const m_deck;
    StateMap* const m_map;
    // Only properties the bank observes and holds, so they outlive their turn.
    ulvo::thread::BoundedQueue<Property*> m_pendingChanges { kPendingChangeCapacity };
    std::atomic<std::uint64_t> m_droppedChanges { 0 };
    std::uint64_t m_droppedReported = 0; // idle thread only
    std::vector<ulvo::refptr<DeckPad>> m_pads;
    ulvo::refptr<Property> m_view;
    ulvo::refptr<Property> m_deckType;
    ulvo::refptr<Property> m_bpmEdit;
    ulvo::refptr<Property> m_padLock;
    ulvo::refptr<Property> m_slicerActive;
    ulvo::refptr<Property> m_slicerFixed;
    ulvo::refptr<Property> m_loopRegionCancel;
    ulvo::refptr<Property> m_loopInState;
    ulvo::refptr<Property> m_deleteLoopIn;
    const unsigned int m_deckIndex;
    int m_deckTypeIndex = -1;
    int m_viewIndex = -1;
    bool m_lastPadLock = false;
    bool m_constructed = false;
};

// One pad of a bank, the node "Pad%1" under its control.
class DeckPad : public RefcountedStateNode
{
public:
    static constexpr int kRedirectCount = 9;

    DeckPad(DeckPadControl* control, int padIndex, StateMap* map);
    ~DeckPad() override;

    // A pad observes nothing.
    void stateChanged(Property*) override { }
    // Binds the pad to the view's paths; a null view unbinds it.
    void updateProperties(const DeckPadControl::View* view);

    int padIndex() const noexcept { return m_padIndex; }
    int realPadIndex() const;
    ulvo::refptr<RedirectProperty> action() const { return m_action; }
    ulvo::refptr<RedirectProperty> label() const { return m_label; }
    // The nine redirects in binding order: Action, ShiftAction, State, Flash,
    // Label, Color, Icon, BackgroundActive, Rejected.
    std::array<ulvo::refptr<RedirectProperty>, kRedirectCount> redirects() const;

private:
    DeckPadControl* const m_control;
    ulvo::refptr<RedirectProperty> m_action;
    ulvo::refptr<RedirectProperty> m_shiftAction;
    ulvo::refptr<RedirectProperty> m_state;
    ulvo::refptr<RedirectProperty> m_flash;
    ulvo::refptr<RedirectProperty> m_label;
    ulvo::refptr<RedirectProperty> m_color;
    ulvo::refptr<RedirectProperty> m_icon;
    ulvo::refptr<Property> m_realPadIndex;
    ulvo::refptr<RedirectProperty> m_backgroundActive;
    ulvo::refptr<RedirectProperty> m_rejected;
    const int m_padIndex;
};
