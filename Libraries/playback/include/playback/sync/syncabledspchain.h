#pragma once
// A chain (the metronome, a channel's effect chain) that follows a sync
// group's tempo and beat. Its blocks are reset with and read from a stream
// description of its own, which the group's record drives; only the sample
// rate is taken from the stream it is reset with. It never leads a group.

#include "playback/dsp/dspchain.h"
#include "playback/sync/syncable.h"
#include "playback/sync/syncinfoqkstreaminfoconnector.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <memory>

namespace ulvo
{

class SyncableDspChain : public Syncable, public PostAudioSyncable, public DspChain
{
public:
    SyncableDspChain();
    ~SyncableDspChain() override;

    bool reset(qkStreamInfo* info) override;
    void resync(long flags, double beatOffset) override;

    double tempo() const override;
    void sync(const refptr<SyncInfo>& info, bool isMaster, int numSamples) override;
    void postAudioSync(const refptr<SyncInfo>& info, bool isMaster, int numSamples) override;
    // Both throw std::runtime_error; the updater never makes such a chain master.
    void requestMasterSyncInfo(const refptr<SyncInfo>& info) override;
    void resetPhaseTo(const double& beat) override;
    bool canBeMaster() const override { return false; }

    bool prepared() const noexcept { return m_prepared; }
    qkStreamInfo* ownStreamInfo() const noexcept { return m_ownStream.get(); }
    const refptr<SyncInfoqkStreamInfoConnector>& connector() const noexcept { return m_connector; }

private:
    const refptr<SyncInfoqkStreamInfoConnector> m_connector;
    bool m_prepared = false;
    const std::unique_ptr<qkStreamInfo> m_ownStream;
};

} // namespace ulvo
