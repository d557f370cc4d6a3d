#pragma once
// A writer of RIFF/WAVE files through the sound engine's WAV writer: 24-bit
// integer or 32-bit float samples (the BitsPerSample option, 24 when unset),
// with the SampleRate and Channels options read when the file is opened.
// It is handed to the users that need one directly; the format registry
// still gives out none.

#include "trackdata/readers/audioformatwriter.h"

#include <memory>
#include <string>
#include <vector>

class WriteWAV;
class ZqFile;

class WavAudioFormatWriter : public ulvoAudioFormatWriter
{
public:
    WavAudioFormatWriter();
    ~WavAudioFormatWriter() override;

    // Creates or truncates the file and writes the header; false when the
    // options make no file or the file cannot be written.
    bool open(const std::string& path) override;
    // Interleaved samples, a whole number of frames; `count` on success, 0
    // after any failure (this one or an earlier).
    int writeSamples(const float* samples, std::int64_t count) override;
    // Completes the chunk sizes and closes the file.
    void finish() override;
    bool failed() const override { return m_failed; }

private:
    std::unique_ptr<ZqFile> m_file;
    std::unique_ptr<WriteWAV> m_wav;
    std::vector<float> m_planar;
    int m_channels = 0;
    int m_bits = 24;
    bool m_failed = false;
};
