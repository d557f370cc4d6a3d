#pragma once
// Where the profile's application preferences that the library follows live
// in the state tree.

namespace ProfilePreferencePaths
{

inline constexpr const char* kBpmTolerance = "/Client/Preferences/Profile/Application/BpmTolerance";
inline constexpr const char* kKeyCompatibility = "/Client/Preferences/Profile/Application/KeyCompatibility";
inline constexpr const char* kKeyDisplayMode = "/Client/Preferences/Profile/Application/KeyDisplayMode";

} // namespace ProfilePreferencePaths
