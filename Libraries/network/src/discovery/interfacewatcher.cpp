#include "network/discovery/interfacewatcher.h"

#include "network/networklogging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ulvoDiscoverer
{

namespace
{
// Messages drained per notification; the rest wait for the next turn of the
// event loop, so a storm of changes cannot hold the thread.
constexpr int kMaxMessagesPerTurn = 64;
} // namespace

InterfaceWatcher::InterfaceWatcher(QObject* parent)
    : QObject(parent)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        qCWarning(log_ulvo_discoverer) << "Cannot watch network interfaces:" << std::strerror(errno);
        return;
    }
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        qCWarning(log_ulvo_discoverer) << "Cannot watch network interfaces:" << std::strerror(errno);
        ::close(fd);
        return;
    }
    m_socket = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterfaceWatcher::onActivated);
}

InterfaceWatcher::~InterfaceWatcher()
{
    delete m_notifier;
    if (m_socket >= 0)
        ::close(m_socket);
}

void InterfaceWatcher::onActivated()
{
    // The contents do not matter: any message means the set of addresses
    // may have changed. An overflow (ENOBUFS) means the same.
    char buffer[8192];
    bool any = false;
    for (int i = 0; i < kMaxMessagesPerTurn; ++i) {
        const ssize_t got = ::recv(m_socket, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != ENOBUFS)
            break;
        any = true;
    }
    if (any)
        emit changed();
}

} // namespace ulvoDiscoverer
