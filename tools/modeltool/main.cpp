// modeltool: the browser model bases from the command line.
//   modeltool merge OLD NEW   merges the comma-separated sibling ids NEW into a
//                             tree model holding OLD ("A=Name" gives a display
//                             name); prints the merged ids the same way, then
//                             the model's notifications, one per line
//   modeltool natsort TEXT... the texts in natural order, one per line
//   modeltool sorting --key KEY [--embedded] [--store ROLE:asc|desc,...]
//                             stores a column sorting (role names, most
//                             significant first) under the settings key KEY of
//                             the program's settings store, then prints the one
//                             read there (the default when none is stored; the
//                             tempo default with --embedded)
// Exit status 0 on success, 2 on wrong usage.
#include "commands.h"

#include "library/models/modeltypes.h"

#include "VantorIdentity.h"

#include <QCoreApplication>

#include <cstring>
#include <iostream>

namespace modeltool
{

namespace
{

const Command kCommands[] = {
    { "merge", "OLD NEW", &merge },
    { "natsort", "TEXT...", &natsort },
    { "sorting", "--key KEY [--embedded] [--store ROLE:asc|desc,...]", &sorting },
};

} // namespace

int usage()
{
    std::cerr << "usage:";
    const char* indent = " ";
    for (const Command& command : kCommands) {
        std::cerr << indent << "modeltool " << command.name << ' ' << command.usage << '\n';
        indent = "       ";
    }
    std::cerr.flush();
    return 2;
}

} // namespace modeltool

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The program's settings store, read only after the model types are known.
    registerModelMetaTypes();
    VantorIdentity::publish(&application);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty())
        return modeltool::usage();
    const QString name = arguments.takeFirst();
    for (const modeltool::Command& command : modeltool::kCommands)
        if (name == QLatin1String(command.name))
            return command.run(arguments);
    return modeltool::usage();
}
