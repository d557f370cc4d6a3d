#pragma once
// The options of one track analysis: a plain 12-byte value (minimum and
// maximum tempo as 32-bit integers, three flags, a zero byte), carried by
// queued calls as the meta-type "AnalysisPreferences" and by the analyser
// protocol as its 12 bytes in host order.

#include <QByteArray>
#include <QMetaType>

#include <cstdint>
#include <optional>

struct AnalysisPreferences {
    static constexpr int kSize = 12;
    // The tempo range of an analysis unless the user chose another.
    static constexpr std::int32_t kAnalysisRangeDefaultMinTempo = 58;
    static constexpr std::int32_t kAnalysisRangeDefaultMaxTempo = 195;

    std::int32_t minimumTempo = kAnalysisRangeDefaultMinTempo;
    std::int32_t maximumTempo = kAnalysisRangeDefaultMaxTempo;
    bool keyDetection = true;
    bool importKeysFromSongs = true;
    bool skipFreeSpaceCheckForWaveforms = true;
    std::uint8_t padding = 0;

    // The 12 bytes, written field by field (the last one 0).
    QByteArray toBytes() const;
    // Reads 12 bytes; none when there are fewer or a flag byte is neither 0
    // nor 1. Bytes after the twelfth are not read.
    static std::optional<AnalysisPreferences> fromBytes(const QByteArray& bytes);

    // Registers the meta-type "AnalysisPreferences" (once; any thread).
    static void registerMetaType();

    bool operator==(const AnalysisPreferences& other) const;
};

static_assert(sizeof(AnalysisPreferences) == AnalysisPreferences::kSize, "a plain 12-byte value");

Q_DECLARE_METATYPE(AnalysisPreferences)
