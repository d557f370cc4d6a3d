#pragma once
// enginetool render --peer-state FILE: the deck state a networked host would
// have its state mirror copy here, for instant doubling's remote road. The
// file is one JSON object:
//   {"uuid": "{HOST-UUID}", "properties": {"/Engine/Deck1/PlayState": {"state": true}, ...}}
// each property a path of the host with its JSON state ("state", "value" or
// "string"), which the render registers under
// "/RemoteState/{HOST-UUID}/RemoteProperties" before its first block.
// The file is read within bounds (size, entries, path length) and refused
// whole, with the reason, when it does not fit.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace enginetool
{

constexpr int kMaxPeerStateBytes = 1 << 20;
constexpr int kMaxPeerProperties = 512;
constexpr int kMaxPeerPathLength = 256;

struct PeerState {
    QString uuid; // brace form
    std::vector<std::pair<QString, QJsonObject>> properties; // host path -> its JSON state
};

std::optional<PeerState> parsePeerState(const QByteArray& text, QString* error);

} // namespace enginetool
