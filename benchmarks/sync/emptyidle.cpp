#include "emptyidle.h"

namespace benchsync
{
namespace
{
struct EmptyIdleReceiver final : IdleReceiver {
    void idle() override { }
};
} // namespace

std::unique_ptr<IdleReceiver> makeEmptyIdleReceiver()
{
    return std::make_unique<EmptyIdleReceiver>();
}

} // namespace benchsync
