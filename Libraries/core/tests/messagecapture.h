#pragma once
// Collects Qt log messages (type and text) while the object lives.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace coretest
{

class MessageCapture
{
public:
    MessageCapture()
    {
        const std::lock_guard<std::mutex> guard(mutex());
        list().clear();
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // Each message as "<debug|warning|...>: <text>".
    QStringList messages() const
    {
        const std::lock_guard<std::mutex> guard(mutex());
        return list();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        static const char* const names[] = { "debug", "warning", "critical", "fatal", "info" };
        const std::lock_guard<std::mutex> guard(mutex());
        list().append(QString::fromLatin1(names[type]) + QStringLiteral(": ") + text);
    }
    static QStringList& list()
    {
        static QStringList captured;
        return captured;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace coretest
