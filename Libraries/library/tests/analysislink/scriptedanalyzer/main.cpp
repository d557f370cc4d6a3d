// An analyser for the link's tests: it connects like the real one, and for
// each start message plays the script it finds in the file to "analyse", one
// instruction a line:
//   started | stopped | progress F | finished F | error TEXT
//   message N HEX        a message of command N with that payload
//   raw HEX              bytes written as they are
//   await-stop           reads until a stop message arrives
//   say TEXT             TEXT to standard output ("\n" makes a line feed)
//   pid PATH             writes the process id to PATH
//   arguments PATH       writes the command line after the name, a line each
//   log PATH             from now on appends every command number received to PATH
//   exit N | hang        ends at once with status N | sleeps until killed
// After the script it waits for the next request; it ends on a quit message
// or when the connection closes.
#include "trackdata/analysisprotocol/analyzerside.h"

#include "trackdata/analysisprotocol/loopbackconnection.h"
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace protocol = ulvoOfflineAnalysisProtocol;

namespace
{

QString g_logPath;

void appendTo(const QString& path, const QByteArray& line)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

// The next message; ends the process on quit or a closed connection.
protocol::Command receive(LoopbackConnection& socket)
{
    for (;;) {
        const qint64 before = socket.bytesAvailable();
        const protocol::Command command = protocol::nextCommand(&socket);
        if (command.command != protocol::kNoCommand) {
            if (!g_logPath.isEmpty())
                appendTo(g_logPath, QByteArray::number(command.command));
            if (command.command == protocol::kQuit)
                std::exit(0);
            return command;
        }
        if (socket.bytesAvailable() != before)
            continue;
        if (!socket.isConnected())
            std::exit(0);
        if (!socket.waitForReadyRead(-1) && !socket.isConnected())
            std::exit(0);
    }
}

void play(LoopbackConnection& socket, const QString& scriptPath)
{
    QFile script(scriptPath);
    if (!script.open(QIODevice::ReadOnly)) {
        protocol::sendAnalysisErrorMessage(&socket, 0, QStringLiteral("no script at ") + scriptPath);
        socket.flush();
        return;
    }
    for (const QByteArray& line : script.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        const QByteArray verb = space < 0 ? line : line.left(space);
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        if (verb == "started") {
            protocol::sendAnalysisStartedMessage(&socket, 0);
        } else if (verb == "stopped") {
            protocol::sendAnalysisStoppedMessage(&socket, 0);
        } else if (verb == "progress") {
            protocol::sendProgressMessage(&socket, 0, rest.toFloat());
        } else if (verb == "finished") {
            protocol::sendAnalysisFinishedMessage(&socket, 0, rest.toDouble());
        } else if (verb == "error") {
            protocol::sendAnalysisErrorMessage(&socket, 0, QString::fromUtf8(rest));
        } else if (verb == "message") {
            const QList<QByteArray> parts = rest.split(' ');
            protocol::sendMessage(&socket, 0, parts.value(0).toInt(), QByteArray::fromHex(parts.value(1)));
        } else if (verb == "raw") {
            socket.write(QByteArray::fromHex(rest));
        } else if (verb == "await-stop") {
            socket.flush();
            while (receive(socket).command != protocol::kStopAnalysis) { }
        } else if (verb == "say") {
            const QByteArray text = QByteArray(rest).replace("\\n", "\n");
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
            std::fflush(stdout);
        } else if (verb == "pid") {
            appendTo(QString::fromUtf8(rest), QByteArray::number(QCoreApplication::applicationPid()));
        } else if (verb == "arguments") {
            appendTo(QString::fromUtf8(rest), QCoreApplication::arguments().mid(1).join('\n').toUtf8());
        } else if (verb == "log") {
            g_logPath = QString::fromUtf8(rest);
        } else if (verb == "exit") {
            socket.flush();
            std::_Exit(rest.toInt());
        } else if (verb == "hang") {
            socket.flush();
            for (;;)
                ::pause();
        }
        socket.flush();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<analyzerside::CommandLine> commandLine
        = analyzerside::parseCommandLine(QCoreApplication::arguments().mid(1));
    if (!commandLine || !analyzerside::dieWithParent())
        return 2;
    LoopbackConnection socket(protocol::kMaxMessageSize);
    QString reason;
    if (!analyzerside::connectToParent(socket, commandLine->port, &reason))
        return 1;
    for (;;) {
        const protocol::Command command = receive(socket);
        if (command.command == protocol::kStartAnalysis)
            if (const std::optional<protocol::StartRequest> request = protocol::startRequestFrom(command.payload))
                play(socket, request->filePath);
    }
}
