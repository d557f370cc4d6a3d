#pragma once
// Where start-up reports how far it got: a status text and a value from 0 to
// 1. ProgressManager keeps both without showing a window; a report with a
// text logs "Progress: <value × 100> % : <text>" in "ulvo.vantor" (info) and
// processes pending events once, so that a splash screen repaints while
// start-up blocks the event loop (callers must be ready for that re-entry).

#include <QString>

class IProgressInterface
{
public:
    virtual ~IProgressInterface() = default;
    virtual void setStatusMsg(QString text) = 0;
    virtual void setProgress(float value) = 0;
    virtual void setProgress(float value, QString text) = 0;
    virtual QString getStatusMsg() const = 0;
    virtual float getProgress() const = 0;
};

class ProgressManager : public IProgressInterface
{
public:
    ProgressManager() = default;

    // Stores a new text and calls statusMsgChanged; the same text again does nothing.
    void setStatusMsg(QString text) override;
    // Stores the value clamped to 0..1 and calls progressChanged; the same
    // value again does nothing.
    void setProgress(float value) override;
    void setProgress(float value, QString text) override;
    QString getStatusMsg() const override { return m_statusMsg; }
    float getProgress() const override { return m_progress; }

    // Notification hooks; nothing here.
    virtual void statusMsgChanged() { }
    virtual void progressChanged() { }

private:
    QString m_statusMsg;
    float m_progress = 0.0f;
};
