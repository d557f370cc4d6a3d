#pragma once
// How the library stores the paths of files that live on a peer.

namespace ulvoNfs
{

// The start of every stored path of a file on a peer.
inline constexpr char kDirectoryPrefix[] = "/net:/";

} // namespace ulvoNfs
