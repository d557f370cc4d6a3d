#include "trackdata/analysis/analysispreferences.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

template <typename T> void put(char*& out, T value)
{
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

template <typename T> T take(const char*& in)
{
    T value;
    std::memcpy(&value, in, sizeof value);
    in += sizeof value;
    return value;
}

} // namespace

QByteArray AnalysisPreferences::toBytes() const
{
    QByteArray bytes(kSize, '\0');
    char* out = bytes.data();
    put(out, minimumTempo);
    put(out, maximumTempo);
    put<std::uint8_t>(out, keyDetection ? 1 : 0);
    put<std::uint8_t>(out, importKeysFromSongs ? 1 : 0);
    put<std::uint8_t>(out, skipFreeSpaceCheckForWaveforms ? 1 : 0);
    put<std::uint8_t>(out, 0);
    return bytes;
}

std::optional<AnalysisPreferences> AnalysisPreferences::fromBytes(const QByteArray& bytes)
{
    if (bytes.size() < kSize)
        return std::nullopt;
    const char* in = bytes.constData();
    AnalysisPreferences preferences;
    preferences.minimumTempo = take<std::int32_t>(in);
    preferences.maximumTempo = take<std::int32_t>(in);
    const std::uint8_t flags[3] = { take<std::uint8_t>(in), take<std::uint8_t>(in), take<std::uint8_t>(in) };
    for (std::uint8_t flag : flags)
        if (flag > 1)
            return std::nullopt;
    preferences.keyDetection = flags[0] == 1;
    preferences.importKeysFromSongs = flags[1] == 1;
    preferences.skipFreeSpaceCheckForWaveforms = flags[2] == 1;
    return preferences;
}

void AnalysisPreferences::registerMetaType()
{
    static const int id = qRegisterMetaType<AnalysisPreferences>("AnalysisPreferences");
    (void)id;
}

bool AnalysisPreferences::operator==(const AnalysisPreferences& other) const
{
    return minimumTempo == other.minimumTempo && maximumTempo == other.maximumTempo
        && keyDetection == other.keyDetection && importKeysFromSongs == other.importKeysFromSongs
        && skipFreeSpaceCheckForWaveforms == other.skipFreeSpaceCheckForWaveforms;
}

std::pair<float, float> AnalysisPreferences::bpmRange(const QString& text, float lowest, float highest)
{
    const auto clamp
        = [lowest, highest](int bpm) { return std::max(std::min(static_cast<float>(bpm), highest), lowest); };
    if (text.isEmpty())
        return { clamp(kAnalysisRangeDefaultMinTempo), clamp(kAnalysisRangeDefaultMaxTempo) };
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return { lowest, highest };
    return { clamp(parts[0].toInt()), clamp(parts[1].toInt()) };
}
