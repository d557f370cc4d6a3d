#pragma once
// A track's mono samples brought to the one rate the beat detection runs at.
// Onsets, windows and beat lengths are whole samples, so the same recording at
// 44.1 and at 48 kHz would otherwise weigh close tempi apart and may choose
// differently between them.

#include <cstddef>
#include <memory>
#include <vector>

struct SwrContext;

class BeatRateConverter
{
public:
    BeatRateConverter(int fromRate, int toRate);
    ~BeatRateConverter();
    BeatRateConverter(const BeatRateConverter&) = delete;
    BeatRateConverter& operator=(const BeatRateConverter&) = delete;

    // False when the converter could not be set up; it then converts nothing.
    bool valid() const { return m_context != nullptr; }
    // Converts the samples; the result holds until the next call.
    const std::vector<float>& convert(const float* samples, std::size_t count);
    // What the filter still holds, at the end of the stream.
    const std::vector<float>& flush();

private:
    struct Free {
        void operator()(SwrContext* context) const;
    };
    // Appends what the filter gives for `count` samples (none: its rest).
    void run(const float* samples, int count);

    std::unique_ptr<SwrContext, Free> m_context;
    std::vector<float> m_output;
};
