#include "library/libraryaccess/futureforward.h"

#include <QDebug>

#include <atomic>

namespace ulvoUtils
{
namespace future
{

namespace
{
std::atomic<int> g_liveForwarders { 0 };
} // namespace

int liveForwarderCount()
{
    return g_liveForwarders.load(std::memory_order_acquire);
}

namespace detail
{

void forwarderCreated()
{
    g_liveForwarders.fetch_add(1, std::memory_order_acq_rel);
}

void forwarderDestroyed()
{
    g_liveForwarders.fetch_sub(1, std::memory_order_acq_rel);
}

void warnUnableToInvoke(const char* receiverClass)
{
    qWarning() << "FutureForward Unable to invoke method" << receiverClass;
}

} // namespace detail
} // namespace future
} // namespace ulvoUtils
