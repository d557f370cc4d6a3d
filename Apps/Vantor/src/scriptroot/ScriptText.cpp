#include "scriptroot/ScriptText.h"

#include "Utils.h"

#include <QFontMetricsF>

namespace scriptroot
{

QString abbreviate(const QString& text, int availableSpace, const QFont& font)
{
    const QFontMetricsF metrics(font);
    QString result = text;
    int level = -1;
    while (metrics.tightBoundingRect(result).width() > availableSpace && level < 3)
        result = Utils::abbreviateMore(result, level);
    return result;
}

QString roundNumber(double number, int decimals)
{
    return QString::asprintf("%.*f", decimals, number);
}

bool contains(const QStringList& list, const QString& value)
{
    return !value.isEmpty() && list.contains(value);
}

QStringList removeFileTypesFromList(const QStringList& fileTypes, const QStringList& list)
{
    QStringList kept;
    for (const QString& entry : list) {
        bool typed = false;
        for (const QString& type : fileTypes) {
            // An empty type would end every entry.
            if (!type.isEmpty() && entry.endsWith(type, Qt::CaseInsensitive)) {
                typed = true;
                break;
            }
        }
        if (!typed)
            kept.append(entry);
    }
    return kept;
}

} // namespace scriptroot
