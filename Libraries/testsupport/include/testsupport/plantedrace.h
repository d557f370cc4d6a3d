#pragma once
// The two sides of a race planted on purpose in a child run of a test program
// (testsupport/plantedchild.h): a write and a read of one value, never
// inlined, so that a sanitizer's report names them ("plantedWrite",
// "plantedRead").

namespace testsupport
{

inline int g_plantedValue = 0;

[[gnu::noinline]] inline void plantedWrite()
{
    g_plantedValue = 1;
}

[[gnu::noinline]] inline int plantedRead()
{
    return g_plantedValue;
}

} // namespace testsupport
