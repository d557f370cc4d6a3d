#pragma once
// Gradient geometry set from QML on a ULVOSvgNode (its fill or stroke): each
// value QML sets replaces the document gradient's, the stops stay.

#include <QBrush>
#include <QObject>
#include <QPointF>

class ulvoGradient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QPointF start READ start WRITE setStart NOTIFY gradientChanged)
    Q_PROPERTY(QPointF end READ end WRITE setEnd NOTIFY gradientChanged)
    Q_PROPERTY(QPointF center READ center WRITE setCenter NOTIFY gradientChanged)
    Q_PROPERTY(float radius READ radius WRITE setRadius NOTIFY gradientChanged)
    Q_PROPERTY(GradientType type READ type WRITE setType NOTIFY gradientChanged)

public:
    enum GradientType { Linear = 0, Radial = 1 };
    Q_ENUM(GradientType)

    explicit ulvoGradient(QObject* parent = nullptr);

    QPointF start() const { return m_start; }
    QPointF end() const { return m_end; }
    QPointF center() const { return m_center; }
    float radius() const { return m_radius; }
    GradientType type() const { return m_type; }

    void setStart(const QPointF& start);
    void setEnd(const QPointF& end);
    void setCenter(const QPointF& center);
    void setRadius(float radius);
    void setType(GradientType type);

    // The document's gradient brush with the values QML set; any other
    // brush comes back as it is. A type that differs from the document's
    // turns the gradient into that kind, keeping its stops, spread and units
    // (linear to radial: centred on the start, reaching the end; radial to
    // linear: from the centre one radius to the right).
    QBrush createBrush(const QBrush& documentBrush) const;

signals:
    void gradientChanged();

private:
    QPointF m_start;
    QPointF m_end;
    QPointF m_center;
    float m_radius = 0.0f;
    GradientType m_type = Linear;
    bool m_startSet = false;
    bool m_endSet = false;
    bool m_typeSet = false;
    bool m_centerSet = false;
    bool m_radiusSet = false;
};
