#pragma once
// One background fetch of a column view row: after its delay it reads the
// row's item data on a pool thread and hands it to the row, which takes it on
// the GUI thread through the queued finished() signal.

#include <QObject>
#include <QRunnable>

#include <condition_variable>
#include <mutex>

class QAbstractItemModel;
class ulvoQuickColumnViewRow;

class RowRunner : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // delay: milliseconds before the read; below 0 a random 16..256 ms.
    RowRunner(ulvoQuickColumnViewRow* row, QAbstractItemModel* model, unsigned int generation, int delay);
    ~RowRunner() override;

    void run() override;

    // Ends the delay at once and skips the read (any thread; the row calls it
    // under its runner mutex, while the job cannot have been destroyed).
    void interrupt();

    // The wait before the read, in milliseconds, for a given delay setting.
    static int delayFor(int delay);

signals:
    void finished();

private:
    // False when the wait was interrupted.
    bool waitForDelay();

    ulvoQuickColumnViewRow* const m_row;
    QAbstractItemModel* const m_model;
    const unsigned int m_generation;
    const int m_delay;
    const int m_index;
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};
