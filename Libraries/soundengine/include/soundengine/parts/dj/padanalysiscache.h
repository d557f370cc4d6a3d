#pragma once
// A pad sample's beat and pitch analyses and their cache file
// "$SampleMetaData/<checksum>.bin" ('slmt', version 1, then the 'B3ta' and
// 'PitA' records, each as kind, length, bytes). The file is outside input:
// every length is bounded by the file and by the size its kind must have,
// and anything that does not fit makes the caller analyse afresh.
//
// Threads: control side (a pad's load), never the audio thread.

#include <QByteArray>
#include <QString>

#include <cstdint>

class Sample;
class ZqPathHandler;

namespace PadAnalysisCache
{

constexpr std::int32_t kMagic = 0x736C6D74; // 'slmt'
constexpr std::int32_t kVersion = 1;

enum class Outcome { Restored, Analysed, AlreadyThere };

// The cache file of `sample`'s audio, or empty (no key, or no "$SampleMetaData" folder).
QString cacheFile(ZqPathHandler* handler, const Sample& sample);
// Restores both records from a cache file's bytes; false (nothing kept) when they do not fit.
bool restoreFromBytes(const QByteArray& bytes, Sample& sample);
// Restores both records from the cache file; false (nothing kept of a bad file) otherwise.
bool restoreMetaData(ZqPathHandler* handler, Sample& sample);
// Writes the beat and pitch records by kind (atomically); false when either is missing or the file fails.
bool storeMetaData(ZqPathHandler* handler, const Sample& sample);
// What a load does: nothing when the sample carries both records, else the
// cache file, else the analyses (and the file is written).
Outcome ensureAnalyses(ZqPathHandler* handler, Sample& sample);

} // namespace PadAnalysisCache
