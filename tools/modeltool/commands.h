#pragma once
// The commands of modeltool. Each takes the arguments after its name and
// returns the exit status: 0 on success, 2 on wrong usage.

#include <QStringList>

namespace modeltool
{

struct Command {
    const char* name;
    const char* usage; // the arguments, for the usage text
    int (*run)(const QStringList& arguments);
};

// merge OLD NEW: merges the sibling ids NEW into a model holding OLD.
int merge(const QStringList& arguments);

// Prints the usage text to standard error and returns 2.
int usage();

} // namespace modeltool
