#pragma once
// The analyser program's end of the link: the command line the manager
// starts it with ("<port> [-discoPort <value>]"), dying with its parent, and
// connecting back to the loopback port with the hello that proves it is the
// manager's own child.

#include <QString>
#include <QStringList>

#include <optional>

class LoopbackConnection;

namespace analyzerside
{

// Overview points of each analysis the analyser runs: the protocol does not
// carry them.
constexpr int kOverviewPoints = 1024;

struct CommandLine {
    quint16 port = 0;
    // The discovery port the program was given, passed on; empty when none.
    QString discoPort;
};

// From the arguments after the program's name; none when they are not a
// port (1 to 65535) optionally followed by "-discoPort" and a value.
std::optional<CommandLine> parseCommandLine(const QStringList& arguments);
// Asks the system to kill this process when its parent ends; false when the
// parent is already gone.
bool dieWithParent();
// Connects to 127.0.0.1 at the port and says hello with the token from the
// environment; false, with the reason, when that fails.
bool connectToParent(LoopbackConnection& connection, quint16 port, QString* reason);

} // namespace analyzerside
