#pragma once
// netpeer's lines on standard output: "<what> <whom> <ms> <rest>", written
// whole (from any thread).

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace netpeer
{

// CLOCK_MONOTONIC: comparable between processes on one machine.
inline qint64 now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Texts that arrive from the network (names, states) reach the terminal
// without control characters.
inline QByteArray plain(const QString& text)
{
    // A copy of its own before the changes in place: a text of a queued
    // signal may share its storage with the network thread's, and changing a
    // shared copy in place reads a count that the network thread lets go of.
    QString shown = QString::fromUtf8(text.toUtf8());
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return shown.toUtf8();
}

inline void print(const QByteArray& line)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline QByteArray uuidText(const QUuid& uuid)
{
    return uuid.toString().toLatin1();
}

inline QByteArray stamp()
{
    return QByteArray::number(now());
}

} // namespace netpeer
