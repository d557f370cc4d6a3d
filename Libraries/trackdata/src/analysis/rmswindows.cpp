#include "trackdata/analysis/rmswindows.h"

#include "trackdata/analysis/analysisunits.h"

RmsWindows::RmsWindows(float sampleRate)
    : m_rmsDetection(sampleRate)
    , m_windowSize(static_cast<std::uint32_t>(analysis::millisecondsToSamples(1.5873016f, sampleRate)))
    , m_carry(m_windowSize, 0.0f)
{
}
