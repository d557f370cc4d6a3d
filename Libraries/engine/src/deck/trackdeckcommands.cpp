#include "engine/deck/trackdeckcommands.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace TrackDeckCommands
{

double nudgeFactorOnPress(ulvoDj::PlayDirection direction) noexcept
{
    switch (direction) {
    case ulvoDj::PlayDirection::Forward:
        return kNudgeForwardFactor;
    case ulvoDj::PlayDirection::Backward:
        return kNudgeBackwardFactor;
    }
    return kNoNudgeFactor;
}

NudgeAfterRelease nudgeAfterRelease(bool forwardHeld, bool backwardHeld) noexcept
{
    if (forwardHeld)
        return { false, kNudgeForwardFactor };
    if (backwardHeld)
        return { false, kNudgeBackwardFactor };
    return { true, kNoNudgeFactor };
}

int quantizeThirtySecondNotes(int listIndex, bool listIncludesOff, bool quantizeEnabled) noexcept
{
    int sizeIndex = listIndex;
    if (listIncludesOff) {
        if (listIndex < 1)
            return 0;
        sizeIndex = listIndex - 1;
    } else if (!quantizeEnabled) {
        return 0;
    }
    if (sizeIndex < 0 || sizeIndex >= static_cast<int>(kQuantizeSizes.size()))
        return 0;
    return kQuantizeSizes[static_cast<std::size_t>(sizeIndex)];
}

double flooredTempo(double bpm, double originalBpm) noexcept
{
    const double floor = originalBpm * kTempoFloorFactor;
    return bpm > floor ? bpm : floor;
}

QString fileNamePart(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

namespace
{
QString withoutTrailingSlash(QString root)
{
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

bool holds(const QString& root, const QString& path)
{
    if (root.isEmpty())
        return false;
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}
} // namespace

QString driveRootOf(const QString& path, const QStringList& driveRoots)
{
    QString best;
    for (const QString& candidate : driveRoots) {
        const QString root = withoutTrailingSlash(candidate);
        if (holds(root, path) && root.size() > best.size())
            best = root;
    }
    if (!best.isEmpty())
        return best;
    // The mount point of the nearest folder that exists (a file that went
    // away still names its drive).
    QFileInfo existing(path);
    while (!existing.exists() && !existing.isRoot() && existing.path() != existing.filePath())
        existing = QFileInfo(existing.path());
    return withoutTrailingSlash(QStorageInfo(existing.filePath()).rootPath());
}

QString networkTrackPath(
    const QString& path, const QString& networkId, const QString& driveRoot, const QString& driveName)
{
    const QString id = networkId.size() >= 2 ? networkId.mid(1, networkId.size() - 2) : QString();
    const QString normalised = path.normalized(QString::NormalizationForm_C);
    const QString root = withoutTrailingSlash(driveRoot.normalized(QString::NormalizationForm_C));
    QString rest = holds(root, normalised) ? normalised.mid(root.size()) : normalised;
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return QStringLiteral("net://") + id + QLatin1Char('/') + driveName + QLatin1Char('/') + rest;
}

QString lengthText(int seconds)
{
    const int total = std::max(0, seconds);
    const QLatin1Char zero('0');
    if (total < 3600)
        return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(total / 3600).arg(total / 60 % 60, 2, 10, zero).arg(total % 60, 2, 10, zero);
}

} // namespace TrackDeckCommands
