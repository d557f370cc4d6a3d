#pragma once
// The arithmetic and path rules of instant doubling, apart from the control
// so that they can be checked on their own: which deck state a host is asked
// to mirror, where the doubled deck jumps, how a key is matched, and how a
// network path of this computer's own drive turns back into a local file.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace InstantDoubling
{

// The paths every qualifying host is asked to mirror, in order: twelve per
// deck for decks 1 to 4 (whatever the host's deck count), then four of the
// host as a whole; 52 in all.
QStringList mirrorPaths();

// The two of those below the roots closed to peers (the drive the host's
// browser shows and its sync mode): what a host offers its peers to read,
// never to set, so that they can double its decks.
QStringList peerReadOnlyPaths();

// Where the doubled deck lands: the source's position (samples) plus the
// time since it was taken (ns), counted in whole samples at `sampleRate`
// (a started sample counts whole). Nothing for a position that is not
// finite or not above 0, an elapsed time or rate that is not finite, or a
// rate not above 0.
std::optional<double> sourceTarget(double positionInSamples, double elapsedNs, double sampleRate) noexcept;

// The target folded into a copied loop [loopIn, loopOut] (samples): with no
// loop copied (loopOut not above 0) the target itself; a target past the
// loop's end is folded back into it. Nothing (wait for a later block) when
// the target lies within `margin` samples of either end or before the loop,
// or when the loop is empty or inverted (loopIn >= loopOut) or not finite.
std::optional<double> foldIntoLoop(double target, double loopIn, double loopOut, double margin) noexcept;

// Key indices 0..11 form the first group, 12..23 the second; `key` moved to
// the group that `current` belongs to (unchanged when it is there already).
int pairedKey(int key, int current) noexcept;

// The tune (semitones) that matches the source's key `sourceKey` from the
// deck's `currentKey` at its tune `tune`: the shorter way round the twelve
// semitones (a distance of 6 keeps its sign), wrapped into -6..6. Nothing
// for a source key outside 0..23.
std::optional<float> keySyncTune(int sourceKey, int currentKey, float tune) noexcept;

// The device part of a network path: up to the "/" after the first "/" at
// or after index 10 ("net://", the bare host id, "/", the drive name).
QString devicePart(const QString& networkPath);
// The device part of a local deck's network path: up to the first "/" at or
// after index 44 (the "/" that ends a drive name of one character or more).
QString localDevicePart(const QString& networkPath);

// A mounted volume as the drive mapping sees it: its root and the name the
// hot plugger gives the drive mounted there (empty: not a named drive).
struct Volume {
    QString root;
    QString name;
};

// The canonical local file that a network path of this computer (one that
// carries `ownNetworkId` without its braces) names on one of `volumes`, or
// empty. The drive name must stand whole ("USB" does not match "USB2"), a
// volume without a name is skipped, a path with a ".." part is refused, and
// the file found must lie under the volume's canonical root.
QString localPathOfOwnNetworkPath(
    const QString& networkPath, const QString& ownNetworkId, const std::vector<Volume>& volumes);
// The same over the mounted volumes, named by `deviceName` (root -> name).
QString localPathOfOwnNetworkPath(const QString& networkPath, const QString& ownNetworkId,
    const std::function<QString(const QString& root)>& deviceName);

// The picker's answer: {"uuid": text, "deckIndex": number}; nothing for an
// answer that does not parse, is not an object or lacks either (a deck
// index given as text included).
struct PickedDeck {
    QString uuid;
    int deckIndex = -1;
};
std::optional<PickedDeck> parsePickerAnswer(const QString& text);

} // namespace InstantDoubling
