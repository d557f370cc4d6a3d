#pragma once
// The wrapper's write mode for the length of one top operation of the index
// layer; read mode again at its end.

#include "legacy/qbecontrol.h"

class QbeWriteMode
{
public:
    explicit QbeWriteMode(QbeControl* control)
        : m_control(control)
    {
        m_control->setWriteLock();
    }
    ~QbeWriteMode() { m_control->setReadLock(); }
    QbeWriteMode(const QbeWriteMode&) = delete;
    QbeWriteMode& operator=(const QbeWriteMode&) = delete;

private:
    QbeControl* m_control;
};
