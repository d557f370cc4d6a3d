#pragma once
// The bar number next to a downbeat of the deck waveform, drawn as a text
// node of the waveform item. Render thread only.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <private/qquicktextnode_p.h>

class QQuickItem;

class BeatMeasureNode : public QQuickTextNode
{
public:
    explicit BeatMeasureNode(QQuickItem* owner);
    ~BeatMeasureNode() override;

    BeatMeasureNode(const BeatMeasureNode&) = delete;
    BeatMeasureNode& operator=(const BeatMeasureNode&) = delete;

    // Lays the text out in the font and shows it in the colour with its
    // top-left corner at the position; an unchanged text, font, colour and
    // position keep what is shown.
    void setText(const QString& text, const QFont& font, const QColor& color, const QPointF& position = QPointF());

    const QString& text() const { return m_text; }
    // -1 until laid out.
    double textWidth() const { return m_textWidth; }
    double textHeight() const { return m_textHeight; }

    // The labels' face: the free sans face built into the resources (where
    // the build had it), else what the system's font configuration gives for
    // "NimbusSanD".
    static QFont labelFont(int pixelSize);

private:
    QTextLayout m_layout;
    double m_textWidth = -1.0;
    double m_textHeight = -1.0;
    QString m_text;
    QFont m_font;
    QColor m_color;
    QPointF m_position;
};
