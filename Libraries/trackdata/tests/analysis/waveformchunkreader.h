#pragma once
// Reads waveform chunks back for the tests.

#include <QByteArray>
#include <QDataStream>

#include <cstdint>
#include <vector>

struct ParsedChunk {
    qint64 points = -1;
    qint64 total = -1;
    double samplesPerPoint = 0.0;
    std::vector<std::uint8_t> bytes; // the points
    std::vector<std::uint8_t> maximum;
};

inline ParsedChunk parseChunk(const QByteArray& chunk, int pointSize)
{
    ParsedChunk parsed;
    QDataStream in(chunk);
    in >> parsed.points >> parsed.total >> parsed.samplesPerPoint;
    if (in.status() != QDataStream::Ok || parsed.points < 0)
        return parsed;
    parsed.bytes.resize(static_cast<std::size_t>(parsed.points * pointSize));
    parsed.maximum.resize(static_cast<std::size_t>(pointSize));
    in.readRawData(reinterpret_cast<char*>(parsed.bytes.data()), static_cast<int>(parsed.bytes.size()));
    in.readRawData(reinterpret_cast<char*>(parsed.maximum.data()), pointSize);
    return parsed;
}
