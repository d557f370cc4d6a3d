#include "ulvo/quickbackend.h"

#include "guilogging.h"

#include <QOpenGLContext>
#include <QPixmap>
#include <QScreen>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace ulvoUtils
{

namespace qml
{

bool chooseSceneGraphBackend()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return true;
    QOpenGLContext probe;
    if (probe.create())
        return true;
    qCInfo(log_vantor_gui) << "No OpenGL: Qt Quick draws in software";
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    return false;
}

QImage grabWindow(QQuickWindow* window)
{
    if (!window)
        return QImage();
    QImage picture = window->grabWindow();
    if (picture.isNull() && window->screen() && window->isExposed())
        picture = window->screen()->grabWindow(window->winId()).toImage();
    return picture.convertToFormat(QImage::Format_ARGB32);
}

void freeTexturesOfGoneWindows()
{
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software"))
        return;
    QQuickWindow empty;
    empty.resize(1, 1);
    static_cast<void>(empty.grabWindow());
}

} // namespace qml

} // namespace ulvoUtils
