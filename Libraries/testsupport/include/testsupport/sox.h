#pragma once
// Whether sox, which the tests make their audio with, is on the path, and
// a run of it.

#include "testsupport/runchild.h"

#include <QStandardPaths>

namespace testsupport
{

inline bool haveSox()
{
    return !QStandardPaths::findExecutable("sox").isEmpty();
}

// sox with `arguments`: its exit code (-1 when it did not run to its end).
inline int sox(const QStringList& arguments)
{
    return runChild(QStringLiteral("sox"), arguments);
}

} // namespace testsupport
