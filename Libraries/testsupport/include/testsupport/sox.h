#pragma once
// Whether sox, which the tests make their audio with, is on the path.

#include <QStandardPaths>

namespace testsupport
{

inline bool haveSox()
{
    return !QStandardPaths::findExecutable("sox").isEmpty();
}

} // namespace testsupport
