// The hand-offs through Qt that the thread sanitizer cannot see, made visible
// to it in thread-sanitizer builds of every test program, of the program and
// of the tools the tests run (linked with the suppressions).
//
// Qt is not built with the sanitizer and locks with its own futex-based
// mutexes, so an event posted to another thread, a queued signal, a pool
// task or a waited-for thread orders nothing in the sanitizer's eyes. The Qt
// functions this project calls to hand work on are defined here in their
// place: each marks the hand-off (__tsan_release) and calls Qt's own
// (looked up behind this definition); the receiving side is marked
// (__tsan_acquire) where the work arrives: in a wrapper of the slot object
// that runs it, in the callback Qt calls before it delivers any event, after
// a wait. Qt's calls inside its own libraries bind there and are not seen;
// what is left of those is suppressed by name (sanitizer_suppressions.cpp).
//
// Hand-offs through the project's own code marked with ulvo::handOff /
// ulvo::takeOver (ulvo/threadhandoff.h) complete this: a task of a thread
// pool, a job of the job queue.
#if defined(__SANITIZE_THREAD__)

#include <QtCore/private/qobject_p.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFutureInterfaceBase>
#include <QFutureWatcherBase>
#include <QMetaType>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <QWaitCondition>

// After the public headers it relies on.
#include <QtCore/private/qfutureinterface_p.h>

#include "testsupport/unorderedlookup.h"

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The sanitizer runtime's allocation hooks (GCC's headers do not declare them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, std::size_t), void (*freeHook)(const volatile void*));

namespace
{

// Qt's own definition of a function defined here, by its mangled name.
void* qtsOwn(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "sanitizer hand-offs: %s not found\n", name);
        std::abort();
    }
    return found;
}

using testsupport::UnorderedLookup;

void release(const void* key)
{
    __tsan_release(const_cast<void*>(key));
}

void acquire(const void* key)
{
    __tsan_acquire(const_cast<void*>(key));
}

// A future's results and end are handed off through its shared state (the
// interface is copied between its task, its futures and its watchers; the
// state they point to is one): a wait for one future takes over what its own
// task did, not what another's did. A watcher keeps the state of the future
// it watches in this property, for its call-outs.
constexpr const char* kWatchedFuture = "_ulvoSanitizerWatchedFuture";

// The queued events of a signal's emission are made by Qt inside the
// emission (QMetaObject::activate, below): a meta-call event allocated on a
// thread while it emits hands off what that thread did before it (its
// delivery takes over the event, beforeDelivery). So a delivery takes over
// the emission that posted it, not later emissions of its sender (nor
// emissions of signals nothing hears).
thread_local int t_emitting = 0;

void beforeAllocation(const volatile void* block, std::size_t size)
{
    if (t_emitting > 0 && size == sizeof(QMetaCallEvent))
        __tsan_release(const_cast<void*>(block));
}

void afterFree(const volatile void*) { }

// A slot object run elsewhere (a functor queued to another thread, a single
// shot timer's, a connection's functor or member function): its call takes
// over what the caller did before it queued the call (or connected it), a
// blocking caller takes over what the call did, and its destruction, on
// whichever thread Qt lets go of it (after a disconnection, once no signal
// runs it), takes over its making and every call.
class HandedOffSlot final : public QtPrivate::QSlotObjectBase
{
public:
    HandedOffSlot(QtPrivate::QSlotObjectBase* slot, const void* done)
        : QSlotObjectBase(&impl)
        , m_slot(slot)
        , m_done(done)
    {
        release(this);
    }

private:
    ~HandedOffSlot() = default;

    static void impl(int which, QSlotObjectBase* base, QObject* receiver, void** arguments, bool* result)
    {
        auto* self = static_cast<HandedOffSlot*>(base);
        switch (which) {
        case Destroy:
            // Qt counts its references with atomics of its own: the last
            // one may go on either thread, called or dropped unrun.
            acquire(self);
            acquire(&self->m_called);
            self->m_slot->destroyIfLastRef();
            delete self;
            break;
        case Call: {
            acquire(self);
            const void* const done = self->m_done;
            self->m_slot->call(receiver, arguments);
            release(&self->m_called);
            if (done != nullptr)
                release(done);
            break;
        }
        case Compare:
            *result = self->m_slot->compare(arguments);
            break;
        default:
            break;
        }
    }

