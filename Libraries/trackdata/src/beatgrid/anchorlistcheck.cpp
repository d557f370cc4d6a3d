#include "anchorlistcheck.h"

#include <cmath>
#include <cstdint>

const char* findAnchorListFault(const std::vector<BeatAnchor>& anchors)
{
    if (anchors.size() < 2)
        return "fewer than two anchors";
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const BeatAnchor& anchor = anchors[i];
        if (!std::isfinite(anchor.samplePosition))
            return "sample position not finite";
        if (i + 1 == anchors.size())
            break;
        const BeatAnchor& next = anchors[i + 1];
        if (!(next.samplePosition > anchor.samplePosition))
            return "sample positions not increasing";
        if (next.beatPosition <= anchor.beatPosition)
            return "beat positions not increasing";
        const std::uint64_t beats
            = static_cast<std::uint64_t>(next.beatPosition) - static_cast<std::uint64_t>(anchor.beatPosition);
        if (beats != anchor.beatsToNextAnchor)
            return "beat count does not reach the next anchor";
        const double beatLength = (next.samplePosition - anchor.samplePosition) / anchor.beatsToNextAnchor;
        if (!std::isnormal(beatLength))
            return "beat length out of range";
    }
    return nullptr;
}
