#include "gui/GuiSettings.h"

#include "VantorLogging.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <Qt>

#include <algorithm>

namespace GuiSettings
{

bool isReadable(const QSettings& settings)
{
    const QFileInfo file(settings.fileName());
    if (!file.exists() || file.size() <= kMaxStoreBytes)
        return true;
    qCWarning(log_vantor_gui) << "The settings file" << settings.fileName() << "is larger than" << kMaxStoreBytes
                              << "bytes; the interface uses its defaults";
    return false;
}

QVariant value(const QSettings& settings, const QString& key, const QVariant& fallback)
{
    if (!isReadable(settings))
        return fallback;
    return settings.value(key, fallback);
}

std::optional<QRect> geometryFrom(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.userType() != QMetaType::QRect) {
        qCWarning(log_vantor_gui) << "The stored window geometry is no rectangle:" << value;
        return std::nullopt;
    }
    const QRect rect = value.toRect();
    const auto inRange = [](int v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; };
    if (!rect.isValid() || rect.width() > kMaxCoordinate || rect.height() > kMaxCoordinate || !inRange(rect.x())
        || !inRange(rect.y())) {
        qCWarning(log_vantor_gui) << "The stored window geometry is out of range:" << rect;
        return std::nullopt;
    }
    return rect;
}

QRect wholeOnAScreen(const QRect& rect, const QVector<QRect>& screens, const QMargins& frame)
{
    const QRect outer = rect.marginsAdded(frame);
    const QRect* best = nullptr;
    qint64 bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(outer);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (screen.isValid() && (!best || area > bestArea)) {
            best = &screen;
            bestArea = area;
        }
    }
    if (!best)
        return rect;
    const QRect inner = best->marginsRemoved(frame);
    const QSize size = rect.size().boundedTo(inner.size()).expandedTo(QSize(1, 1));
    // The far edge first, then the near one: where the frame cannot fit, its
    // top-left corner (the title bar) stays on the screen.
    const int x = std::max(inner.left(), std::min(rect.x(), inner.left() + inner.width() - size.width()));
    const int y = std::max(inner.top(), std::min(rect.y(), inner.top() + inner.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

QVector<QRect> screenAreas()
{
    QVector<QRect> areas;
    const QScreen* const primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (const QScreen* const screen : QGuiApplication::screens())
        if (screen != primary)
            areas.append(screen->availableGeometry());
    return areas;
}

int windowStateFrom(const QVariant& value)
{
    if (!value.isValid())
        return Qt::WindowNoState;
    bool isNumber = false;
    const int bits = value.toInt(&isNumber);
    if (!isNumber) {
        qCWarning(log_vantor_gui) << "The stored window state is no number:" << value;
        return Qt::WindowNoState;
    }
    if (bits & Qt::WindowFullScreen)
        return Qt::WindowFullScreen;
    if (bits & Qt::WindowMaximized)
        return Qt::WindowMaximized;
    if (bits & Qt::WindowMinimized)
        return Qt::WindowMinimized;
    return Qt::WindowNoState;
}

bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control || c.isNull())
            return false;
    }
    return true;
}

QString plainNameFrom(const QVariant& value, const QString& fallback)
{
    if (!value.isValid())
        return fallback;
    const QString name = value.toString();
    if (name.isEmpty())
        return fallback;
    if (!isPlainName(name)) {
        qCWarning(log_vantor_gui) << "The remembered name" << name.left(kMaxNameLength) << "is no plain name; using"
                                  << fallback;
        return fallback;
    }
    return name;
}

} // namespace GuiSettings
