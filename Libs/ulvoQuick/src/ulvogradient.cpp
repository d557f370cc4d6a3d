#include "ulvogradient.h"

#include <QLineF>
#include <QLinearGradient>
#include <QRadialGradient>

ulvoGradient::ulvoGradient(QObject* parent)
    : QObject(parent)
{
}

void ulvoGradient::setStart(const QPointF& start)
{
    m_start = start;
    m_startSet = true;
    emit gradientChanged();
}

void ulvoGradient::setEnd(const QPointF& end)
{
    m_end = end;
    m_endSet = true;
    emit gradientChanged();
}

void ulvoGradient::setCenter(const QPointF& center)
{
    m_center = center;
    m_centerSet = true;
    emit gradientChanged();
}

void ulvoGradient::setRadius(float radius)
{
    m_radius = radius;
    m_radiusSet = true;
    emit gradientChanged();
}

void ulvoGradient::setType(GradientType type)
{
    m_type = type;
    m_typeSet = true;
    emit gradientChanged();
}

namespace
{

template <class G> G& withStopsOf(G& target, const QGradient& source)
{
    target.setStops(source.stops());
    target.setSpread(source.spread());
    target.setCoordinateMode(source.coordinateMode());
    return target;
}

} // namespace

QBrush ulvoGradient::createBrush(const QBrush& documentBrush) const
{
    const Qt::BrushStyle style = documentBrush.style();
    if (style != Qt::LinearGradientPattern && style != Qt::RadialGradientPattern)
        return documentBrush;
    const QGradient* gradient = documentBrush.gradient();
    if (!gradient)
        return documentBrush;
    const bool wantRadial = m_typeSet ? m_type == Radial : style == Qt::RadialGradientPattern;
    if (wantRadial) {
        QRadialGradient radial;
        if (style == Qt::RadialGradientPattern) {
            radial = *static_cast<const QRadialGradient*>(gradient);
        } else {
            const auto* linear = static_cast<const QLinearGradient*>(gradient);
            radial = QRadialGradient(linear->start(), QLineF(linear->start(), linear->finalStop()).length());
            withStopsOf(radial, *gradient);
        }
        if (m_centerSet) {
            radial.setCenter(m_center);
            radial.setFocalPoint(m_center);
        }
        if (m_radiusSet)
            radial.setRadius(m_radius);
        return QBrush(radial);
    }
    QLinearGradient linear;
    if (style == Qt::LinearGradientPattern) {
        linear = *static_cast<const QLinearGradient*>(gradient);
    } else {
        const auto* radial = static_cast<const QRadialGradient*>(gradient);
        linear = QLinearGradient(radial->center(), radial->center() + QPointF(radial->radius(), 0));
        withStopsOf(linear, *gradient);
    }
    if (m_startSet)
        linear.setStart(m_start);
    if (m_endSet)
        linear.setFinalStop(m_end);
    return QBrush(linear);
}
