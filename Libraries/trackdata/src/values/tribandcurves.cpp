#include "trackdata/values/tribandcurves.h"

TriBandInOutCurve::TriBandInOutCurve(float midStrength, float midGainDb, float highStrength, float highGainDb)
{
    m_mid.setStrength(midStrength);
    m_mid.setGainDb(midGainDb);
    m_high.setStrength(highStrength);
    m_high.setGainDb(highGainDb);
}

TriBandFloat TriBandInOutCurve::mapInput(const TriBandFloat& input) const
{
    return { input.low, m_mid.mapInput(input.mid), m_high.mapInput(input.high) };
}

WaveformBlockInOutCurve::WaveformBlockInOutCurve()
    : m_first(0.116f, 0.854f, 0.214f, 2.006f)
    , m_second(0.268f, 11.546f, 0.046f, 5.367f)
{
}

WaveformBlockFloat WaveformBlockInOutCurve::mapInput(const WaveformBlockFloat& input) const
{
    return { m_first.mapInput(input.first), m_second.mapInput(input.second) };
}