    QSlotObjectBase* const m_slot;
    const void* const m_done;
    const char m_called = 0;
};

// The copies Qt makes of a queued signal's arguments are made, after the
// emission was handed off, by the constructors the project's types were
// registered with: each is wrapped so that its copy hands off itself. Slots
// of the wrappers, one a registered constructor (far more than the project
// registers; a type past them stays unwrapped).
constexpr std::size_t kConstructorSlots = 512;
using Constructor = void* (*)(void*, const void*);
std::array<std::atomic<Constructor>, kConstructorSlots> g_constructors {};

template <std::size_t Slot> void* handedOffConstruct(void* where, const void* copy)
{
    // Relaxed: the address is all it reads, and an acquiring load would order
    // every copy after the type's registration.
    void* made = g_constructors[Slot].load(std::memory_order_relaxed)(where, copy);
    release(made);
    return made;
}

template <std::size_t... Slots>
constexpr std::array<Constructor, sizeof...(Slots)> wrappers(std::index_sequence<Slots...>)
{
    return { &handedOffConstruct<Slots>... };
}

constexpr std::array<Constructor, kConstructorSlots> kWrappers
    = wrappers(std::make_index_sequence<kConstructorSlots>());

// The wrapper of the constructor (the same one each time it is registered).
// Nothing here is destroyed at exit: a thread Qt does not join may still
// register a type then.
Constructor handedOff(Constructor constructor)
{
    static std::mutex mutex;
    static std::size_t used = 0;
    if (constructor == nullptr)
        return constructor;
    const std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t slot = 0; slot < used; ++slot)
        if (g_constructors[slot].load(std::memory_order_relaxed) == constructor)
            return kWrappers[slot];
    if (used == kConstructorSlots)
        return constructor;
    g_constructors[used].store(constructor, std::memory_order_relaxed);
    return kWrappers[used++];
}

// Takes over the argument copies of a queued call (its first slot is for a
// result).
void acquireArguments(const QMetaCallEvent& call)
{
    const void* const* arguments = call.args();
    if (arguments == nullptr)
        return;
    const auto count = static_cast<std::size_t>(
                           reinterpret_cast<const char*>(call.types()) - reinterpret_cast<const char*>(arguments))
        / sizeof(void*);
    for (std::size_t i = 1; i < count; ++i)
        if (arguments[i] != nullptr)
            acquire(arguments[i]);
}

// Called by Qt before it delivers an event, on the receiving thread.
bool beforeDelivery(void** data)
{
    const auto* receiver = static_cast<QObject*>(data[0]);
    const auto* event = static_cast<QEvent*>(data[1]);
    // A posted event carries what its poster did before posting it.
    acquire(event);
    switch (event->type()) {
    case QEvent::MetaCall:
        // A queued signal or a queued call by name, with the copies of its
        // arguments.
        acquire(receiver);
        if (const auto* call = dynamic_cast<const QMetaCallEvent*>(event))
            acquireArguments(*call);
        break;
    case QEvent::DeferredDelete:
        acquire(receiver);
        break;
    case QEvent::FutureCallOut: {
        // The watcher is the receiver, on its own thread.
        const QVariant watched = receiver->property(kWatchedFuture);
        if (watched.isValid())
            acquire(reinterpret_cast<const void*>(watched.value<quintptr>()));
        break;
    }
    default:
        break;
    }
    return false;
}

[[maybe_unused]] const bool g_registered = QInternal::registerCallback(QInternal::EventNotifyCallback, &beforeDelivery);
[[maybe_unused]] const bool g_allocationsWatched
    = __sanitizer_install_malloc_and_free_hooks(&beforeAllocation, &afterFree) != 0;

// The C library reads the time zone on a thread's first local-time
// conversion and again on each tzset() (Qt calls it before its own), under a
// lock of its own the sanitizer does not see: read once here, before any
// thread runs, so that no thread's first conversion meets another's re-read.
[[maybe_unused]] const bool g_timeZoneRead = (tzset(), true);

// Marks the calling thread as emitting for the scope (nested emissions too).
class Emitting final
{
public:
    Emitting() { ++t_emitting; }
    ~Emitting() { --t_emitting; }
    Emitting(const Emitting&) = delete;
    Emitting& operator=(const Emitting&) = delete;
};

