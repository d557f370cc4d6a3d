// The memo values of the older controller from the library's performance data.
#include "export/zvxperformancedata.h"

#include "legacy/track.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/values/tribandvalues.h"

#include <QDateTime>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zvxconvert
{

namespace
{

constexpr unsigned kQuickCues = 8;
constexpr unsigned kUnset = 0xFFFFFFFFu;
constexpr double kLargestTime = 4294967294.0;

// Sets a slot when it reads otherwise; true when it changed.
bool setSlot(Legacy::Track& record, int slot, std::uint32_t value)
{
    if (record.getCuePoint(slot) == value)
        return false;
    record.setCuePoint(slot, value);
    return true;
}

bool clearSlot(Legacy::Track& record, int slot)
{
    if (record.getCuePoint(slot) == kUnset)
        return false;
    record.removeCuePoint(slot);
    return true;
}

} // namespace

bool isUsableSampleRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate > 0.0;
}

std::optional<std::uint32_t> legacyTime(double samples, double offset, double sampleRate)
{
    if (!isUsableSampleRate(sampleRate) || !std::isfinite(samples) || !std::isfinite(offset))
        return std::nullopt;
    const double milliseconds = std::trunc((samples + offset) / sampleRate * 1000.0);
    if (!std::isfinite(milliseconds))
        return std::nullopt;
    // 0xFFFFFFFF reads as "unset": the largest time stays below it.
    return static_cast<std::uint32_t>(std::clamp(milliseconds, 0.0, kLargestTime));
}

bool copyCues(const QByteArray& cueBlob, Legacy::Track& record, double sampleRate, double offset)
{
    if (cueBlob.isEmpty() || !isUsableSampleRate(sampleRate))
        return false;
    CueData cues(kQuickCues);
    cues.deserialize(cueBlob, static_cast<int>(kQuickCues));
    bool changed = false;
    // An unset main cue stays unset rather than becoming the track start.
    if (cues.mainCuePosition() == QuickCue::kNoQuickCue) {
        changed = clearSlot(record, 0) || changed;
    } else if (const auto time = legacyTime(cues.mainCuePosition(), offset, sampleRate)) {
        changed = setSlot(record, 0, *time) || changed;
    }
    for (unsigned i = 0; i < kQuickCues; ++i) {
        const int slot = static_cast<int>(i) + 1;
        const auto time = cues.exists(i) ? legacyTime(cues.quickCuePosition(i), offset, sampleRate) : std::nullopt;
        changed = (time ? setSlot(record, slot, *time) : clearSlot(record, slot)) || changed;
    }
    return changed;
}

bool copyBeats(const QByteArray& gridBlob, double analysedBpm, Legacy::Track& record, double sampleRate)
{
    if (gridBlob.isEmpty() || !isUsableSampleRate(sampleRate))
        return false;
    ulvo::refptr<BeatGrid> grid;
    try {
        grid = ulvo::refptr<BeatGrid>(new BeatGrid(gridBlob));
    } catch (const BeatGridFormatError&) {
        return false;
    }
    const std::vector<BeatInfo> beats = grid->getBeatInfos(0.0, 280.0);
    const double mean = grid->getMeanTempoInBpm();
    Legacy::BeatPoints& list = record.beatPoints();
    if (list.getAverageBPM() == static_cast<float>(mean) && list.getCount() == beats.size())
        return false;
    record.setAverageBPM(static_cast<float>(mean));
    list.setAverageBPM(static_cast<float>(analysedBpm));
    for (const BeatInfo& beat : beats) {
        const auto time = legacyTime(beat.position, 0.0, sampleRate);
        if (!time)
            continue;
        const double tempo
            = grid->getTempoInBpmAfterPositionInBeats(grid->positionInSamplesToPositionInBeats(beat.position));
        const double tenths = std::isfinite(tempo) ? std::clamp(std::round(tempo * 10.0), 0.0, kLargestTime) : 0.0;
        list.addBeat(*time, static_cast<unsigned>(tenths));
    }
    const BeatAnchorCollection anchors = grid->getBeatAnchorCollection();
    if (anchors.getNumberOfAnchors() > 0) {
        for (auto it = anchors.getFirstAnchorIterator();; ++it) {
            const auto time = legacyTime(it->samplePosition, 0.0, sampleRate);
            const double signedLimit = static_cast<double>(std::numeric_limits<int>::max());
            record.beatAnchors().addPrimeBeatPoint(
                static_cast<int>(std::min(static_cast<double>(time.value_or(0)), signedLimit)), it->beatsToNextAnchor);
            if (anchors.isLastAnchorIterator(it))
                break;
        }
    }
    return true;
}

