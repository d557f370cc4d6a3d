#include "emptycall.h"

#include <benchmark/benchmark.h>

namespace benchengine
{

namespace
{

struct EmptyCallImpl : EmptyCall {
    void call() override { benchmark::ClobberMemory(); }
};

} // namespace

std::unique_ptr<EmptyCall> makeEmptyCall()
{
    return std::make_unique<EmptyCallImpl>();
}

} // namespace benchengine