// A wait on `condition` that lets go of the mutex and takes it again; a wake
// hands off to it.
template <typename Wait> bool waitLettingGo(const QWaitCondition* condition, QMutex* mutex, Wait wait)
{
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
    const bool woken = wait();
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
    if (woken)
        acquire(condition);
    return woken;
}

} // namespace

// --- Events and queued calls ------------------------------------------------

bool QMetaObject::invokeMethodImpl(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    static const UnorderedLookup<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)> own(
        &qtsOwn, "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    const char done = 0;
    auto* handed = new HandedOffSlot(slot, type == Qt::BlockingQueuedConnection ? &done : nullptr);
    const bool invoked = own(object, handed, type, ret);
    acquire(&done);
    return invoked;
}

bool QMetaObject::invokeMethod(QObject* object, const char* member, Qt::ConnectionType type, QGenericReturnArgument ret,
    QGenericArgument val0, QGenericArgument val1, QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
    QGenericArgument val5, QGenericArgument val6, QGenericArgument val7, QGenericArgument val8, QGenericArgument val9)
{
    static const UnorderedLookup<bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument,
        QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
        QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument)>
        own(&qtsOwn,
            "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgument"
            "S7_"
            "S7_S7_S7_S7_S7_S7_S7_S7_");
    release(object);
    return own(object, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}

