#pragma once
// The WAV files enginetool reads and writes: inputs decoded to two channels
// at the render rate, outputs written as 32-bit float.

#include <QString>

#include <optional>
#include <vector>

namespace enginetool
{

// Longest input and output: one minute (outputs are kept whole in memory).
constexpr double kMaxRenderSeconds = 60.0;

// Prints "enginetool: TEXT" on standard error.
void complain(const QString& text);

// Whether the offline null device renders at `rate`.
bool nullDeviceOffersRate(int rate);

// The file decoded to two channels; false (with a message) when it cannot be
// read, is at another rate than `rate` or holds no audio. At most a minute.
bool decodeStereo(const QString& path, int rate, std::vector<float>& left, std::vector<float>& right);

// The WAV or AIFF file's first `channels` channels (missing ones silent),
// each as long as the file (at most a minute); false (with a message) when
// it cannot be read or is at another rate than `rate`. `fileChannels`, when
// given, gets how many channels the file holds.
bool decodeChannels(
    const QString& path, int rate, int channels, std::vector<std::vector<float>>& out, int* fileChannels = nullptr);

struct WrittenWav {
    double peak = 0.0;
    double rms = 0.0;
};

// Writes the channels (each as long as the first) as 32-bit float at `rate`.
std::optional<WrittenWav> writeWav(const QString& path, int rate, const std::vector<std::vector<float>>& channels);

} // namespace enginetool
