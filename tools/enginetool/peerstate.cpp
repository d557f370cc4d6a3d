#include "peerstate.h"

#include <QJsonDocument>
#include <QUuid>

namespace enginetool
{

std::optional<PeerState> parsePeerState(const QByteArray& text, QString* error)
{
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (text.size() > kMaxPeerStateBytes)
        return refuse(QStringLiteral("larger than %1 bytes").arg(kMaxPeerStateBytes));
    QJsonParseError parsed {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject root = document.object();
    PeerState state;
    state.uuid = root.value(QStringLiteral("uuid")).toString();
    const QUuid uuid(state.uuid);
    if (uuid.isNull() || uuid.toString() != state.uuid.toLower())
        return refuse(QStringLiteral("\"uuid\" is not a host id in brace form"));
    state.uuid = uuid.toString();
    const QJsonValue properties = root.value(QStringLiteral("properties"));
    if (!properties.isObject())
        return refuse(QStringLiteral("\"properties\" is not an object"));
    const QJsonObject entries = properties.toObject();
    if (entries.size() > kMaxPeerProperties)
        return refuse(QStringLiteral("more than %1 properties").arg(kMaxPeerProperties));
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString& path = it.key();
        if (!path.startsWith(QLatin1Char('/')) || path.size() > kMaxPeerPathLength || path.contains(QLatin1String("//"))
            || path.split(QLatin1Char('/')).contains(QLatin1String("..")))
            return refuse(QStringLiteral("the path \"%1\" is not a property path").arg(path.left(kMaxPeerPathLength)));
        if (!it.value().isObject())
            return refuse(QStringLiteral("the state of %1 is not an object").arg(path));
        state.properties.emplace_back(path, it.value().toObject());
    }
    return state;
}

} // namespace enginetool