QMetaObject::Connection QObject::connectImpl(const QObject* sender, void** signal, const QObject* receiver,
    void** slotPtr, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, const int* types,
    const QMetaObject* senderMetaObject)
{
    static const UnorderedLookup<QMetaObject::Connection (*)(const QObject*, void**, const QObject*, void**,
        QtPrivate::QSlotObjectBase*, Qt::ConnectionType, const int*, const QMetaObject*)>
        own(&qtsOwn,
            "_ZN7QObject11connectImplEPKS_PPvS1_S3_"
            "PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    // Qt keeps the slot object in its connection lists, read by the
    // emitting threads and cut from any thread, under its own locks.
    return own(sender, signal, receiver, slotPtr, slot ? new HandedOffSlot(slot, nullptr) : slot, type, types,
        senderMetaObject);
}

void QObject::moveToThread(QThread* targetThread)
{
    static const UnorderedLookup<void (*)(QObject*, QThread*)> own(&qtsOwn, "_ZN7QObject12moveToThreadEP7QThread");
    // What the old thread did with the object goes along: its deletion on
    // the new thread takes it over (DeferredDelete, above).
    release(this);
    own(this, targetThread);
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    static const UnorderedLookup<void (*)(QObject*, QEvent*, int)> own(
        &qtsOwn, "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    release(event);
    own(receiver, event, priority);
}

void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int localSignalIndex, void** argv)
{
    static const UnorderedLookup<void (*)(QObject*, const QMetaObject*, int, void**)> own(
        &qtsOwn, "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    const Emitting emitting;
    own(sender, meta, localSignalIndex, argv);
}

void QMetaObject::activate(QObject* sender, int signalOffset, int localSignalIndex, void** argv)
{
    static const UnorderedLookup<void (*)(QObject*, int, int, void**)> own(
        &qtsOwn, "_ZN11QMetaObject8activateEP7QObjectiiPPv");
    const Emitting emitting;
    own(sender, signalOffset, localSignalIndex, argv);
}

int QMetaType::registerNormalizedType(const ::QByteArray& normalizedTypeName, Destructor destructor,
    Constructor constructor, int size, QMetaType::TypeFlags flags, const QMetaObject* metaObject)
{
    static const UnorderedLookup<int (*)(
        const ::QByteArray&, Destructor, Constructor, int, QMetaType::TypeFlags, const QMetaObject*)>
        own(&qtsOwn,
            "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_"
            "8TypeFlagEEPK11QMetaObject");
    return own(normalizedTypeName, destructor, handedOff(constructor), size, flags, metaObject);
}

void QTimer::singleShotImpl(
    int msec, Qt::TimerType timerType, const QObject* receiver, QtPrivate::QSlotObjectBase* slotObj)
{
    static const UnorderedLookup<void (*)(int, Qt::TimerType, const QObject*, QtPrivate::QSlotObjectBase*)> own(
        &qtsOwn, "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    own(msec, timerType, receiver, new HandedOffSlot(slotObj, nullptr));
}

void QObject::deleteLater()
{
    static const UnorderedLookup<void (*)(QObject*)> own(&qtsOwn, "_ZN7QObject11deleteLaterEv");
    release(this);
    own(this);
}

// --- Threads ----------------------------------------------------------------

void QThread::start(Priority priority)
{
    static const UnorderedLookup<void (*)(QThread*, Priority)> own(&qtsOwn, "_ZN7QThread5startENS_8PriorityE");
    // Once per thread object: its end hands off to whoever waits for it or
    // hears its "finished".
    static const char* const kTold = "_ulvoSanitizerToldEnd";
    if (!property(kTold).isValid()) {
        setProperty(kTold, true);
        connect(
            this, &QThread::finished, this, [this] { release(this); }, Qt::DirectConnection);
    }
    own(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const UnorderedLookup<bool (*)(QThread*, QDeadlineTimer)> own(&qtsOwn, "_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = own(this, deadline);
    if (ended)
        acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const UnorderedLookup<bool (*)(QThread*, unsigned long)> own(&qtsOwn, "_ZN7QThread4waitEm");
    const bool ended = own(this, time);
    if (ended)
        acquire(this);
    return ended;
}

bool QThread::isFinished() const
{
    static const UnorderedLookup<bool (*)(const QThread*)> own(&qtsOwn, "_ZNK7QThread10isFinishedEv");
    const bool finished = own(this);
    if (finished)
        acquire(this);
    return finished;
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    static const UnorderedLookup<void (*)(QThreadPool*, std::function<void()>, int)> own(
        &qtsOwn, "_ZN11QThreadPool5startESt8functionIFvvEEi");
    // The function, kept where the pool's copy of it lives: its call takes
    // over from the start.
    struct HandedOffFunction {
        std::function<void()> run;
        const QThreadPool* pool;
        void operator()()
        {
            acquire(this);
            run();
            // A wait for the pool's end takes over what the function did.
            release(pool);
        }
    };
    std::function<void()> handed = HandedOffFunction { std::move(functionToRun), this };
    release(handed.target<HandedOffFunction>());
    own(this, std::move(handed), priority);
}

bool QThreadPool::waitForDone(int msecs)
{
    static const UnorderedLookup<bool (*)(QThreadPool*, int)> own(&qtsOwn, "_ZN11QThreadPool11waitForDoneEi");
    const bool done = own(this, msecs);
    // The functions run on it, and the tasks that ran futures there.
    if (done)
        acquire(this);
    return done;
}

// --- Futures ----------------------------------------------------------------

void QFutureInterfaceBase::reportStarted()
{
    static const UnorderedLookup<void (*)(QFutureInterfaceBase*)> own(
        &qtsOwn, "_ZN20QFutureInterfaceBase13reportStartedEv");
    // A task started on a pool checks whether it was cancelled first.
    release(this);
    own(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    static const UnorderedLookup<bool (*)(const QFutureInterfaceBase*)> own(
        &qtsOwn, "_ZNK20QFutureInterfaceBase10isCanceledEv");
    acquire(this);
    return own(this);
}

void QFutureInterfaceBase::reportResultsReady(int beginIndex, int endIndex)
{
    static const UnorderedLookup<void (*)(QFutureInterfaceBase*, int, int)> own(
        &qtsOwn, "_ZN20QFutureInterfaceBase18reportResultsReadyEii");
    release(d);
    own(this, beginIndex, endIndex);
}

void QFutureInterfaceBase::reportFinished()
{
    static const UnorderedLookup<void (*)(QFutureInterfaceBase*)> own(
        &qtsOwn, "_ZN20QFutureInterfaceBase14reportFinishedEv");
    // A wait for the pool the task ran on takes it over too.
    const QThreadPool* const pool = d->m_pool;
    release(d);
    if (pool != nullptr)
        release(pool);
    own(this);
}

void QFutureInterfaceBase::reportCanceled()
{
    static const UnorderedLookup<void (*)(QFutureInterfaceBase*)> own(
        &qtsOwn, "_ZN20QFutureInterfaceBase14reportCanceledEv");
    release(d);
    own(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    static const UnorderedLookup<void (*)(QFutureInterfaceBase*)> own(
        &qtsOwn, "_ZN20QFutureInterfaceBase15waitForFinishedEv");
    own(this);
    acquire(d);
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    static const UnorderedLookup<void (*)(QFutureInterfaceBase*, int)> own(
        &qtsOwn, "_ZN20QFutureInterfaceBase13waitForResultEi");
    own(this, resultIndex);
    acquire(d);
}

bool QFutureInterfaceBase::derefT() const
{
    static const UnorderedLookup<bool (*)(const QFutureInterfaceBase*)> own(
        &qtsOwn, "_ZNK20QFutureInterfaceBase6derefTEv");
    // The last holder of a future's shared state (its results, its lock)
    // frees it after every other holder let go, counted by Qt: it takes
    // over what each of them did with the state.
    release(d);
    const bool held = own(this);
    if (!held)
        acquire(d);
    return held;
}

bool QFutureInterfaceBase::isFinished() const
{
    static const UnorderedLookup<bool (*)(const QFutureInterfaceBase*)> own(
        &qtsOwn, "_ZNK20QFutureInterfaceBase10isFinishedEv");
    const bool finished = own(this);
    if (finished)
        acquire(d);
    return finished;
}

void QFutureWatcherBase::connectOutputInterface()
{
    static const UnorderedLookup<void (*)(QFutureWatcherBase*)> own(
        &qtsOwn, "_ZN18QFutureWatcherBase22connectOutputInterfaceEv");
    // On the watcher's thread, where its call-outs arrive.
    setProperty(kWatchedFuture, QVariant::fromValue(reinterpret_cast<quintptr>(futureInterface().d)));
    own(this);
}

// --- Locks taken outside Qt Core (the project, ThreadWeaver) -------------

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const UnorderedLookup<void (*)(QMutex*)> own(&qtsOwn, "_ZN6QMutex4lockEv");
    const unsigned flags = isRecursive() ? __tsan_mutex_write_reentrant : 0;
    __tsan_mutex_pre_lock(this, flags);
    own(this);
    __tsan_mutex_post_lock(this, flags, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const UnorderedLookup<bool (*)(QMutex*, int)> own(&qtsOwn, "_ZN6QMutex7tryLockEi");
    const unsigned flags = (isRecursive() ? __tsan_mutex_write_reentrant : 0) | __tsan_mutex_try_lock;
    __tsan_mutex_pre_lock(this, flags);
    const bool locked = own(this, timeout);
    __tsan_mutex_post_lock(this, locked ? flags : flags | __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const UnorderedLookup<void (*)(QMutex*)> own(&qtsOwn, "_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    own(this);
    __tsan_mutex_post_unlock(this, 0);
}

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static const UnorderedLookup<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)> own(
        &qtsOwn, "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    return waitLettingGo(this, lockedMutex, [&] { return own(this, lockedMutex, deadline); });
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static const UnorderedLookup<bool (*)(QWaitCondition*, QMutex*, unsigned long)> own(
        &qtsOwn, "_ZN14QWaitCondition4waitEP6QMutexm");
    return waitLettingGo(this, lockedMutex, [&] { return own(this, lockedMutex, time); });
}

void QWaitCondition::wakeOne()
{
    static const UnorderedLookup<void (*)(QWaitCondition*)> own(&qtsOwn, "_ZN14QWaitCondition7wakeOneEv");
    release(this);
    own(this);
}

void QWaitCondition::wakeAll()
{
    static const UnorderedLookup<void (*)(QWaitCondition*)> own(&qtsOwn, "_ZN14QWaitCondition7wakeAllEv");
    release(this);
    own(this);
}

void QSemaphore::release(int n)
{
    static const UnorderedLookup<void (*)(QSemaphore*, int)> own(&qtsOwn, "_ZN10QSemaphore7releaseEi");
    ::release(this);
    own(this, n);
}

void QSemaphore::acquire(int n)
{
    static const UnorderedLookup<void (*)(QSemaphore*, int)> own(&qtsOwn, "_ZN10QSemaphore7acquireEi");
    own(this, n);
    ::acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const UnorderedLookup<bool (*)(QSemaphore*, int)> own(&qtsOwn, "_ZN10QSemaphore10tryAcquireEi");
    const bool taken = own(this, n);
    if (taken)
        ::acquire(this);
    return taken;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const UnorderedLookup<bool (*)(QSemaphore*, int, int)> own(&qtsOwn, "_ZN10QSemaphore10tryAcquireEii");
    const bool taken = own(this, n, timeout);
    if (taken)
        ::acquire(this);
    return taken;
}

#endif
