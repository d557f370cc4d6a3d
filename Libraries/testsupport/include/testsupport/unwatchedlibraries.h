#pragma once
// The libraries the project does not build whose own work the thread
// sanitizer leaves to them (its "called_from_lib" suppressions): what they do
// through the sanitizer's interceptors (allocations, copies, their pthread
// locks) is ordered by their own locks, which it cannot see. The project's
// hooks that stand between such a library and an interceptor (the realtime
// hooks' locks) tell the sanitizer nothing for them either, so that a lock
// taken there and released directly are both left out.

#include <cstring>
#include <string_view>

namespace testsupport
{

inline constexpr const char* kUnwatchedLibraries[] = {
    "libQt5Core.so",
    "libQt5Gui.so",
    "libQt5Qml.so",
    "libQt5Quick.so",
    "libQt5Network.so",
    "libQt5DBus.so",
    "libKF5ThreadWeaver.so",
    "libglib-2.0.so",
    "libdbus-1.so",
};

// Whether the file (a loaded module's path) is one of them.
inline bool isUnwatchedLibrary(const char* path)
{
    if (path == nullptr)
        return false;
    const char* slash = std::strrchr(path, '/');
    const std::string_view name(slash ? slash + 1 : path);
    for (const char* library : kUnwatchedLibraries)
        if (name.substr(0, std::strlen(library)) == library)
            return true;
    return false;
}

} // namespace testsupport
