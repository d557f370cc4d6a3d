#include "engine/sync/globalsynccontrol.h"

#include "trackdata/beatgrid/tempolimits.h"

const double GlobalSyncControl::kMinUserEditableTempo = TempoLimits::kMinUserEditableTempo;
const double GlobalSyncControl::kMaxUserEditableTempo = TempoLimits::kMaxUserEditableTempo;

void GlobalSyncable::audio(const double& sampleRate, unsigned frames) noexcept
{
    if (!(sampleRate > 0.0) || frames == 0)
        return;
    m_time.store(m_time.load(std::memory_order_relaxed) + frames / sampleRate, std::memory_order_relaxed);
}
