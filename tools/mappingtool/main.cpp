// mappingtool: the controller mappings from the command line.
#include "documentcommands.h"
#include "grammarcommands.h"
#include "runcommand.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTextStream>

namespace mappingtool
{
int clock(const QStringList& args); // clockcommand.cpp
int paint(const QStringList& args); // paintcommand.cpp
} // namespace mappingtool

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QString command = args.value(0);
    if (command == QLatin1String("load"))
        return mappingtool::load(args);
    if (command == QLatin1String("edit"))
        return mappingtool::edit(args);
    if (command == QLatin1String("devices"))
        return mappingtool::devices(args);
    if (command == QLatin1String("model"))
        return mappingtool::model(args);
    if (command == QLatin1String("parse"))
        return mappingtool::parse(args);
    if (command == QLatin1String("strip"))
        return mappingtool::strip(args);
    if (command == QLatin1String("write"))
        return mappingtool::write(args);
    if (command == QLatin1String("roundtrip"))
        return mappingtool::roundtrip(args);
    if (command == QLatin1String("run"))
        return mappingtool::run(args);
    if (command == QLatin1String("clock"))
        return mappingtool::clock(args);
    if (command == QLatin1String("paint"))
        return mappingtool::paint(args);
    QTextStream(stderr)
        << "usage: mappingtool load FILE [--json]\n"
           "       mappingtool edit FILE PATH=TEXT... [--write]\n"
           "       mappingtool devices --loopback NAME... --seconds S\n"
           "       mappingtool model assignments|controls|statemap FILE [--filter N] [--json]\n"
           "       mappingtool parse FILE [--property|--assignment]\n"
           "       mappingtool strip FILE\n"
           "       mappingtool write FILE\n"
           "       mappingtool roundtrip FILE\n"
           "       mappingtool run --device NAME --preset-dir DIR [--user-dir DIR] [--set PATH=VALUE]...\n"
           "                       [--in HEX]... [--watch PREFIX]... [--settle MS]\n"
           "                       [--property PATH=float|string|twostate|ring]... [--platter PATH]...\n"
           "       mappingtool clock --loopback X --tempo T --rate R --buffer N --seconds S\n"
           "                         [--tempo-change T2 --at S2] [--stop-at S3]\n"
           "       mappingtool paint --format one-bit|vq26|vq26-4bit|vw38 --width W --height H (--fill | --png FILE)\n";
    return 2;
}
