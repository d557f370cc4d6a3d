#pragma once
// The engine's idle tick for a state map: every 35 ms, on the thread that
// owns the ticker (the main thread), it records that thread as the map's idle
// thread and delivers the notifications deferred to it.

#include "state/statemap.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QTimer>

class StateIdleTicker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 35;

    explicit StateIdleTicker(StateMap* map, QObject* parent = nullptr);

    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }

public slots:
    // One tick: capture the idle thread, then send the queued state changes.
    void tick();

private:
    ulvo::refptr<StateMap> m_map;
    QTimer m_timer;
};
