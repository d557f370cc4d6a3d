#pragma once
// Colour texts: "#aarrggbb" (alpha first) and whatever Qt's colour names and
// hexadecimal forms accept.

#include <QColor>
#include <QString>

class CUtils
{
public:
    // "#" and exactly eight hexadecimal digits read as alpha, red, green,
    // blue; any other text goes to QColor::setNamedColor.
    static QColor stringToColor(const QString& text);
};
