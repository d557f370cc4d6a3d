#pragma once
// Reads a library file with the sqlite3 program, as another process would,
// or holds it as another program in the middle of a write.

#include <QByteArray>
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

// Another program holding `file` in an exclusive transaction until it goes:
// every other reader and writer of the file finds it busy meanwhile.
class SqliteExclusiveHolder
{
public:
    explicit SqliteExclusiveHolder(const QString& file)
    {
        m_process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), file });
        m_process.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
        while (!m_output.contains("held") && m_process.waitForReadyRead(60000))
            m_output += m_process.readAllStandardOutput();
    }
    ~SqliteExclusiveHolder()
    {
        m_process.write("ROLLBACK;\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished();
    }
    SqliteExclusiveHolder(const SqliteExclusiveHolder&) = delete;
    SqliteExclusiveHolder& operator=(const SqliteExclusiveHolder&) = delete;

    bool holds() const { return m_output.contains("held"); }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace testsupport
