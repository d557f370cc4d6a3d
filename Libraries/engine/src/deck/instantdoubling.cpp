#include "engine/deck/instantdoubling.h"

#include "engine/clientpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>

#include <cmath>

namespace InstantDoubling
{

namespace
{

constexpr int kKeysPerGroup = 12;
constexpr int kHalfOctave = 6;
constexpr double kNsPerSecond = 1e9;

const char* const kDeckPaths[] = { "/Engine/Deck%1/Track/TrackNetworkPath",
    "/Engine/Deck%1/Track/CurrentLoopInPosition", "/Engine/Deck%1/Track/CurrentLoopOutPosition",
    "/Engine/Deck%1/Track/LoopEnableState", "/Engine/Deck%1/Track/SongAnalyzed", "/Engine/Deck%1/Track/KeyLock",
    "/Engine/Deck%1/Track/CurrentKeyIndex", "/Engine/Deck%1/Track/Bleep", "/Engine/Deck%1/CurrentBPM",
    "/Engine/Deck%1/PlayState", "/Engine/Deck%1/Pads/View", "/Engine/Deck%1/SyncMode" };
const char* const kPeerReadOnlyPaths[] = { EngineClientPaths::kPeerCurrentDevice, EngineClientPaths::kPeerSyncMode };
constexpr int kMirroredDecks = 4;

QString upToSlashFrom(const QString& path, int from)
{
    const int slash = static_cast<int>(path.indexOf(QLatin1Char('/'), from));
    return slash < 0 ? path : path.left(slash);
}

bool liesUnder(const QString& file, const QString& root)
{
    if (root == QLatin1String("/"))
        return file.startsWith(root);
    return file.startsWith(root + QLatin1Char('/'));
}

} // namespace

QStringList mirrorPaths()
{
    QStringList paths;
    for (int d = 1; d <= kMirroredDecks; ++d) {
        for (const char* pattern : kDeckPaths)
            paths << QString::fromLatin1(pattern).arg(d);
    }
    paths << QStringLiteral("/Engine/DeckCount") << QStringLiteral("/GUI/Decks/Deck/ActiveDeck");
    return paths + peerReadOnlyPaths();
}

QStringList peerReadOnlyPaths()
{
    QStringList paths;
    for (const char* path : kPeerReadOnlyPaths)
        paths << QString::fromLatin1(path);
    return paths;
}

std::optional<double> sourceTarget(double positionInSamples, double elapsedNs, double sampleRate) noexcept
{
    if (!std::isfinite(positionInSamples) || !(positionInSamples > 0.0) || !std::isfinite(elapsedNs)
        || !std::isfinite(sampleRate) || !(sampleRate > 0.0))
        return std::nullopt;
    const double target = positionInSamples + std::ceil(sampleRate * elapsedNs / kNsPerSecond);
    if (!std::isfinite(target))
        return std::nullopt;
    return target;
}

std::optional<double> foldIntoLoop(double target, double loopIn, double loopOut, double margin) noexcept
{
    if (!std::isfinite(target) || !std::isfinite(loopIn) || !std::isfinite(loopOut) || !std::isfinite(margin))
        return std::nullopt;
    if (!(loopOut > 0.0))
        return target;
    if (!(loopIn < loopOut))
        return std::nullopt;
    if (target > loopOut)
        target = std::fmod(target - loopOut, loopOut - loopIn) + loopIn;
    if (target <= loopIn + margin || target >= loopOut - margin)
        return std::nullopt;
    return target;
}

int pairedKey(int key, int current) noexcept
{
    if (key < kKeysPerGroup && current >= kKeysPerGroup)
        return key <= 2 ? key + 21 : key + 9;
    if (key >= kKeysPerGroup && current < kKeysPerGroup)
        return key < 21 ? key - 9 : key - 21;
    return key;
}

std::optional<float> keySyncTune(int sourceKey, int currentKey, float tune) noexcept
{
    if (sourceKey < 0 || sourceKey >= 2 * kKeysPerGroup || !std::isfinite(tune))
        return std::nullopt;
    int diff = pairedKey(sourceKey, currentKey) - currentKey;
    if (diff > kHalfOctave)
        diff -= kKeysPerGroup;
    else if (diff < -kHalfOctave)
        diff += kKeysPerGroup;
    float result = tune + static_cast<float>(diff);
    if (result < -kHalfOctave)
        result += kKeysPerGroup;
    else if (result > kHalfOctave)
        result -= kKeysPerGroup;
    return result;
}

QString devicePart(const QString& networkPath)
{
    const int first = static_cast<int>(networkPath.indexOf(QLatin1Char('/'), 10));
    return upToSlashFrom(networkPath, first < 0 ? 0 : first + 1);
}

QString localDevicePart(const QString& networkPath)
{
    return upToSlashFrom(networkPath, 44);
}

QString localPathOfOwnNetworkPath(
    const QString& networkPath, const QString& ownNetworkId, const std::vector<Volume>& volumes)
{
    if (ownNetworkId.size() < 3)
        return {};
    const QString bare = ownNetworkId.mid(1, ownNetworkId.size() - 2);
    const int at = static_cast<int>(networkPath.indexOf(bare));
    if (at < 0)
        return {};
    // What follows the id and its "/": the drive's name, then the path below its root.
    const QString rest = networkPath.mid(at + bare.size() + 1);
    if (rest.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return {};
    for (const Volume& volume : volumes) {
        if (volume.name.isEmpty() || !rest.startsWith(volume.name))
            continue;
        const QString below = rest.mid(volume.name.size());
        if (!below.isEmpty() && !below.startsWith(QLatin1Char('/')))
            continue;
        const QString root = QFileInfo(volume.root).canonicalFilePath();
        if (root.isEmpty())
            continue;
        const QFileInfo candidate(QDir(root).filePath(below.mid(1)));
        const QString canonical = candidate.exists() ? candidate.canonicalFilePath() : QString();
        if (!canonical.isEmpty() && canonical != root && liesUnder(canonical, root))
            return canonical;
    }
    return {};
}

QString localPathOfOwnNetworkPath(const QString& networkPath, const QString& ownNetworkId,
    const std::function<QString(const QString& root)>& deviceName)
{
    std::vector<Volume> volumes;
    if (deviceName) {
        for (const QStorageInfo& storage : QStorageInfo::mountedVolumes())
            volumes.push_back({ storage.rootPath(), deviceName(storage.rootPath()) });
    }
    return localPathOfOwnNetworkPath(networkPath, ownNetworkId, volumes);
}

std::optional<PickedDeck> parsePickerAnswer(const QString& text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject answer = document.object();
    const QJsonValue uuid = answer.value(QStringLiteral("uuid"));
    const QJsonValue deck = answer.value(QStringLiteral("deckIndex"));
    if (answer.isEmpty() || !uuid.isString() || !deck.isDouble())
        return std::nullopt;
    const double index = deck.toDouble();
    if (!std::isfinite(index) || index < 1.0 || index > 1000.0 || index != std::floor(index))
        return std::nullopt;
    return PickedDeck { uuid.toString(), static_cast<int>(index) };
}

} // namespace InstantDoubling
