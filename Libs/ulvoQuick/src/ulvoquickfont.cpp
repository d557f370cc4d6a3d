#include "ulvoquickfont.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

ulvoQuickFont::ulvoQuickFont(QQuickItem* parent)
    : QQuickItem(parent)
    , m_font(QGuiApplication::font())
    , m_metrics(m_font)
{
    calculateDPIScaleFactor();
}

void ulvoQuickFont::calculateDPIScaleFactor()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    m_dpiScaleFactor = 96.0 / std::max(1.0, screens.first()->logicalDotsPerInchX());
}

void ulvoQuickFont::changed()
{
    m_metrics = QFontMetricsF(m_font);
    emit fontChanged();
}

void ulvoQuickFont::setPointSizeF(double size)
{
    const double scaled = size * m_dpiScaleFactor;
    if (scaled > 0)
        m_font.setPointSizeF(scaled);
    changed();
}

void ulvoQuickFont::setWeight(int weight)
{
    m_font.setWeight(std::clamp(weight, 0, 99));
    changed();
}

void ulvoQuickFont::setFamily(const QString& family)
{
    m_font.setFamily(family);
    changed();
}

void ulvoQuickFont::setLetterSpacing(double spacing)
{
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    changed();
}

void ulvoQuickFont::setCapitalization(int capitalization)
{
    m_font.setCapitalization(QFont::Capitalization(std::clamp(capitalization, 0, int(QFont::Capitalize))));
    changed();
}

void ulvoQuickFont::setKerning(bool kerning)
{
    m_font.setKerning(kerning);
    changed();
}

void ulvoQuickFont::setStretch(int stretch)
{
    m_font.setStretch(std::clamp(stretch, 0, 4000));
    changed();
}
