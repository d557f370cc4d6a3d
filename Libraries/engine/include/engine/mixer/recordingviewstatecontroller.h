#pragma once
// The recording view's controller over the mixer's recorder; shared by
// reference count.

#include "ulvo/refcounted.h"

#include <QObject>

class RecorderControl;

class RecordingViewStateController : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    explicit RecordingViewStateController(RecorderControl* recorder)
        : m_recorder(recorder)
    {
    }

    RecorderControl* recorder() const { return m_recorder; }

private:
    RecorderControl* m_recorder;
};
