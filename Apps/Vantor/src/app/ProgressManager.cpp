#include "app/ProgressManager.h"

#include "ulvo/logging.h"

ProgressManager::ProgressManager(QObject* parent)
    : QObject(parent)
{
}

void ProgressManager::setProgress(float value, QString text)
{
    qCInfo(log_vantor).noquote()
        << QStringLiteral("Progress %1: %2").arg(static_cast<double>(value), 0, 'f', 1).arg(text);
    if (!qFuzzyCompare(1.0f + value, 1.0f + m_progress)) {
        m_progress = value;
        emit progressChanged(value);
    }
    if (text != m_statusMessage) {
        m_statusMessage = text;
        emit statusMessageChanged(m_statusMessage);
    }
}
