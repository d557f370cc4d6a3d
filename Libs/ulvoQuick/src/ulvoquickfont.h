#pragma once
// A font whose point size is corrected for the screen's logical resolution
// (96 / logical DPI), so that sizes look alike on every screen.

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>

class ulvoQuickFont : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ font NOTIFY fontChanged)
    Q_PROPERTY(double pointSizeF READ pointSizeF WRITE setPointSizeF NOTIFY fontChanged)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY fontChanged)
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY fontChanged)
    Q_PROPERTY(double letterSpacing READ letterSpacing WRITE setLetterSpacing NOTIFY fontChanged)
    Q_PROPERTY(int capitalization READ capitalization WRITE setCapitalization NOTIFY fontChanged)
    Q_PROPERTY(bool kerning READ kerning WRITE setKerning NOTIFY fontChanged)
    Q_PROPERTY(int stretch READ stretch WRITE setStretch NOTIFY fontChanged)
    Q_PROPERTY(double descent READ descent NOTIFY fontChanged)

public:
    explicit ulvoQuickFont(QQuickItem* parent = nullptr);

    QFont font() const { return m_font; }
    double pointSizeF() const { return m_font.pointSizeF(); }
    void setPointSizeF(double size);
    int weight() const { return m_font.weight(); }
    void setWeight(int weight);
    QString family() const { return m_font.family(); }
    void setFamily(const QString& family);
    double letterSpacing() const { return m_font.letterSpacing(); }
    void setLetterSpacing(double spacing);
    int capitalization() const { return int(m_font.capitalization()); }
    void setCapitalization(int capitalization);
    bool kerning() const { return m_font.kerning(); }
    void setKerning(bool kerning);
    int stretch() const { return m_font.stretch(); }
    void setStretch(int stretch);
    double descent() const { return m_metrics.descent(); }

    double dpiScaleFactor() const { return m_dpiScaleFactor; }

signals:
    void fontChanged();

private:
    void calculateDPIScaleFactor();
    // Rebuilds the metrics and tells QML, also when nothing changed.
    void changed();

    QFont m_font;
    QFontMetricsF m_metrics;
    double m_dpiScaleFactor = 1.0;
};
