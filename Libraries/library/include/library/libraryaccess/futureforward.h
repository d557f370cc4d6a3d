#pragma once
// Hands the single result of a background task to a slot of a receiver, in
// the thread that started the task, then deletes itself.
//
// The slot is named by its normalised signature ("onDone(LibrarianTrackPointer)")
// and takes the result as its only parameter, or none. The receiver must live
// in the forwarder's thread, and that thread must run an event loop. A gone
// receiver is skipped silently; a slot that cannot be called is logged as
// "FutureForward Unable to invoke method". A task that ends without a result
// (dropped before it ran) calls nothing; the forwarder goes in every case.

#include <QEvent>
#include <QFuture>
#include <QFutureWatcher>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace ulvoUtils
{
namespace future
{

namespace detail
{
void forwarderCreated();
void forwarderDestroyed();
void warnUnableToInvoke(const QMetaMethod& method);
} // namespace detail

// Forwarders not yet deleted, in the whole process (for tests and diagnostics).
int liveForwarderCount();

template <typename T> class FutureForward : public QFutureWatcher<T>
{
public:
    // Looks the slot up once; `receiver` must not be null.
    FutureForward(QObject* receiver, const char* slot)
        : m_receiver(receiver)
    {
        const int index = receiver->metaObject()->indexOfMethod(slot);
        if (index >= 0)
            m_method = receiver->metaObject()->method(index);
        detail::forwarderCreated();
    }
    ~FutureForward() override { detail::forwarderDestroyed(); }
    FutureForward(const FutureForward&) = delete;
    FutureForward& operator=(const FutureForward&) = delete;

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::FutureCallOut && !m_handled) {
            const QFuture<T> future = this->future();
            if (future.isResultReadyAt(0)) {
                m_handled = true;
                deliver(future.resultAt(0));
                this->deleteLater();
            } else if (future.isFinished()) {
                m_handled = true;
                this->deleteLater();
            }
        }
        return QFutureWatcher<T>::event(event);
    }

private:
    void deliver(const T& result)
    {
        if (!m_method.isValid()) {
            detail::warnUnableToInvoke(m_method);
            return;
        }
        QObject* receiver = m_receiver.data();
        if (!receiver)
            return;
        // Called directly: a receiver of another thread is a caller's mistake,
        // reported rather than queued.
        const bool invoked = receiver->thread() == QThread::currentThread()
            && m_method.invoke(receiver, Qt::DirectConnection, QGenericArgument("T", &result));
        if (!invoked)
            detail::warnUnableToInvoke(m_method);
    }

    QPointer<QObject> m_receiver;
    QMetaMethod m_method;
    bool m_handled = false;
};

} // namespace future
} // namespace ulvoUtils
