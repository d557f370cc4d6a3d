#pragma once
// The slicer of a track deck, the node "Slicer": eight slice pads over an
// 8-beat window ("Slice1".."Slice8" with their labels, colours and active
// flags), the switches "Active", "Halve", "Double" and "Fixed", and the
// current slice. Pad presses become SlicerEvents for the deck's slicer
// stage; the most recently pressed pad still held plays. While the slicer
// is on, slip mode, reverse and bleep are off and locked.
//
// Each pad is a Slice node of its own, without a name, so that its
// properties lie directly under "Slicer"; it hears its pad and presses or
// releases its slice on the control.
//
// Threads: pads and switches notify on whichever thread changed them; one
// lock keeps the held pads consistent. The stage's replies arrive on the
// idle thread, except ForceToFixed, which only raises a flag idle() takes.

#include "playback/deck/position/loopregion.h"

#include "state/property.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class SimpleFilter;
class StateMap;
class TrackDeck;
class Event;
namespace SlicerEvents
{
class ActiveSliceChanged;
class LoopChanged;
class ForceToFixed;
} // namespace SlicerEvents
namespace JumpEvents
{
class Jump;
class JumpByBeats;
} // namespace JumpEvents

class SlicerControl;

// One slice pad ("Slice%1" with "SliceActive%1" and "SliceColor%1"): a press
// or release of it reaches the control's setSlice with the pad's 0-based
// index. Holds the control only weakly; notified on the changing thread.
class Slice : public RefcountedStateNode
{
public:
    Slice(SlicerControl* owner, StateMap* map, int index);
    Slice(const Slice&) = delete;
    Slice& operator=(const Slice&) = delete;

    void stateChanged(Property* property) override;

    int index() const noexcept { return m_index; }
    const ulvo::refptr<Property>& pad() const noexcept { return m_pad; }
    const ulvo::refptr<Property>& colour() const noexcept { return m_colour; }
    const ulvo::refptr<Property>& activeFlag() const noexcept { return m_activeFlag; }

private:
    const ulvo::weakptr<SlicerControl> m_owner;
    ulvo::refptr<Property> m_pad;
    ulvo::refptr<Property> m_colour;
    ulvo::refptr<Property> m_activeFlag;
    const int m_index;
};

class SlicerControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeName = "Slicer";
    static constexpr const char* kActiveSliceColor = "#FFFFFF";
    static constexpr unsigned int kSlices = 8;

    SlicerControl(RefcountedStateNode* parent, StateMap* map, ulvo::refptr<TrackDeck> deck, unsigned int deckIndex);
    ~SlicerControl() override;
    SlicerControl(const SlicerControl&) = delete;
    SlicerControl& operator=(const SlicerControl&) = delete;

    // Cleans the slices first: they take their path from this node, so they
    // leave it while the parent is still there.
    void cleanForDestruction(bool recursive) override;
    void stateChanged(Property* property) override;

    // Switches the slicer on or off ("Active" itself is left alone).
    void setSlicerLoopActive(bool on);
    // Presses (true) or releases (false) the slice of 0-based `index`.
    void setSlice(int index, bool pressed);
    // Idle thread: the loaded track's grid arrived (true) or the file left (false).
    void setBeatGridAvailable(bool const& available);
    // The pads are editable while a grid is there and "Active" is on.
    void updateActiveState();
    // Idle thread, each tick: applies a pending switch to fixed mode.
    void idle();
    void halveSlice();
    void doubleSlice();
    // Opens (true) or closes the pads to changes.
    void allowSlicing(bool allow);

    // Idle-side handlers of the stage's replies and the deck's jumps.
    void onActiveSliceChanged(SlicerEvents::ActiveSliceChanged* e);
    void onSlicerLoopChanged(SlicerEvents::LoopChanged* e);
    void onJumpByBeats(JumpEvents::JumpByBeats* e);
    void onJump(JumpEvents::Jump* e);
    // Audio thread: only raises the pending flag.
    void onForceToFixed(SlicerEvents::ForceToFixed* e);

    bool beatGridAvailable() const noexcept { return m_beatGridAvailable.load(std::memory_order_acquire); }
    // The slicer's node path ("/Engine/Deck%1/Track/Slicer").
    const std::string& nodePath() const noexcept { return m_nodePath; }
    bool isActive() const;
    bool isFixed() const;
    // The pads held, most recent last (a copy).
    std::vector<int> heldSlices() const;
    // Pad n's node is entry n-1.
    const std::vector<ulvo::refptr<Slice>>& slices() const noexcept { return m_slices; }

private:
    void schedule(Event* e);
    void closeAndRelease();

    const ulvo::refptr<TrackDeck> m_deck;
    const unsigned int m_deckIndex;
    const std::string m_nodePath;
    ulvo::refptr<SimpleFilter> m_sliceFilter;
    ulvo::refptr<Property> m_active;
    ulvo::refptr<Property> m_halve;
    ulvo::refptr<Property> m_double;
    ulvo::refptr<Property> m_fixed;
    ulvo::refptr<Property> m_padView;
    ulvo::refptr<Property> m_editBpm;
    ulvo::refptr<Property> m_staticViewStart;
    ulvo::refptr<Property> m_staticViewLength;
    ulvo::refptr<Property> m_staticViewActive;
    ulvo::refptr<Property> m_currentSliceActive;
    ulvo::refptr<Property> m_currentSliceLoopIn;
    ulvo::refptr<Property> m_currentSliceLoopOut;
    ulvo::refptr<Property> m_currentSliceIndex;
    ulvo::refptr<Property> m_slipMode;
    ulvo::refptr<Property> m_direction;
    ulvo::refptr<Property> m_bleep;
    std::vector<ulvo::refptr<Slice>> m_slices;
    // The slice whose active flag is lit, null for none (idle thread).
    ulvo::refptr<Slice> m_activeSlice;
    mutable std::mutex m_heldMutex;
    std::vector<int> m_held;
    bool m_slicing = false; // under m_heldMutex: pads are taken
    std::atomic<bool> m_beatGridAvailable { false };
    std::atomic<bool> m_forceToFixedPending { false };
    // The fixed mode last sent to the stage (it starts in running mode).
    std::atomic<int> m_sentFixed { 0 };
    ulvoDj::LoopRegion m_window;
    bool m_constructed = false;
};
