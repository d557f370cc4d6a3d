// libFuzzer target: analysis preferences as the analyser protocol carries
// them. Every input is read or refused; an accepted one writes back the same
// 12 bytes, with the padding byte 0.
#include "trackdata/analysis/analysispreferences.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const auto preferences = AnalysisPreferences::fromBytes(bytes);
    if (preferences) {
        QByteArray expected = bytes.left(AnalysisPreferences::kSize);
        expected[AnalysisPreferences::kSize - 1] = 0;
        if (preferences->toBytes() != expected)
            std::abort();
    }
    return 0;
}
