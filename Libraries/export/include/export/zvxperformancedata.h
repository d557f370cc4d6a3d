#pragma once
// What a drive conversion for the older controller writes into a track's
// memo, computed from the library's performance data: cue times, beats and
// anchors, and the four-band overview. Plain functions over decoded values,
// so that each rule is tested without a drive; the conversion job decodes
// the blobs and hands the values in.
//
// Times are milliseconds: trunc((samples + offset) / rate * 1000), negative
// results clamped to 0; a rate that is not a finite number above 0 gives no
// time at all (the caller leaves the memo's times as they are).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Legacy
{
class Track;
}

struct TriBandRms;

namespace zvxconvert
{

constexpr std::size_t kOverviewPoints = 1024;

// None when the rate is unusable or the position is not a finite number.
std::optional<std::uint32_t> legacyTime(double samples, double offset, double sampleRate);
bool isUsableSampleRate(double sampleRate);

// The eight quick cues and the main cue of a cue blob (uncompressed), -1 for
// an unset quick cue. Writes slot 0 and slots 1..8 of the record; an unset
// quick cue clears its slot. True when a slot changed.
bool copyCues(const QByteArray& cueBlob, Legacy::Track& record, double sampleRate, double offset);

// The beats of a grid blob (uncompressed) with their section tempo x 10 and
// the grid's anchors; the record's average tempo becomes the grid's mean, the
// beat list's the track's analysed tempo. True when the beats were written.
bool copyBeats(const QByteArray& gridBlob, double analysedBpm, Legacy::Track& record, double sampleRate);

// Bands 0..2 from the points (resampled to 1024 when there are more), band 3
// their normalised sum: the loudest point 255, all-silent points 0.
void copyOverview(const std::vector<TriBandRms>& points, Legacy::Track& record);

// (year << 16) + ((month - 1) << 8) + day of the local calendar date.
std::uint32_t legacyDate(std::int64_t secondsSinceEpoch);

// At most `bytes` bytes of UTF-8, never cutting a character.
std::string cutUtf8(const std::string& text, std::size_t bytes);

// A list title as a legacy file or folder name: "." and ".." made "_._"
// and "_.._", the nine characters no file name holds made "_", a name of
// underscores only made U+FF3F each, one of hyphens only U+07DF each.
std::wstring legacyListName(const std::wstring& title);

// The letter folder of the legacy music folder for an artist and the
// track's first packed folder: "#etc/Unknown/" for a blank artist (the
// first folder is then dropped), the upper-cased first character of the
// folder for an artist starting with a letter or digit, "#etc/" otherwise.
struct LetterFolder {
    QString folder;
    bool dropFirst = false;
    bool byLetter = false;
};
LetterFolder letterFolder(const QString& artist, const QString& firstFolder);

// The numbered form of a file name: " n" before the last "." ("abc 1.flac");
// at the end for a name without one.
QString numberedName(const QString& fileName, int n);

} // namespace zvxconvert
