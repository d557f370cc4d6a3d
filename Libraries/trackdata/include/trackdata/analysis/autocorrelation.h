#pragma once
// The autocorrelation of blocks of a fixed largest length through FFTW: the
// block is zero-padded to twice its length, so the lags do not wrap.

#include <cstddef>
#include <vector>

class Autocorrelation
{
public:
    explicit Autocorrelation(std::size_t blockLength);
    ~Autocorrelation();
    Autocorrelation(const Autocorrelation&) = delete;
    Autocorrelation& operator=(const Autocorrelation&) = delete;

    std::size_t blockLength() const { return m_blockLength; }
    // out[lag] = sum of x[i] * x[i + lag] for lags 0 to out.size() - 1 (at
    // most the block length); `count` values of x, at most the block length.
    void compute(const float* x, std::size_t count, std::vector<float>& out);

private:
    std::size_t m_blockLength;
    std::size_t m_size;
    float* m_time = nullptr;
    void* m_spectrum = nullptr;
    void* m_forward = nullptr;
    void* m_backward = nullptr;
};
