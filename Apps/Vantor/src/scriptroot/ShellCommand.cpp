#include "scriptroot/ShellCommand.h"

#include "VantorLogging.h"

#include <QProcess>

namespace scriptroot
{

QString executeCommand(const QString& command)
{
    QProcess shell;
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    if (!shell.waitForStarted(-1)) {
        qCWarning(log_vantor) << "Could not start /bin/sh:" << shell.errorString();
        return QString();
    }
    shell.waitForFinished(-1);
    QByteArray output = shell.readAllStandardOutput();
    const int zero = output.indexOf('\0');
    if (zero >= 0)
        output.truncate(zero);
    return QString::fromUtf8(output).trimmed();
}

} // namespace scriptroot
