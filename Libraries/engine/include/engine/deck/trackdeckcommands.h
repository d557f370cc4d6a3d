#pragma once
// The rules a track deck's commands follow, as plain functions: the nudge
// factors of the two nudge buttons, the quantisation grid sizes, the tempo
// floor of sync's tempo changes, and the name, network path and length text
// a loaded file is published under.

#include "playback/deck/position/playdirection.h"

#include <QString>
#include <QStringList>

#include <array>

namespace TrackDeckCommands
{

// Nudging speeds the deck up or slows it down by these factors while held.
constexpr double kNudgeForwardFactor = 1.075;
constexpr double kNudgeBackwardFactor = 0.925;
constexpr double kNoNudgeFactor = 1.0;

// The factor of a pressed nudge button.
double nudgeFactorOnPress(ulvoDj::PlayDirection direction) noexcept;

// What a released nudge button leaves: the held one goes on nudging, with
// none held the nudge stops at factor 1.
struct NudgeAfterRelease {
    bool stop = true;
    double factor = kNoNudgeFactor;
};
NudgeAfterRelease nudgeAfterRelease(bool forwardHeld, bool backwardHeld) noexcept;

// The quantisation grid sizes in thirty-second notes, in the order of the
// QuantizeToGrid list (after its off entry when it has one).
constexpr std::array<int, 5> kQuantizeSizes { 1, 2, 4, 8, 32 };

// The quantisation for the QuantizeToGrid list's index: with an off entry
// in the list (`listIncludesOff`) index 0 is off; without one, the
// QuantizeEnabled switch decides. 0 (off) for an index outside the list.
int quantizeThirtySecondNotes(int listIndex, bool listIncludesOff, bool quantizeEnabled) noexcept;

// Sync never slows a deck below this share of its track's original tempo.
constexpr double kTempoFloorFactor = 0.00451688;
double flooredTempo(double bpm, double originalBpm) noexcept;

// The part of a path after its last "/" (the whole path without one).
QString fileNamePart(const QString& path);

// The root of the drive that holds `path`: the longest of `driveRoots` that
// contains it, else the mount point the file system reports.
QString driveRootOf(const QString& path, const QStringList& driveRoots);

// "net://" + the network id without its first and last character + "/" +
// the drive's name + "/" + the path below the drive's root. The path is
// taken in NFC, as peers compare it.
QString networkTrackPath(
    const QString& path, const QString& networkId, const QString& driveRoot, const QString& driveName);

// A track's length as the deck shows it: "M:SS" below an hour ("0:30"),
// "H:MM:SS" from an hour on; a negative length shows as "0:00".
QString lengthText(int seconds);

} // namespace TrackDeckCommands
