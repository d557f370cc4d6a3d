#pragma once
// An empty virtual call made in a file of its own, so that the compiler
// cannot see through it where it is called: the baseline of the sync
// updater's benchmark makes real indirect calls, as the updater does.

#include <memory>

namespace benchengine
{

struct EmptyCall {
    virtual ~EmptyCall() = default;
    virtual void call() = 0;
};

std::unique_ptr<EmptyCall> makeEmptyCall();

} // namespace benchengine
