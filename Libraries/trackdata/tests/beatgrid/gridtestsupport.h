#pragma once
// Blobs and grids for the beat grid tests.

#include "trackdata/beatgrid/beatgrid.h"

#include <QByteArray>
#include <QDataStream>
#include <QtEndian>

#include <cstring>
#include <random>
#include <vector>

namespace gridtest
{

using Anchors = std::vector<BeatAnchor>;

inline void appendAnchors(QByteArray& blob, const Anchors& anchors, char padding)
{
    QByteArray count(8, '\0');
    qToBigEndian<qint64>(static_cast<qint64>(anchors.size()), count.data());
    blob += count;
    for (const BeatAnchor& anchor : anchors) {
        char record[24];
        quint64 bits = 0;
        std::memcpy(&bits, &anchor.samplePosition, 8);
        qToLittleEndian<quint64>(bits, record);
        qToLittleEndian<qint64>(anchor.beatPosition, record + 8);
        qToLittleEndian<quint32>(anchor.beatsToNextAnchor, record + 16);
        std::memset(record + 20, padding, 4);
        blob.append(record, 24);
    }
}

// A blob written field by field, independently of the grid's own writer.
inline QByteArray makeBlob(
    double sampleRate, double trackLength, bool valid, const Anchors& initial, const Anchors& current, char padding = 0)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out << sampleRate << trackLength << valid;
    appendAnchors(blob, initial, padding);
    appendAnchors(blob, current, padding);
    return blob;
}

// Anchors with the shape of a grid: increasing positions and beat counts
// that reach the next anchor. Positions anywhere, not only around a track.
inline Anchors randomAnchorList(std::mt19937_64& random, int count)
{
    std::uniform_real_distribution<double> start(-1e7, 1e7);
    std::uniform_int_distribution<std::int64_t> firstBeat(-1000, 1000);
    std::uniform_int_distribution<std::uint32_t> beats(1, 2000);
    std::uniform_real_distribution<double> beatLength(100.0, 100000.0);
    Anchors anchors;
    double position = start(random);
    std::int64_t beat = firstBeat(random);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t toNext = i + 1 == count ? 0 : beats(random);
        anchors.emplace_back(position, toNext, beat);
        position += toNext * beatLength(random);
        beat += toNext;
    }
    return anchors;
}

// A grid as the program makes them: built from a tempo and a downbeat, then
// edited by the user.
inline ulvo::refptr<BeatGrid> randomEditedGrid(std::mt19937_64& random)
{
    static const double kRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 };
    std::uniform_int_distribution<int> rateIndex(0, 4);
    const double rate = kRates[rateIndex(random)];
    const double length = std::uniform_real_distribution<double>(rate * 5.0, rate * 1200.0)(random);
    const double downbeat = std::uniform_real_distribution<double>(0.0, length * 0.5)(random);
    const double tempo = std::uniform_real_distribution<double>(40.0, 300.0)(random);
    ulvo::refptr<BeatGrid> grid(new BeatGrid(rate, length, downbeat, tempo, true));
    const int edits = std::uniform_int_distribution<int>(0, 6)(random);
    for (int i = 0; i < edits; ++i) {
        const double lastBeat = grid->positionInSamplesToPositionInBeats(length);
        const double beats = std::uniform_real_distribution<double>(-4.0, lastBeat)(random);
        // Tempo and downbeat edits are for grids without manual anchors.
        const int kinds = grid->isAnchored() ? 1 : 3;
        switch (std::uniform_int_distribution<int>(0, kinds)(random)) {
        case 0:
            grid->insertAnchorAtBeatPosition(beats);
            break;
        case 1:
            grid->deleteAnchorAtBeatPosition(beats);
            break;
        case 2:
            grid->setTempo(std::uniform_real_distribution<double>(60.0, 200.0)(random), random() % 2 == 0);
            break;
        default:
            grid->moveDownbeat(std::uniform_real_distribution<double>(-3.0, 3.0)(random));
            break;
        }
    }
    return grid;
}

} // namespace gridtest
