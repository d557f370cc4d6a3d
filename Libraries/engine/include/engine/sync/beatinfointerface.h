#pragma once
// What the beat-information service reads of a source (a deck): its record
// of the current cycle, on the audio thread, without locking or allocating.

#include "engine/sync/deckbeatinfo.h"

#include "ulvo/refcounted.h"

namespace NetworkService
{

class BeatInfoInterface : public virtual ulvo::Irefcounted
{
public:
    virtual DeckBeatInfo beatInfo() const noexcept = 0;
};

} // namespace NetworkService
