#pragma once
// WAV files and signals the block tests write and read back.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace blockstest
{

// A WAV file as its bytes say: the chunk sizes, the format and the samples
// (planar, scaled to -1..1).
struct WavFile {
    bool ok = false;
    std::int64_t fileBytes = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::vector<float>> samples;
    std::size_t frames() const { return samples.empty() ? 0 : samples[0].size(); }
};

inline std::uint32_t le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8
        | static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}
inline int le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | u[1] << 8;
}

// Reads the 36-byte header with its fmt chunk and one data chunk, as the recorder writes them.
inline WavFile readWav(const QString& path)
{
    WavFile w;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return w;
    const QByteArray bytes = file.readAll();
    w.fileBytes = bytes.size();
    if (bytes.size() < 44 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE" || bytes.mid(36, 4) != "data")
        return w;
    const char* p = bytes.constData();
    w.riffSize = le32(p + 4);
    w.format = le16(p + 20);
    w.channels = le16(p + 22);
    w.rate = static_cast<int>(le32(p + 24));
    w.bits = le16(p + 34);
    w.dataSize = le32(p + 40);
    if (w.channels <= 0 || w.bits != 24)
        return w;
    const std::size_t available = static_cast<std::size_t>(bytes.size() - 44);
    const std::size_t frames
        = std::min<std::size_t>(w.dataSize, available) / (3 * static_cast<std::size_t>(w.channels));
    w.samples.assign(static_cast<std::size_t>(w.channels), std::vector<float>(frames));
    const auto* u = reinterpret_cast<const unsigned char*>(p + 44);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < w.channels; ++c) {
            std::int32_t v = u[0] | u[1] << 8 | u[2] << 16;
            if (v & 0x800000)
                v -= 0x1000000;
            w.samples[static_cast<std::size_t>(c)][i] = static_cast<float>(v / 8388607.0);
            u += 3;
        }
    }
    w.ok = true;
    return w;
}

inline std::vector<float> sine(double hz, float amplitude, std::size_t frames, double rate, std::size_t start = 0)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(start + i) / rate));
    return out;
}

} // namespace blockstest
