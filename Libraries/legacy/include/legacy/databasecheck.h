#pragma once
// What a run builds on in a drive's database, read back through the engine:
// a catalogue that lists all 51 indexes before any is made again, all of
// them there and countable, the music master's count the tracks
// it holds, the per-track masters holding the same tracks, every track's
// record readable and found by its path, each per-track browse and sort
// index holding one entry per track, and every index walked whole. A
// database that fails is not built on (the conversion makes it anew) and is
// never left behind as a run's result.

#include <string>

namespace Legacy
{

class Database;

// Empty when the open database holds; otherwise the first fault found.
[[nodiscard]] std::string checkDatabase(const Database& database);

// Before a database is opened over an existing workspace (whose open would
// make the indexes it misses): empty when the workspace in `folder` (the
// folder holding 0.qbe) opens, its catalogue lists all 51 indexes and every
// data block is held by one index or lies on its free chain (each read once,
// through the indexes' own walks), or when there is no workspace yet;
// otherwise the fault.
[[nodiscard]] std::string checkCatalogue(const std::wstring& folder);

} // namespace Legacy
