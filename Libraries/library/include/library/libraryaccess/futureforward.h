#pragma once
// Hands the single result of a background task to a callback of a receiver,
// in the thread that started the task, then deletes itself.
//
// The callback is a member function of the receiver that takes the result as
// its only parameter, or none (ResultCallback). The receiver must live in the
// forwarder's thread, and that thread must run an event loop. A gone receiver
// is skipped silently; a callback that cannot be called (no function, or a
// receiver of another thread) is logged as "FutureForward Unable to invoke
// method". A task that ends without a result (dropped before it ran) calls
// nothing; the forwarder goes in every case.

#include <QEvent>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <type_traits>
#include <utility>

namespace ulvoUtils
{
namespace future
{

namespace detail
{
void forwarderCreated();
void forwarderDestroyed();
void warnUnableToInvoke(const char* receiverClass);
} // namespace detail

// Forwarders not yet deleted, in the whole process (for tests and diagnostics).
int liveForwarderCount();

// Where the result of a task goes: a function called with the receiver as its
// context. Empty (no receiver) when the result is dropped.
template <typename T> class ResultCallback
{
public:
    using Function = std::function<void(const T&)>;

    ResultCallback() = default;

    // `function` runs in the receiver's thread while the receiver lives.
    ResultCallback(QObject* receiver, Function function)
        : m_receiver(receiver)
        , m_function(std::move(function))
    {
    }

    // A member function of the receiver, taking the result or nothing:
    // { this, &Controller::onSaved }.
    template <typename Receiver, typename Owner, typename... Args>
    ResultCallback(Receiver* receiver, void (Owner::*method)(Args...))
        : ResultCallback(receiver, bind(receiver, method))
    {
        static_assert(std::is_base_of_v<QObject, Receiver>, "the receiver is a QObject");
        static_assert(std::is_base_of_v<Owner, Receiver>, "the method is the receiver's");
        static_assert(sizeof...(Args) <= 1, "the method takes the result or nothing");
    }

    QObject* receiver() const { return m_receiver; }
    const Function& function() const { return m_function; }

private:
    template <typename Receiver, typename Owner, typename... Args>
    static Function bind(Receiver* receiver, void (Owner::*method)(Args...))
    {
        if (!method)
            return {};
        if constexpr (sizeof...(Args) == 0)
            return [receiver, method](const T&) { (receiver->*method)(); };
        else
            return [receiver, method](const T& result) { (receiver->*method)(result); };
    }

    QObject* m_receiver = nullptr;
    Function m_function;
};

template <typename T> class FutureForward : public QFutureWatcher<T>
{
public:
    // `callback` must have a receiver.
    explicit FutureForward(ResultCallback<T> callback)
        : m_receiver(callback.receiver())
        , m_receiverClass(callback.receiver()->metaObject()->className())
        , m_function(callback.function())
    {
        detail::forwarderCreated();
    }
    ~FutureForward() override { detail::forwarderDestroyed(); }
    FutureForward(const FutureForward&) = delete;
    FutureForward& operator=(const FutureForward&) = delete;

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::FutureCallOut && !m_handled) {
            const QFuture<T> future = this->future();
            // The end is read before the result: a task reports its result
            // before it ends, so an end seen here has its result (if any)
            // in place, while a result and end that come between two reads
            // in the other order would pass for an end without a result.
            const bool finished = future.isFinished();
            if (future.isResultReadyAt(0)) {
                m_handled = true;
                deliver(future.resultAt(0));
                this->deleteLater();
            } else if (finished) {
                m_handled = true;
                this->deleteLater();
            }
        }
        return QFutureWatcher<T>::event(event);
    }

private:
    void deliver(const T& result)
    {
        if (!m_function) {
            detail::warnUnableToInvoke(m_receiverClass);
            return;
        }
        const QObject* receiver = m_receiver.data();
        if (!receiver)
            return;
        // Called directly: a receiver of another thread is a caller's mistake,
        // reported rather than queued.
        if (receiver->thread() != QThread::currentThread()) {
            detail::warnUnableToInvoke(m_receiverClass);
            return;
        }
        m_function(result);
    }

    QPointer<QObject> m_receiver;
    // The meta-object's own text, valid for the whole run.
    const char* const m_receiverClass;
    const typename ResultCallback<T>::Function m_function;
    bool m_handled = false;
};

} // namespace future
} // namespace ulvoUtils
