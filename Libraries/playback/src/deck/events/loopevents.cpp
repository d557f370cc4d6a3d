#include "playback/deck/events/deckevents.h"

#include <cmath>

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

namespace
{
bool indexFits(int index, QString* error)
{
    if (index >= 0 && index <= 11)
        return true;
    if (error)
        *error = QStringLiteral("an auto-loop index must be 0 to 11, not %1").arg(index);
    return false;
}
} // namespace

std::unique_ptr<CreateAutoLoop> CreateAutoLoop::create(int index, bool fromStart, QString* error)
{
    if (!indexFits(index, error))
        return nullptr;
    std::unique_ptr<CreateAutoLoop> e(new CreateAutoLoop);
    e->m_index = index;
    e->fromStart = fromStart;
    return e;
}

std::unique_ptr<ChangeAutoLoopLength> ChangeAutoLoopLength::create(int index, bool fromStart, QString* error)
{
    if (!indexFits(index, error))
        return nullptr;
    std::unique_ptr<ChangeAutoLoopLength> e(new ChangeAutoLoopLength);
    e->m_index = index;
    e->fromStart = fromStart;
    return e;
}

std::unique_ptr<ChangeAutoLoopLengthDeferred> ChangeAutoLoopLengthDeferred::create(
    int index, bool fromStart, QString* error)
{
    if (!indexFits(index, error))
        return nullptr;
    std::unique_ptr<ChangeAutoLoopLengthDeferred> e(new ChangeAutoLoopLengthDeferred);
    e->m_index = index;
    e->fromStart = fromStart;
    return e;
}

std::unique_ptr<SetLoopIn> SetLoopIn::at(double beat, QString* error)
{
    if (!std::isfinite(beat)) {
        if (error)
            *error = ulvoDj::LoopRegion::refusalText(ulvoDj::LoopRegion::Refusal::StartBroken, beat);
        return nullptr;
    }
    auto e = std::make_unique<SetLoopIn>();
    (void)e->loop.setStart(beat);
    return e;
}

std::unique_ptr<EnableClosest> EnableClosest::create(std::vector<ulvoDj::LoopRegion> saved, QString* error)
{
    for (const ulvoDj::LoopRegion& l : saved) {
        const ulvoDj::LoopRegion::Refusal refusal = ulvoDj::LoopRegion::check(l.start(), l.end());
        if (!l.loopComplete() || refusal != ulvoDj::LoopRegion::Refusal::None) {
            if (error) {
                const double value = refusal == ulvoDj::LoopRegion::Refusal::EndBroken ? l.end() : l.start();
                *error = refusal == ulvoDj::LoopRegion::Refusal::None ? QStringLiteral("a saved loop needs both points")
                                                                      : ulvoDj::LoopRegion::refusalText(refusal, value);
            }
            return nullptr;
        }
    }
    std::unique_ptr<EnableClosest> e(new EnableClosest);
    e->m_saved = std::move(saved);
    return e;
}

} // namespace LoopEvents

namespace LoopRollEvents
{

std::unique_ptr<DividerChange> DividerChange::create(int divider, QString* error)
{
    if (divider < 0) {
        if (error)
            *error = QStringLiteral("a loop roll needs a divider of 1 or more (0 ends it), not %1").arg(divider);
        return nullptr;
    }
    std::unique_ptr<DividerChange> e(new DividerChange);
    e->m_divider = divider;
    return e;
}

} // namespace LoopRollEvents
