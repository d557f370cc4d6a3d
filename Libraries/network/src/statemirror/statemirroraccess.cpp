#include "network/statemirror/statemirroraccess.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace
{

bool isSegmentCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-')
        || c == QLatin1Char('.');
}

// "Deck#" against "Deck12": the text around "#" equal, a number 1..99 in its place.
bool segmentMatches(const QString& pattern, const QString& segment)
{
    const int hash = pattern.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return pattern == segment;
    const QStringRef before = pattern.leftRef(hash);
    const QStringRef after = pattern.midRef(hash + 1);
    if (segment.size() <= before.size() + after.size() || !segment.startsWith(before) || !segment.endsWith(after))
        return false;
    const QStringRef number = segment.midRef(before.size(), segment.size() - before.size() - after.size());
    if (number.size() > 2 || number.startsWith(QLatin1Char('0')))
        return false;
    for (QChar c : number) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

StateMirrorAccess::StateMirrorAccess(QStringList patterns, QStringList readOnly)
    : m_readOnly(std::move(readOnly))
{
    for (const QString& pattern : patterns)
        m_patterns.append(pattern.split(QLatin1Char('/')));
}

QStringList StateMirrorAccess::defaultPatterns()
{
    return {
        QStringLiteral("/Engine/DeckCount"),
        QStringLiteral("/Engine/Deck#/Track/TrackNetworkPath"),
        QStringLiteral("/Engine/Deck#/Track/CurrentLoopInPosition"),
        QStringLiteral("/Engine/Deck#/Track/CurrentLoopOutPosition"),
        QStringLiteral("/Engine/Deck#/Track/LoopEnableState"),
        QStringLiteral("/Engine/Deck#/Track/SongAnalyzed"),
        QStringLiteral("/Engine/Deck#/Track/KeyLock"),
        QStringLiteral("/Engine/Deck#/Track/CurrentKeyIndex"),
        QStringLiteral("/Engine/Deck#/Track/Bleep"),
        QStringLiteral("/Engine/Deck#/CurrentBPM"),
        QStringLiteral("/Engine/Deck#/PlayState"),
        QStringLiteral("/Engine/Deck#/Pads/View"),
        QStringLiteral("/Engine/Deck#/SyncMode"),
        QStringLiteral("/GUI/Decks/Deck/ActiveDeck"),
    };
}

const QStringList& StateMirrorAccess::closedRoots()
{
    static const QStringList roots {
        QStringLiteral("Configuration"),
        QStringLiteral("Client"),
        QStringLiteral("CrashHandling"),
        QStringLiteral("Debug"),
        QStringLiteral("Host"),
        QStringLiteral("Network"),
        QStringLiteral("RemoteState"),
    };
    return roots;
}

const QStringList& StateMirrorAccess::closedSubtrees()
{
    static const QStringList subtrees {
        QStringLiteral("/GUI/Skin"),
    };
    return subtrees;
}

bool StateMirrorAccess::isWellFormedPath(const QString& path)
{
    if (path.size() < 2 || path.size() > kMaxPathLength || !path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (QChar c : segment) {
            if (!isSegmentCharacter(c))
                return false;
        }
    }
    return true;
}

bool StateMirrorAccess::matches(const QStringList& pattern, const QStringList& path)
{
    if (pattern.size() != path.size())
        return false;
    for (int i = 0; i < pattern.size(); ++i) {
        if (!segmentMatches(pattern.at(i), path.at(i)))
            return false;
    }
    return true;
}

bool StateMirrorAccess::allowsPeerAccess(const QString& path) const
{
    if (!isWellFormedPath(path))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    if (closedRoots().contains(segments.value(1)))
        return false;
    for (const QString& subtree : closedSubtrees()) {
        if (path == subtree || path.startsWith(subtree + QLatin1Char('/')))
            return false;
    }
    for (const QStringList& pattern : m_patterns) {
        if (matches(pattern, segments))
            return true;
    }
    return false;
}

bool StateMirrorAccess::allowsPeerRead(const QString& path) const
{
    return allowsPeerAccess(path) || (isWellFormedPath(path) && m_readOnly.contains(path));
}

std::optional<StateMirrorAccess::PeerState> StateMirrorAccess::parsePeerState(const QString& value)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    PeerState state { document.object(), -1 };
    const QJsonValue type = state.json.value(QLatin1String("type"));
    if (!type.isDouble())
        return std::nullopt;
    const double number = type.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > kMaxStateType)
        return std::nullopt;
    state.type = int(number);
    return state;
}
