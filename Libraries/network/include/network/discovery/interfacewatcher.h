#pragma once
// Tells when the machine's network interfaces or their addresses change
// (a cable plugged in, an address assigned or dropped), from the kernel's
// routing notifications. Lives in the thread that creates it.

#include <QObject>

class QSocketNotifier;

namespace ulvoDiscoverer
{

class InterfaceWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterfaceWatcher(QObject* parent = nullptr);
    ~InterfaceWatcher() override;

    // False when the notifications could not be subscribed (logged once);
    // the watcher then stays silent.
    bool isWatching() const noexcept { return m_socket >= 0; }

signals:
    // One signal per burst of notifications.
    void changed();

private slots:
    void onActivated();

private:
    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace ulvoDiscoverer
