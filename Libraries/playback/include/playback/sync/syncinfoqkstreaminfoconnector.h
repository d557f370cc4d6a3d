#pragma once
// Carries a sync group's record into a syncable block's stream description:
// keeps the block's own local record, pushes the group's tempo and beat into
// the stream, has the block resynchronise when the tempo changes or the beat
// jumps, and advances the local beat by the frames rendered. Audio thread.

#include "playback/sync/syncdefinitions.h"
#include "playback/sync/syncinfo.h"

#include "ulvo/refcounted.h"

class qkStreamInfo;

namespace ulvo
{

class Dsp;

class SyncInfoqkStreamInfoConnector : public refcounted
{
public:
    // Flags handed to Dsp::resync.
    static constexpr long kBeatJumped = 0x08;
    static constexpr long kTempoChanged = 0x20;
    // A beat difference beyond this is a jump.
    static constexpr double kBeatTolerance = 0.01;
    // Tempo changes below this share of the larger tempo are ignored.
    static constexpr double kRelativeTempoTolerance = 1e-5;

    SyncInfoqkStreamInfoConnector();

    refptr<SyncInfo> localSyncInfo() const { return m_local; }
    void syncLocalFromExternalSyncInfo(const refptr<SyncInfo>& info) noexcept;
    void syncExternalFromLocalSyncInfo(const refptr<SyncInfo>& info) noexcept;
    void setTempoIfNeeded(double bpm) noexcept;
    void updateStreamInfoFromSyncInfoAndResyncIfNeeded(const refptr<SyncInfo>& info, SyncDefinitions::Mode mode,
        qkStreamInfo* stream, Dsp* dsp, int numSamples) noexcept;
    void updateLocalSyncInfo(int numSamples, qkStreamInfo* stream) noexcept;

private:
    const refptr<SyncInfo> m_local;
};

} // namespace ulvo
