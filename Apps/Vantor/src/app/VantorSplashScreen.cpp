#include "app/VantorSplashScreen.h"

#include "VantorLogging.h"
#include "VantorResources.h"

#include "ulvo/qmlutils.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>

VantorSplashScreen::VantorSplashScreen(const QUrl& source)
    : QQuickView(static_cast<QWindow*>(nullptr))
{
    initVantorResources();
    ulvoUtils::qml::addApplicationImportPath(engine());
    setFlags(Qt::SplashScreen);
    rootContext()->setContextProperty(QStringLiteral("GUI"), this);
    setSource(source);
    for (const QQmlError& error : errors())
        qCWarning(log_vantor_gui).noquote() << error.toString();
    show();
    raise();
}

QString VantorSplashScreen::version()
{
    return QCoreApplication::instance()->property("VersionRevision").toString();
}

bool VantorSplashScreen::isBeta()
{
    return false;
}

void VantorSplashScreen::mousePressEvent(QMouseEvent* event)
{
    if (getProgress() < 1.0f) {
        event->accept();
        raise();
        return;
    }
    QQuickView::mousePressEvent(event);
}
