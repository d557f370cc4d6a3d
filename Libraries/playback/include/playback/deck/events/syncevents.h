#pragma once
// The sync events a deck's sync control queues for its sync stage, and the
// stage's answers, beside the per-block ones in deckevents.h.

#include "playback/deck/events/deckevents.h"

namespace SyncEvents
{
// The mode the deck's sync control will use.
class SyncModeOnActivationChanged : public Event, public SyncModeAspect
{
};
// The deck is made its group's designated master (true), or no longer.
class CanHaveSlaves : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
class GlobalTempoLock : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// A synced player on the network plays.
class AnyOtherDeviceSyncedAndPlayingChanged : public TemplateEvent<bool>
{
public:
    using TemplateEvent<bool>::TemplateEvent;
};
// The sync control's answers to RequestSwitchToTempoSync.
class TempoSyncAccepted : public Event
{
};
class TempoSyncDiscarded : public Event
{
};
// The group's phase should be reset to where this deck plays next.
class PhaseResetToNextPlaybackPosition : public Event
{
};
class DeferredSyncEnable : public Event
{
};
} // namespace SyncEvents
