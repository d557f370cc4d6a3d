#pragma once
// Stroke geometry set from QML on a ULVOSvgNode: each value QML sets
// replaces the document's, the others stay as the document has them.

#include <QObject>
#include <QPen>
#include <QVector>

class ulvoStroke : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY strokeChanged)
    Q_PROPERTY(Qt::PenCapStyle capStyle READ capStyle WRITE setCapStyle NOTIFY strokeChanged)
    Q_PROPERTY(Qt::PenJoinStyle joinStyle READ joinStyle WRITE setJoinStyle NOTIFY strokeChanged)
    Q_PROPERTY(double miterLimit READ miterLimit WRITE setMiterLimit NOTIFY strokeChanged)
    Q_PROPERTY(double dashOffset READ dashOffset WRITE setDashOffset NOTIFY strokeChanged)
    Q_PROPERTY(QVector<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY strokeChanged)

public:
    explicit ulvoStroke(QObject* parent = nullptr);

    double width() const { return m_pen.widthF(); }
    Qt::PenCapStyle capStyle() const { return m_pen.capStyle(); }
    Qt::PenJoinStyle joinStyle() const { return m_pen.joinStyle(); }
    double miterLimit() const { return m_pen.miterLimit(); }
    double dashOffset() const { return m_pen.dashOffset(); }
    QVector<qreal> dashPattern() const { return m_pen.dashPattern(); }

    void setWidth(double width);
    void setCapStyle(Qt::PenCapStyle style);
    void setJoinStyle(Qt::PenJoinStyle style);
    void setMiterLimit(double limit);
    void setDashOffset(double offset);
    void setDashPattern(const QVector<qreal>& pattern);

    // The pen becomes the document's with every value QML set put back;
    // true when QML set any.
    bool setPenFromSvg(const QPen& documentPen);
    const QPen& pen() const { return m_pen; }

signals:
    void strokeChanged();

private:
    QPen m_pen;
    bool m_widthSet = false;
    bool m_capSet = false;
    bool m_joinSet = false;
    bool m_miterSet = false;
    bool m_dashOffsetSet = false;
    bool m_dashPatternSet = false;
};
