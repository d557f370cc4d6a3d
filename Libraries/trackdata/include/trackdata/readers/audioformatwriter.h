#pragma once
// The encoder side of the format registry. No codec provides a writer, so
// the registry never hands one out; the interface stays for its users.

#include <cstdint>
#include <string>
#include <vector>

class ulvoAudioFormatWriter
{
public:
    // Slots 4 and 5 exist but have no meaning.
    enum Option : int { BitsPerSample = 0, SampleRate = 1, Channels = 2, LengthInFrames = 3 };

    ulvoAudioFormatWriter() = default;
    ulvoAudioFormatWriter(const ulvoAudioFormatWriter&) = delete;
    ulvoAudioFormatWriter& operator=(const ulvoAudioFormatWriter&) = delete;
    virtual ~ulvoAudioFormatWriter();

    // The output path as UTF-8.
    virtual bool open(const std::string& path) = 0;
    virtual int writeSamples(const float* samples, std::int64_t count) = 0;
    // Interleaves the per-channel arrays (Channels option) and writes them.
    virtual int writeFrames(const float* const* frames, std::int64_t count);
    virtual void finish() = 0;
    // Whether a write or the finish failed (a full disk, a lost drive).
    virtual bool failed() const { return false; }

    void setOption(Option option, int value);
    int getOption(Option option) const;
    // Every option accepts only 0.
    static std::vector<int> validValuesForOption(Option option);

private:
    static constexpr int kOptionCount = 6;
    int m_options[kOptionCount] = {};
    std::vector<float> m_interleaved;
};
