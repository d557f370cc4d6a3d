#include "app/QuitSignalNotifier.h"

#include "ulvo/logging.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// The write end for the handler; -1 while no notifier is installed.
std::atomic<int> s_writeEnd { -1 };

} // namespace

QuitSignalNotifier::QuitSignalNotifier(QObject* parent)
    : QObject(parent)
{
    if (s_writeEnd.load() >= 0) {
        qCWarning(log_vantor) << "Quit signals are already handled";
        return;
    }
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(log_vantor) << "No pipe for quit signals:" << strerror(errno);
        return;
    }
    s_writeEnd = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    m_notifier->setEnabled(false);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignalNotifier::onReadable);

    struct sigaction action = {};
    action.sa_handler = &QuitSignalNotifier::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_active = ::sigaction(SIGINT, &action, &m_previousInterrupt) == 0
        && ::sigaction(SIGTERM, &action, &m_previousTerminate) == 0;
    if (!m_active)
        qCWarning(log_vantor) << "Quit signals cannot be handled:" << strerror(errno);
}

QuitSignalNotifier::~QuitSignalNotifier()
{
    if (m_pipe[1] < 0)
        return;
    ::sigaction(SIGINT, &m_previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &m_previousTerminate, nullptr);
    s_writeEnd = -1;
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void QuitSignalNotifier::deliver()
{
    if (m_notifier && !m_stopped)
        m_notifier->setEnabled(true);
}

void QuitSignalNotifier::stopDelivering()
{
    m_stopped = true;
    // What waits unread is late as well: it is counted with the rest.
    m_notifier.reset();
}

int QuitSignalNotifier::takeLateSignals()
{
    if (!m_stopped || m_pipe[0] < 0)
        return 0;
    unsigned char bytes[16];
    ssize_t length = 0;
    int late = 0;
    while ((length = ::read(m_pipe[0], bytes, sizeof(bytes))) > 0)
        late += static_cast<int>(length);
    return late;
}

void QuitSignalNotifier::handleSignal(int signalNumber)
{
    // Async-signal-safe: one write, errno kept.
    const int savedErrno = errno;
    const int writeEnd = s_writeEnd.load();
    if (writeEnd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

void QuitSignalNotifier::onReadable()
{
    unsigned char bytes[16];
    ssize_t length = 0;
    while ((length = ::read(m_pipe[0], bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < length; ++i) {
            qCInfo(log_vantor) << "Quit requested by signal" << bytes[i];
            emit quitRequested(bytes[i]);
            QCloseEvent quitRequest;
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quitRequest);
        }
    }
}
