#pragma once
// exporttool's usage: every command with its options, on standard error. The
// commands' own parsers show it too, so a wrong call of any command names
// them all.

namespace exporttool
{

// Prints the usage and returns 2, the exit status of wrong usage.
int usage();

} // namespace exporttool
