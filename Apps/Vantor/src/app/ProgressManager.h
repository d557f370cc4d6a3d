#pragma once
// Where start-up reports how far it got: a value from 0 to 1 with a message.
// ProgressManager keeps both without showing a window and logs each step in
// "ulvo.vantor" (info), so a start-up without a splash screen can be followed
// in the log.

#include <QObject>
#include <QString>

class IProgressInterface
{
public:
    virtual ~IProgressInterface() = default;
    virtual void setProgress(float value, QString text) = 0;
};

class ProgressManager : public QObject, public IProgressInterface
{
    Q_OBJECT
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
public:
    explicit ProgressManager(QObject* parent = nullptr);

    void setProgress(float value, QString text) override;

    float progress() const { return m_progress; }
    QString statusMessage() const { return m_statusMessage; }

signals:
    void progressChanged(float progress);
    void statusMessageChanged(const QString& statusMessage);

private:
    float m_progress = 0.0f;
    QString m_statusMessage;
};
