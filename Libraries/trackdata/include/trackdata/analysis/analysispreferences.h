#pragma once
// The options of one track analysis: a plain 12-byte value (minimum and
// maximum tempo as 32-bit integers, three flags, a zero byte), carried by
// queued calls as the meta-type "AnalysisPreferences" and by the analyser
// protocol as its 12 bytes in host order.

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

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

    // The tempo range a BPM range text names ("78-155", the profile's
    // presets), each end clamped to [lowest, highest]: an empty text gives
    // the defaults (58 to 195), a text without a dash or with two dashes the
    // whole of [lowest, highest]. The analysis reports the tempo's octave
    // inside the range: a range of one octave, as every preset is, holds one
    // octave of each tempo (174 BPM reads 87 in 78-155).
    static std::pair<float, float> bpmRange(const QString& text, float lowest, float highest);

    // Registers the meta-type "AnalysisPreferences" (once; any thread).
    static void registerMetaType();

    bool operator==(const AnalysisPreferences& other) const;
};

static_assert(sizeof(AnalysisPreferences) == AnalysisPreferences::kSize, "a plain 12-byte value");

Q_DECLARE_METATYPE(AnalysisPreferences)
