#pragma once
// Captures Qt log output for the lifetime of the object.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace statetest
{

class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> guard(lock());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList captured() const
    {
        std::lock_guard<std::mutex> guard(lock());
        return lines();
    }
    bool contains(const QString& text) const
    {
        for (const QString& line : captured())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard<std::mutex> guard(lock());
        lines().append(QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + message);
    }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }
    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }

    QtMessageHandler m_previous;
};

} // namespace statetest
