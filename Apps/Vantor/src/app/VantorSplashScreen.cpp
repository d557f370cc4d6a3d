#include "app/VantorSplashScreen.h"

#include "VantorLogging.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>

VantorSplashScreen::VantorSplashScreen(const QUrl& source)
    : m_view(std::make_unique<QQuickView>())
{
    m_view->setFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    m_view->engine()->rootContext()->setContextProperty(QStringLiteral("progressManager"), this);
    m_view->setSource(source);
    for (const QQmlError& error : m_view->errors())
        qCWarning(log_vantor_gui).noquote() << error.toString();
    m_view->show();
}

VantorSplashScreen::~VantorSplashScreen() = default;

void VantorSplashScreen::setProgress(float value, QString text)
{
    ProgressManager::setProgress(value, std::move(text));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void VantorSplashScreen::raise()
{
    m_view->raise();
}

void VantorSplashScreen::close()
{
    m_view->close();
}
