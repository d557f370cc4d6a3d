#pragma once
// SIGINT and SIGTERM as quit requests. The handler only writes one byte to a
// pipe; the main thread reads it and delivers a close event to the
// application object, exactly as a closed main window does. Signals that
// arrive before deliver() wait for it; those after stopDelivering() (the
// program is shutting down and saving) end nothing. One object at a time;
// the previous handlers come back when it goes.

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

class QuitSignalNotifier : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignalNotifier(QObject* parent = nullptr);
    ~QuitSignalNotifier() override;
    QuitSignalNotifier(const QuitSignalNotifier&) = delete;
    QuitSignalNotifier& operator=(const QuitSignalNotifier&) = delete;

    // From now on (in the event loop) the signals become close events.
    void deliver();
    // The event loop has ended: signals are taken, and counted when this
    // object goes, but no longer delivered. The application may go now.
    void stopDelivering();
    // How many signals came since stopDelivering() (and were not read yet).
    int takeLateSignals();

    // False when the pipe or a handler could not be set up (the signals then
    // keep their previous handling).
    bool isActive() const { return m_active; }

signals:
    // Before the close event is delivered.
    void quitRequested(int signalNumber);

private:
    void onReadable();
    static void handleSignal(int signalNumber);

    bool m_active = false;
    bool m_stopped = false;
    int m_pipe[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previousInterrupt = {};
    struct sigaction m_previousTerminate = {};
};
