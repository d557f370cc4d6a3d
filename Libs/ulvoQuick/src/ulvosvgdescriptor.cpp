#include "ulvosvgdescriptor.h"

#include "ulvosvglogging.h"
#include "ulvosvgpathcodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

namespace svgdescriptor
{
namespace
{

std::optional<QJsonArray> textures(const QByteArray& bytes)
{
    if (bytes.size() > kMaxBytes)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonValue list = document.object().value(QLatin1String("Textures"));
    if (error.error != QJsonParseError::NoError || !list.isArray())
        return std::nullopt;
    return list.toArray();
}

} // namespace

bool isAtlasId(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    return !uuid.isNull() && uuid.toString() == id;
}

std::vector<Entry> parse(const QByteArray& bytes, const QString& source)
{
    std::vector<Entry> entries;
    const std::optional<QJsonArray> list = textures(bytes);
    if (!list) {
        qCWarning(log_ulvo_svg) << "Cache descriptor" << source << "holds no texture list";
        return entries;
    }
    int index = 0;
    for (const QJsonValue& value : *list) {
        if (++index > kMaxEntries) {
            qCWarning(log_ulvo_svg) << "Cache descriptor" << source << "has more than" << kMaxEntries
                                    << "entries; the rest is skipped";
            break;
        }
        const QJsonObject object = value.toObject();
        const QString atlasId = object.value(QLatin1String("atlas-id")).toString();
        if (!isAtlasId(atlasId)) {
            qCWarning(log_ulvo_svg) << "Skipping cache entry" << index << "of" << source << "with atlas id"
                                    << atlasId.left(64);
            continue;
        }
        const QJsonObject subRect = object.value(QLatin1String("sub-rect")).toObject();
        const QRect rect(subRect.value(QLatin1String("x")).toInt(-1), subRect.value(QLatin1String("y")).toInt(-1),
            subRect.value(QLatin1String("width")).toInt(0), subRect.value(QLatin1String("height")).toInt(0));
        if (rect.isEmpty() || !QRect(0, 0, kAtlasSize, kAtlasSize).contains(rect)) {
            qCWarning(log_ulvo_svg) << "Skipping cache entry" << index << "of" << source << "whose rectangle" << rect
                                    << "lies outside its atlas";
            continue;
        }
        const std::optional<QPainterPath> path
            = svgpath::decode(QByteArray::fromBase64(object.value(QLatin1String("hash")).toString().toLatin1()));
        if (!path) {
            qCWarning(log_ulvo_svg) << "Skipping cache entry" << index << "of" << source
                                    << "whose path does not decode";
            continue;
        }
        entries.push_back({ atlasId, rect, *path });
    }
    return entries;
}

std::vector<QString> atlasIds(const QByteArray& bytes)
{
    std::vector<QString> ids;
    QSet<QString> seen;
    if (const std::optional<QJsonArray> list = textures(bytes))
        for (const QJsonValue& value : *list) {
            const QString id = value.toObject().value(QLatin1String("atlas-id")).toString();
            if (isAtlasId(id) && !seen.contains(id)) {
                seen.insert(id);
                ids.push_back(id);
            }
        }
    return ids;
}

} // namespace svgdescriptor