void copyOverview(const std::vector<TriBandRms>& points, Legacy::Track& record)
{
    if (points.empty())
        return;
    // More points than the memo holds: each of the 1024 takes the loudest of its span.
    std::vector<TriBandRms> fitted;
    const std::vector<TriBandRms>* used = &points;
    if (points.size() > kOverviewPoints) {
        fitted.resize(kOverviewPoints);
        for (std::size_t j = 0; j < kOverviewPoints; ++j) {
            const std::size_t first = j * points.size() / kOverviewPoints;
            const std::size_t last = std::max(first + 1, (j + 1) * points.size() / kOverviewPoints);
            TriBandRms loudest;
            for (std::size_t k = first; k < last; ++k) {
                loudest.low = std::max(loudest.low, points[k].low);
                loudest.mid = std::max(loudest.mid, points[k].mid);
                loudest.high = std::max(loudest.high, points[k].high);
            }
            fitted[j] = loudest;
        }
        used = &fitted;
    }
    Legacy::Waveform::Buffers bands {};
    std::vector<float> sums(used->size());
    float largest = std::numeric_limits<float>::min();
    for (std::size_t j = 0; j < used->size(); ++j) {
        const TriBandRms& point = (*used)[j];
        bands[0][j] = static_cast<std::int8_t>(point.low);
        bands[1][j] = static_cast<std::int8_t>(point.mid);
        bands[2][j] = static_cast<std::int8_t>(point.high);
        sums[j] = point.low / 255.0f + point.mid / 255.0f + point.high / 255.0f;
        largest = std::max(largest, sums[j]);
    }
    const float scale = 255.0f / largest;
    for (std::size_t j = 0; j < used->size(); ++j)
        bands[3][j] = static_cast<std::int8_t>(
            static_cast<std::uint8_t>(std::clamp(std::roundf(sums[j] * scale), 0.0f, 255.0f)));
    Legacy::Waveform waveform;
    waveform.setData(bands);
    record.setWaveform(waveform);
}

std::uint32_t legacyDate(std::int64_t secondsSinceEpoch)
{
    const QDate date = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).date();
    if (!date.isValid() || date.year() < 0 || date.year() > 0xFFFF)
        return 0;
    return (static_cast<std::uint32_t>(date.year()) << 16) + (static_cast<std::uint32_t>(date.month() - 1) << 8)
        + static_cast<std::uint32_t>(date.day());
}

std::string cutUtf8(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::wstring legacyListName(const std::wstring& title)
{
    if (title == L"..")
        return L"_.._";
    if (title == L".")
        return L"_._";
    std::wstring name = title;
    for (wchar_t& c : name)
        if (std::wstring(L"\\/:?\"<>|*").find(c) != std::wstring::npos)
            c = L'_';
    if (name.empty())
        return name;
    if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return c == L'_'; }))
        return std::wstring(name.size(), static_cast<wchar_t>(0xFF3F));
    if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return c == L'-'; }))
        return std::wstring(name.size(), static_cast<wchar_t>(0x07DF));
    return name;
}

LetterFolder letterFolder(const QString& artist, const QString& firstFolder)
{
    LetterFolder result;
    const QVector<uint> artistPoints = artist.toUcs4();
    const bool blank = std::all_of(artistPoints.begin(), artistPoints.end(), [](uint c) { return QChar::isSpace(c); });
    if (blank) {
        result.folder = QStringLiteral("#etc/Unknown/");
        result.dropFirst = true;
        return result;
    }
    const uint first = artistPoints.front();
    const bool ascii
        = (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    const QVector<uint> folderPoints = firstFolder.toUcs4();
    if ((ascii || (first >= 0x80 && QChar::isLetterOrNumber(first))) && !folderPoints.isEmpty()) {
        result.folder = QString::fromUcs4(&folderPoints.front(), 1).toUpper() + QLatin1Char('/');
        result.byLetter = true;
        return result;
    }
    result.folder = QStringLiteral("#etc/");
    return result;
}

QString numberedName(const QString& fileName, int n)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(" %1").arg(n);
    if (dot <= 0)
        return fileName + number;
    return fileName.left(dot) + number + fileName.mid(dot);
}

} // namespace zvxconvert
