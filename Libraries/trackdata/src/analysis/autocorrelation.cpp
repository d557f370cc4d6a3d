#include "trackdata/analysis/autocorrelation.h"

#include "trackdata/analysis/fftwplanner.h"

#include <fftw3.h>

#include <algorithm>

Autocorrelation::Autocorrelation(std::size_t blockLength)
    : m_blockLength(std::max<std::size_t>(1, blockLength))
{
    m_size = 2;
    while (m_size < 2 * m_blockLength)
        m_size *= 2;
    const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    m_time = fftwf_alloc_real(m_size);
    auto* spectrum = fftwf_alloc_complex(m_size / 2 + 1);
    m_spectrum = spectrum;
    m_forward = fftwf_plan_dft_r2c_1d(static_cast<int>(m_size), m_time, spectrum, FFTW_ESTIMATE);
    m_backward = fftwf_plan_dft_c2r_1d(static_cast<int>(m_size), spectrum, m_time, FFTW_ESTIMATE);
}

Autocorrelation::~Autocorrelation()
{
    const std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_forward));
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_backward));
    fftwf_free(m_time);
    fftwf_free(m_spectrum);
}

void Autocorrelation::compute(const float* x, std::size_t count, std::vector<float>& out)
{
    count = std::min(count, m_blockLength);
    std::fill(m_time, m_time + m_size, 0.0f);
    std::copy(x, x + count, m_time);
    fftwf_execute(static_cast<fftwf_plan>(m_forward));
    auto* spectrum = static_cast<fftwf_complex*>(m_spectrum);
    for (std::size_t k = 0; k <= m_size / 2; ++k) {
        spectrum[k][0] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        spectrum[k][1] = 0.0f;
    }
    fftwf_execute(static_cast<fftwf_plan>(m_backward));
    const float scale = 1.0f / static_cast<float>(m_size);
    const std::size_t lags = std::min(out.size(), m_blockLength);
    for (std::size_t lag = 0; lag < lags; ++lag)
        out[lag] = m_time[lag] * scale;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(lags), out.end(), 0.0f);
}
