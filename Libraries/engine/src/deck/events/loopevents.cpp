#include "engine/deck/events/deckevents.h"

namespace LoopEvents
{

std::unique_ptr<CreateLoopAt> CreateLoopAt::create(double start, double end, QString* error)
{
    const ulvoDj::LoopRegion::Refusal refusal = ulvoDj::LoopRegion::check(start, end);
    if (refusal != ulvoDj::LoopRegion::Refusal::None || end == start) {
        if (error) {
            const double value = refusal == ulvoDj::LoopRegion::Refusal::EndBroken ? end : start;
            *error = refusal == ulvoDj::LoopRegion::Refusal::None
                ? QStringLiteral("a loop needs its end after its start")
                : ulvoDj::LoopRegion::refusalText(refusal, value);
        }
        return nullptr;
    }
    std::unique_ptr<CreateLoopAt> e(new CreateLoopAt);
    (void)e->loop.setStartAndEnd(start, end);
    return e;
}

} // namespace LoopEvents
