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

// Another program inside a transaction on `file` until it goes, begun by
// `begin` (SQL that ends with "SELECT 'held';").
class SqliteHolder
{
public:
    SqliteHolder(const QString& file, const QByteArray& begin)
    {
        m_process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), file });
        m_process.write(begin);
        while (!m_output.contains("held") && m_process.waitForReadyRead(60000))
            m_output += m_process.readAllStandardOutput();
    }
    ~SqliteHolder()
    {
        m_process.write("ROLLBACK;\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished();
    }
    SqliteHolder(const SqliteHolder&) = delete;
    SqliteHolder& operator=(const SqliteHolder&) = delete;

    bool holds() const { return m_output.contains("held"); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Holds `file` in an exclusive transaction: every other reader and writer of
// the file finds it busy meanwhile.
class SqliteExclusiveHolder : public SqliteHolder
{
public:
    explicit SqliteExclusiveHolder(const QString& file)
        : SqliteHolder(file, "BEGIN EXCLUSIVE;\nSELECT 'held';\n")
    {
    }
};

// Holds `file` in a read transaction: others read it, but no write of it
// can be committed meanwhile.
class SqliteReadHolder : public SqliteHolder
{
public:
    explicit SqliteReadHolder(const QString& file)
        : SqliteHolder(file, "BEGIN;\nSELECT COUNT(*) FROM sqlite_master;\nSELECT 'held';\n")
    {
    }
};

} // namespace testsupport
