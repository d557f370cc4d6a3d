#include "playback/sync/syncinfoqkstreaminfoconnector.h"

#include "playback/dsp/dsp.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <limits>

namespace ulvo
{

SyncInfoqkStreamInfoConnector::SyncInfoqkStreamInfoConnector()
    : m_local(new SyncInfo)
{
}

void SyncInfoqkStreamInfoConnector::syncLocalFromExternalSyncInfo(const refptr<SyncInfo>& info) noexcept
{
    if (!info)
        return;
    m_local->setCurrentBeat(info->getCurrentBeat());
    m_local->setBeatsPerMinute(info->getBeatsPerMinute());
}

void SyncInfoqkStreamInfoConnector::syncExternalFromLocalSyncInfo(const refptr<SyncInfo>& info) noexcept
{
    if (!info)
        return;
    info->setBeatsPerMinute(m_local->getBeatsPerMinute());
    info->setCurrentBeat(m_local->getCurrentBeat());
}

void SyncInfoqkStreamInfoConnector::setTempoIfNeeded(double bpm) noexcept
{
    const double current = m_local->getBeatsPerMinute();
    if (std::fabs(current - bpm) < std::numeric_limits<double>::epsilon())
        return;
    const double larger = std::fabs(bpm) > std::fabs(current) ? bpm : current;
    if (larger != 0.0 && std::fabs((current - bpm) / larger) <= kRelativeTempoTolerance)
        return;
    if (bpm != current)
        m_local->setBeatsPerMinute(bpm);
}

void SyncInfoqkStreamInfoConnector::updateStreamInfoFromSyncInfoAndResyncIfNeeded(
    const refptr<SyncInfo>& info, SyncDefinitions::Mode mode, qkStreamInfo* stream, Dsp* dsp, int) noexcept
{
    if (!stream || !info)
        return;
    long flags = 0;
    bool tempoChanged = false;
    // NaN counts as different.
    if (!(info->getBeatsPerMinute() == stream->getBeatsPerMinute())) {
        stream->setTempo(info->getBeatsPerMinute());
        flags = kTempoChanged;
        tempoChanged = true;
    }
    if (mode == SyncDefinitions::Tempo) {
        if (tempoChanged) {
            if (dsp)
                dsp->resync(kTempoChanged, 0.0);
            stream->setCurrentBeat(info->getCurrentBeat());
        }
        return;
    }
    const double d = info->getCurrentBeat() - stream->getCurrentBeat();
    double offset = 0.0;
    const bool jumped = std::fabs(d) > kBeatTolerance;
    if (jumped) {
        flags |= kBeatJumped;
        offset = d;
    }
    if (tempoChanged || jumped) {
        // The block sees the old stream beat together with the offset.
        if (dsp)
            dsp->resync(flags, offset);
        stream->setCurrentBeat(info->getCurrentBeat());
    }
}

void SyncInfoqkStreamInfoConnector::updateLocalSyncInfo(int numSamples, qkStreamInfo* stream) noexcept
{
    if (!stream)
        return;
    const double tempo = m_local->getBeatsPerMinute();
    if (std::isnan(tempo) || tempo < 0.0)
        return;
    const double rate = stream->getSampleRate();
    const double delta = rate > 0.0 ? tempo / (rate * 60.0) * numSamples : 0.0;
    if (!std::isfinite(delta))
        m_local->noteInvalidAdvance(delta, numSamples, tempo, rate);
    m_local->setCurrentBeat(m_local->getCurrentBeat() + delta);
    stream->setCurrentBeat(m_local->getCurrentBeat());
}

} // namespace ulvo
