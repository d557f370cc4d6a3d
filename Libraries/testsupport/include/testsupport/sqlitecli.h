#pragma once
// Reads a library file with the sqlite3 program, as another process would.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport
{

// Runs `sql` on `file`; waits while the program's own saves hold the file.
// The standard output, trimmed.
inline QString sqliteWaiting(const QString& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-cmd"), QStringLiteral(".timeout 20000"), file, sql });
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace testsupport
