#include "posfilecommand.h"

#include "wavfiles.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace enginetool
{

int runPosfile(const QStringList& args)
{
    int rate = 0;
    double seconds = 0.0;
    QString out;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = hasValue;
        if (a == "--rate" && hasValue)
            rate = args[++i].toInt(&ok);
        else if (a == "--seconds" && hasValue)
            seconds = args[++i].toDouble(&ok);
        else if (a == "--out" && hasValue)
            out = args[++i];
        else
            ok = false;
        if (!ok) {
            complain("posfile: bad argument: " + a);
            return 2;
        }
    }
    if (rate < 8000 || rate > 192000 || !(seconds > 0.0) || seconds > kMaxRenderSeconds || out.isEmpty()) {
        complain("posfile: --rate 8000..192000, --seconds (at most 60) and --out FILE are needed");
        return 2;
    }
    // Frame k: L = (k & 0xFFFF) / 65536, R = (k >> 16) / 65536, both exact in float.
    const auto frames = static_cast<std::size_t>(std::ceil(seconds * rate));
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    for (std::size_t k = 0; k < frames; ++k) {
        const auto index = static_cast<std::uint32_t>(k);
        channels[0][k] = static_cast<float>(index & 0xFFFFu) / 65536.0f;
        channels[1][k] = static_cast<float>(index >> 16) / 65536.0f;
    }
    return writeWav(out, rate, channels) ? 0 : 1;
}

} // namespace enginetool
