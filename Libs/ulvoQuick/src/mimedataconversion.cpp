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
    const QString text = QString::fromUtf8(bytes.constData(), end < 0 ? bytes.size() : end);
    QStringList parts;
    parts.reserve(bytes.count(';') + 1);
    const QChar* const data = text.constData();
    const int size = text.size();
    int from = 0;
    for (int i = 0; i <= size; ++i) {
        if (i < size && data[i] != QLatin1Char(';'))
            continue;
        if (i > from)
            parts.append(QString(data + from, i - from));
        from = i + 1;
    }
    return parts;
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
