#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/positionmodifierstack.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <cmath>
#include <utility>

namespace BeatGridEvents
{

std::unique_ptr<BeatGridUpdated> BeatGridUpdated::create(
    ulvo::refptr<BeatGrid> grid, double speedMultiplier, int options, unsigned int deckIndex, QString* error)
{
    auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return std::unique_ptr<BeatGridUpdated>();
    };
    if (!grid)
        return refuse(QStringLiteral("a grid update needs a grid"));
    const double mean = grid->getMeanTempoInBpm();
    if (!std::isfinite(mean) || !(mean > 0.0))
        return refuse(QStringLiteral("the new grid has no usable tempo (%1 BPM)").arg(mean));
    if (!std::isfinite(speedMultiplier) || !(speedMultiplier > 0.0))
        return refuse(QStringLiteral("the speed multiplier must be a number above 0, not %1").arg(speedMultiplier));
    std::unique_ptr<BeatGridUpdated> e(new BeatGridUpdated);
    e->grid = std::move(grid);
    e->speedMultiplier = speedMultiplier;
    e->options = options;
    e->deckIndex = deckIndex;
    return e;
}

Follow::Follow(ulvo::refptr<PositionModifierStack> who, bool follow)
    : follower(std::move(who))
    , on(follow)
{
}

Follow::~Follow() = default;

} // namespace BeatGridEvents
