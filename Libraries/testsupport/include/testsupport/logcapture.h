#pragma once
// Collects Qt log messages while the object lives (one capture at a time).
// Captured messages still count as log calls of a real-time scope.

#include "ulvo/realtimescope.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace testsupport
{

class LogCapture
{
public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture()
    {
        const std::lock_guard<std::mutex> guard(mutex());
        store().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const
    {
        const std::lock_guard<std::mutex> guard(mutex());
        return store();
    }
    // Each message as "<debug|warning|critical|fatal|info>: <text>".
    QStringList messages() const
    {
        static const char* const names[] = { "debug", "warning", "critical", "fatal", "info" };
        QStringList lines;
        for (const Entry& entry : entries())
            lines.append(QString::fromLatin1(names[entry.type]) + QStringLiteral(": ") + entry.text);
        return lines;
    }
    // Each message as "<category>: <text>".
    QStringList captured() const
    {
        QStringList lines;
        for (const Entry& entry : entries())
            lines.append(entry.category + QStringLiteral(": ") + entry.text);
        return lines;
    }
    // Whether any "<category>: <text>" line contains `part`.
    bool contains(const QString& part) const { return count(part) > 0; }
    // How many "<category>: <text>" lines contain `part`.
    int count(const QString& part) const
    {
        int n = 0;
        for (const QString& line : captured())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        ulvo::RealtimeScope::noteLogCall();
        const std::lock_guard<std::mutex> guard(mutex());
        store().push_back({ type, QString::fromLatin1(context.category ? context.category : ""), text });
    }
    static std::vector<Entry>& store()
    {
        static std::vector<Entry> captured;
        return captured;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
