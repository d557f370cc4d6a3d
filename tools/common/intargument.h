#pragma once
// The integer value after an option of a developer tool's command line.

#include <QString>
#include <QStringList>

namespace tools
{

// Reads the argument after `i` into `value` and moves `i` onto it; false
// when there is none or it is not an integer.
inline bool intArgument(const QStringList& args, int& i, int& value)
{
    if (i + 1 >= args.size())
        return false;
    bool ok = false;
    value = args[++i].toInt(&ok);
    return ok;
}

} // namespace tools
