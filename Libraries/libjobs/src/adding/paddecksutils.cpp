#include "libjobs/adding/paddecksutils.h"

#include <QQmlContext>

namespace PadDecksUtils
{

QStringList fileExtensions()
{
    return { QLatin1String(kJsonDrumDeckSet), QLatin1String(kDrumDeckSet), QLatin1String(kJsonClipDeckSet),
        QLatin1String(kClipDeckSet) };
}

QStringList stateFileExtensions()
{
    return { QLatin1String(kJsonDrumDeckSet), QLatin1String(kJsonClipDeckSet) };
}

void registerFileExtensions(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("FileExtensionJsonDrumDeckSet"), QLatin1String(kJsonDrumDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionDrumDeckSet"), QLatin1String(kDrumDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionJsonClipDeckSet"), QLatin1String(kJsonClipDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionClipDeckSet"), QLatin1String(kClipDeckSet));
}

bool isDrumSetExtension(const QString& extension)
{
    return extension == QLatin1String(kJsonDrumDeckSet) || extension == QLatin1String(kDrumDeckSet);
}

bool isClipSetExtension(const QString& extension)
{
    return extension == QLatin1String(kJsonClipDeckSet) || extension == QLatin1String(kClipDeckSet);
}

void appendOrIncreaseBracketedNumber(QString& name)
{
    const int close = name.lastIndexOf(QLatin1Char(')'));
    const int open = name.lastIndexOf(QLatin1Char('('));
    const bool bracketed = close == name.size() - 1 && open > 0 && close > open && close - open <= 3;
    if (bracketed) {
        const int number = name.mid(open + 1, close - open - 1).toInt();
        if (number >= 2) {
            name = name.left(open) + QLatin1Char('(') + QString::number(number + 1) + QLatin1Char(')');
            return;
        }
    }
    name += QLatin1String("(2)");
}

QString getUIDFromRawJsonByteArray(const QByteArray& json, const QString& defaultId)
{
    // The id text in braces follows the property's own opening brace, which
    // the skip passes over.
    constexpr int kSkip = 19;
    constexpr int kIdLength = 36;
    const int zero = json.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? json : json.left(zero));
    const int key = text.lastIndexOf(QLatin1String("UniqueStateID"));
    if (key <= 0)
        return defaultId;
    const int brace = text.indexOf(QLatin1Char('{'), key + kSkip);
    if (brace < 0 || text.size() - (brace + 1) < kIdLength)
        return defaultId;
    return text.mid(brace + 1, kIdLength);
}

bool importStateAndAudio(const QString&, const QString&, const QString&, const QString&, QString&, QString&, bool)
{
    return false;
}

} // namespace PadDecksUtils
