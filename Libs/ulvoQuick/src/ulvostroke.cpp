#include "ulvostroke.h"

ulvoStroke::ulvoStroke(QObject* parent)
    : QObject(parent)
    , m_pen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
{
    m_pen.setMiterLimit(2.0);
    m_pen.setDashOffset(0.0);
}

void ulvoStroke::setWidth(double width)
{
    m_widthSet = true;
    m_pen.setWidthF(width);
    emit strokeChanged();
}

void ulvoStroke::setCapStyle(Qt::PenCapStyle style)
{
    m_capSet = true;
    m_pen.setCapStyle(style);
    emit strokeChanged();
}

void ulvoStroke::setJoinStyle(Qt::PenJoinStyle style)
{
    m_joinSet = true;
    m_pen.setJoinStyle(style);
    emit strokeChanged();
}

void ulvoStroke::setMiterLimit(double limit)
{
    m_miterSet = true;
    m_pen.setMiterLimit(limit);
    emit strokeChanged();
}

void ulvoStroke::setDashOffset(double offset)
{
    m_dashOffsetSet = true;
    m_pen.setDashOffset(offset);
    emit strokeChanged();
}

void ulvoStroke::setDashPattern(const QVector<qreal>& pattern)
{
    m_dashPatternSet = true;
    m_pen.setDashPattern(pattern);
    emit strokeChanged();
}

bool ulvoStroke::setPenFromSvg(const QPen& documentPen)
{
    const QPen mine = m_pen;
    m_pen = documentPen;
    if (m_widthSet)
        m_pen.setWidthF(mine.widthF());
    if (m_capSet)
        m_pen.setCapStyle(mine.capStyle());
    if (m_joinSet)
        m_pen.setJoinStyle(mine.joinStyle());
    if (m_miterSet)
        m_pen.setMiterLimit(mine.miterLimit());
    // The pattern before the offset: a pattern makes the pen a custom dash.
    if (m_dashPatternSet)
        m_pen.setDashPattern(mine.dashPattern());
    if (m_dashOffsetSet)
        m_pen.setDashOffset(mine.dashOffset());
    return m_widthSet || m_capSet || m_joinSet || m_miterSet || m_dashOffsetSet || m_dashPatternSet;
}
