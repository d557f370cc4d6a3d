#pragma once
// The process's peak resident memory, for tests that feed bad input and
// expect memory to stay bounded. Each test case runs in its own process;
// the peak is reset first where the kernel allows it.

#include <QByteArray>
#include <QFile>

namespace trackdatatest
{

// VmHWM in bytes; 0 when it cannot be read.
inline long long peakRssBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Sets the peak back to the current resident size.
inline void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Peak growth over what was resident when it was made.
class PeakRssWatch
{
public:
    PeakRssWatch()
    {
        resetPeakRss();
        m_start = peakRssBytes();
    }
    long long growth() const { return peakRssBytes() - m_start; }

private:
    long long m_start = 0;
};

} // namespace trackdatatest
