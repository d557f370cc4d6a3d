#include "state/translators/cutils.h"

#include <QRegularExpression>

QColor CUtils::stringToColor(const QString& text)
{
    static const QRegularExpression argb(QRegularExpression::anchoredPattern(QStringLiteral("#([A-Fa-f0-9]{8})")));
    const QRegularExpressionMatch match = argb.match(text);
    if (match.hasMatch()) {
        const uint value = match.captured(1).toUInt(nullptr, 16);
        return QColor(qRed(value), qGreen(value), qBlue(value), qAlpha(value));
    }
    QColor colour;
    colour.setNamedColor(text);
    return colour;
}
