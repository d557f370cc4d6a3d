#include "app/ProgressManager.h"

#include "ulvo/logging.h"

#include <QCoreApplication>

#include <cmath>

void ProgressManager::setStatusMsg(QString text)
{
    if (text == m_statusMsg)
        return;
    m_statusMsg = std::move(text);
    statusMsgChanged();
}

void ProgressManager::setProgress(float value)
{
    // NaN counts as the start.
    const float clamped = std::isnan(value) ? 0.0f : std::min(1.0f, std::max(0.0f, value));
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    progressChanged();
}

void ProgressManager::setProgress(float value, QString text)
{
    setProgress(value);
    setStatusMsg(text);
    if (log_vantor().isInfoEnabled())
        qCInfo(log_vantor).noquote() << QStringLiteral("Progress: %1 % : %2")
                                            .arg(QString::number(static_cast<double>(value) * 100.0, 'g', 6), text);
    QCoreApplication::processEvents();
}
