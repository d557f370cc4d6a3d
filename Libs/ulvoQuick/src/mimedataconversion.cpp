#include "mimedataconversion.h"

#include "ulvo/mimedata.h"

#include <QMimeData>
#include <QUrl>

namespace
{

const QLatin1String kUriList("text/uri-list");
const QLatin1String kListPrefix("semicolon-separated-list/");

QStringList listOf(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

ulvoMimeData* createMimeData(const QMimeData* mimeData, QObject* parent)
{
    auto* result = new ulvoMimeData(parent);
    if (!mimeData)
        return result;
    for (const QString& format : mimeData->formats()) {
        if (format == kUriList)
            result->insert(format, QVariant::fromValue(mimeData->urls()));
        else if (format.startsWith(kListPrefix))
            result->insert(format, listOf(mimeData->data(format)));
        else
            result->insert(format, mimeData->data(format));
    }
    return result;
}
