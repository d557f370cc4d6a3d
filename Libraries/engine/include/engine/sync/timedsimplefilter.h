#pragma once
// A property filter that holds changes back for a short time: while it is
// closed every change of the filtered property is refused (and the unchanged
// state announced again); when its single-shot timer runs out it takes over
// the pending pass flag and says so with reset(). The pitch fader uses it to
// keep its neutral indicator lit for a moment after the fader crossed the
// centre. Lives on the thread that made it; its timer runs in that thread's
// event loop. checkStateOperation may be called from any thread.

#include "state/bindings/qmlpropertyfilter.h"

#include "ulvo/ownthreaddeleter.h"

#include <QObject>
#include <QTimer>

#include <atomic>

class TimedSimpleFilter : public QObject, public SimpleFilter
{
    Q_OBJECT
public:
    TimedSimpleFilter();
    ~TimedSimpleFilter() override;

    // Refuses changes now and lets them pass again (the pending flag) after
    // `milliseconds`; a hold that is still running starts over. Own thread.
    void holdFor(int milliseconds);
    bool passes() const { return isOpen(); }
    bool isHolding() const;

signals:
    void reset();

public slots:
    // Takes over the pending pass flag, then emits reset().
    void delayedReset();

private:
    std::atomic<bool> m_pendingPass { true };
    ulvo::OwnThreadPtr<QTimer> m_timer;
};
