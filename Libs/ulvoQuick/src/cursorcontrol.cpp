#include "cursorcontrol.h"

#include <QCursor>
#include <QGuiApplication>

namespace cursorcontrol
{

bool canWarp()
{
    const QString platform = QGuiApplication::platformName();
    return !platform.startsWith(QLatin1String("wayland"));
}

void hide()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

void show()
{
    QGuiApplication::restoreOverrideCursor();
}

void moveTo(const QPoint& position)
{
    QCursor::setPos(position);
}

} // namespace cursorcontrol
