#include "ulvo/quickbackend.h"

#include "guilogging.h"

#include <QOpenGLContext>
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

} // namespace qml

} // namespace ulvoUtils
