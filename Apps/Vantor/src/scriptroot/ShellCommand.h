#pragma once
// Runs a command line of the interface's own code through "/bin/sh -c".

#include <QString>

namespace scriptroot
{

// Waits for the shell without a time limit and returns its standard output
// (UTF-8, up to the first zero byte) with the white space at both ends
// removed; standard error is dropped. Empty when the shell cannot start.
QString executeCommand(const QString& command);

} // namespace scriptroot
