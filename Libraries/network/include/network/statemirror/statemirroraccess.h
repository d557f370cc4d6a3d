#pragma once
// What peers may do with this system's state tree through the state mirror:
// register for, read and set only the properties the networked features
// need (deck and engine state), named by an allow-list of path patterns.
// Whatever the list says, peers never reach "/Configuration", "/Client",
// "/CrashHandling", "/Debug", "/Host", "/Network", the mirrors of other
// peers ("/RemoteState") or the interface's skin and colour-scheme nodes
// ("/GUI/Skin", whose properties name files to write and delete) — except a
// few named properties that peers may register for and read, never set,
// which whoever makes the access names (the program: what doubling a peer's
// deck reads of its library and profile).
//
// The class also checks what peers send in place of a state: a JSON object
// with the state type number in "type".

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class StateMirrorAccess
{
public:
    static constexpr int kMaxPathLength = 256;
    // The largest state type number.
    static constexpr int kMaxStateType = 27;

    // Patterns are paths whose segments may hold one "#": a deck number
    // from 1 to 99 in its place ("/Engine/Deck#/PlayState"); `readOnly`
    // names the properties peers may read but never set, whatever root
    // they lie below.
    explicit StateMirrorAccess(QStringList patterns = defaultPatterns(), QStringList readOnly = {});

    // The deck and engine properties of the networked features.
    static QStringList defaultPatterns();
    // The roots no peer reaches.
    static const QStringList& closedRoots();
    // The subtrees below other roots that no peer reaches.
    static const QStringList& closedSubtrees();

    // "/" followed by segments of letters, digits, '_', '-' and '.', none of
    // them empty, "." or "..", at most kMaxPathLength characters in all.
    static bool isWellFormedPath(const QString& path);

    // Whether a peer may register for, read and set the property at `path`.
    bool allowsPeerAccess(const QString& path) const;
    // Whether a peer may register for and read the property at `path`: what
    // it may set, and the read-only properties below.
    bool allowsPeerRead(const QString& path) const;
    // The properties that peers may read but never set.
    const QStringList& readOnlyPaths() const noexcept { return m_readOnly; }

    // The JSON object of a state sent by a peer, when it is one and carries
    // a whole "type" from 0 to kMaxStateType.
    struct PeerState {
        QJsonObject json;
        int type = -1;
    };
    static std::optional<PeerState> parsePeerState(const QString& value);

private:
    static bool matches(const QStringList& pattern, const QStringList& path);

    QList<QStringList> m_patterns; // split at "/"
    QStringList m_readOnly;
};
