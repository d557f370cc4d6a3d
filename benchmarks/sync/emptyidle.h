#pragma once
// An idle receiver that does nothing, made in a file of its own so that the
// compiler cannot see through the call: the baseline of an idle pass.

#include <memory>

namespace benchsync
{

struct IdleReceiver {
    virtual ~IdleReceiver() = default;
    virtual void idle() = 0;
};

std::unique_ptr<IdleReceiver> makeEmptyIdleReceiver();

} // namespace benchsync
