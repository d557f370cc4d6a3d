#include "ulvoquickcolumnviewrowrunner.h"

#include "ulvoquickcolumnviewrow.h"

#include "ulvo/threadhandoff.h"

#include <QAbstractItemModel>
#include <QRandomGenerator>

#include <chrono>

RowRunner::RowRunner(ulvoQuickColumnViewRow* row, QAbstractItemModel* model, unsigned int generation, int delay)
    : m_row(row)
    , m_model(model)
    , m_generation(generation)
    , m_delay(delay)
    , m_index(row->index())
{
}

RowRunner::~RowRunner()
{
    m_row->removeRunner(this);
    // The job's last access to the row: after it the row may be destroyed.
    m_row->decrementRunnerCount();
}

int RowRunner::delayFor(int delay)
{
    if (delay < 0)
        return int(QRandomGenerator::global()->bounded(16)) * 16 + 16;
    return delay;
}

bool RowRunner::waitForDelay()
{
    const int ms = delayFor(m_delay);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    if (ms > 0)
        m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_interrupted; });
    return !m_interrupted;
}

void RowRunner::interrupt()
{
    {
        const std::lock_guard<std::mutex> lock(m_waitMutex);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

void RowRunner::run()
{
    // Made on the row's thread and handed to the pool as a QRunnable, whose
    // queue the thread sanitizer does not see.
    ulvo::takeOver(this);
    if (waitForDelay() && m_row->index() == m_index) {
        // The model declared that it serves these reads from any thread.
        m_row->addRunnerResult({ m_generation, m_model->itemData(m_model->index(m_index, 0)), m_index });
        emit finished();
    }
    m_row->removeRunner(this);
}
