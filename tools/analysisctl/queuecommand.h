#pragma once
// analysisctl queue: the library's analysis queue and controller from the
// command line.

#include <QStringList>

// Runs "queue" with the arguments after the command's name; the exit status.
int runQueueCommand(const QStringList& args);
