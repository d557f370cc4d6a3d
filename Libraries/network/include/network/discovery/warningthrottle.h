#pragma once
// Keeps one kind of discovery warning from flooding the log: the first
// occurrence after a quiet second is logged in full by the caller, the ones
// after it are counted and logged as one line a second:
//   "Ignored <count> <what>"
// Lives on the thread that creates it.

#include <QObject>
#include <QString>
#include <QTimer>

namespace ulvoDiscoverer
{

class WarningThrottle : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1000;

    // `what` completes the summary, e.g. "bad discovery datagrams in the last second: too long".
    explicit WarningThrottle(QString what, QObject* parent = nullptr);

    // True when this occurrence is to be logged in full; otherwise it is counted.
    bool admit();

private slots:
    void flush();

private:
    const QString m_what;
    QTimer m_period;
    int m_count = 0;
};

} // namespace ulvoDiscoverer
