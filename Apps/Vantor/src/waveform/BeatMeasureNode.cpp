#include "BeatMeasureNode.h"

#include "VantorResources.h"

#include <QFontDatabase>
#include <QStringList>
#include <QTextLine>

#include <mutex>

namespace
{

constexpr qreal kUnboundedWidth = 100000.0;

} // namespace

BeatMeasureNode::BeatMeasureNode(QQuickItem* owner)
    : QQuickTextNode(owner)
{
}

BeatMeasureNode::~BeatMeasureNode() = default;

void BeatMeasureNode::setText(const QString& text, const QFont& font, const QColor& color, const QPointF& position)
{
    if (text == m_text && font == m_font && color == m_color && position == m_position && m_textWidth >= 0.0)
        return;
    m_position = position;
    m_text = text;
    m_font = font;
    m_color = color;
    deleteContent();
    m_layout.clearLayout();
    m_layout.setText(text);
    m_layout.setFont(font);
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    if (line.isValid()) {
        // One line as wide as the text: a bar number never wraps.
        line.setLineWidth(kUnboundedWidth);
        line.setPosition(QPointF(0, 0));
        m_textWidth = line.naturalTextWidth();
        m_textHeight = line.height();
    }
    m_layout.endLayout();
    addTextLayout(position, &m_layout, color);
}

QFont BeatMeasureNode::labelFont(int pixelSize)
{
    static std::once_flag once;
    static QString family = QStringLiteral("NimbusSanD");
    std::call_once(once, [] {
        initVantorResources();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/NimbusSanD-Bold"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty())
            family = families.first();
    });
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}
