#include "playback/sync/syncabledspchain.h"

#include <stdexcept>

namespace ulvo
{

SyncableDspChain::SyncableDspChain()
    : m_connector(new SyncInfoqkStreamInfoConnector)
    , m_ownStream(std::make_unique<qkStreamInfo>())
{
    (void)DspChain::reset(m_ownStream.get());
    m_prepared = false;
}

SyncableDspChain::~SyncableDspChain() = default;

bool SyncableDspChain::reset(qkStreamInfo* info)
{
    if (info)
        m_ownStream->setSampleRate(info->getSampleRate());
    m_prepared = true;
    return DspChain::reset(m_ownStream.get());
}

void SyncableDspChain::resync(long flags, double beatOffset)
{
    DspChain::resync(flags, beatOffset);
}

double SyncableDspChain::tempo() const
{
    return m_connector->localSyncInfo()->getBeatsPerMinute();
}

void SyncableDspChain::sync(const refptr<SyncInfo>& info, bool isMaster, int numSamples)
{
    if (!m_prepared)
        return;
    if (isMaster)
        throw std::runtime_error("SyncableDspChain can't be a master.");
    m_connector->syncLocalFromExternalSyncInfo(info);
    m_connector->updateStreamInfoFromSyncInfoAndResyncIfNeeded(
        info, SyncDefinitions::Beat, m_ownStream.get(), this, numSamples);
}

void SyncableDspChain::postAudioSync(const refptr<SyncInfo>&, bool, int numSamples)
{
    m_connector->updateLocalSyncInfo(numSamples, m_ownStream.get());
}

void SyncableDspChain::requestMasterSyncInfo(const refptr<SyncInfo>&)
{
    throw std::runtime_error("SyncableDspChain can't be a master.");
}

void SyncableDspChain::resetPhaseTo(const double&)
{
    throw std::runtime_error("SyncableDspChain can't perform a phase reset.");
}

} // namespace ulvo
