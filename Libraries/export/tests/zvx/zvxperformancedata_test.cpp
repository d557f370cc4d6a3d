// The memo values of the older controller: times, cues, beats, overview,
// dates, comments, list names, letter folders and numbered names.
#include "export/zvxperformancedata.h"

#include "legacy/track.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/values/tribandvalues.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace
{

using namespace zvxconvert;

constexpr unsigned kUnset = 0xFFFFFFFFu;

QByteArray cueBlob(double mainCue, const std::vector<std::pair<unsigned, double>>& quickCues)
{
    CueData cues(8);
    cues.setMainCuePositionFromDeck(mainCue, -1);
    for (const auto& [index, position] : quickCues)
        cues.setQuickCuePosition(index, position);
    return cues.serialize();
}

TEST(ZvxPerformanceData, SamplePositionsBecomeTruncatedMillisecondsOrNothing)
{
    struct Case {
        double samples, offset, rate;
        std::optional<std::uint32_t> expected;
    } const cases[] = {
        { 44100, 0, 44100, 1000u },
        { 22049, 0, 44100, 499u },
        { 44100, 441, 44100, 1010u },
        { -5000, 0, 44100, 0u },
        { 1000, 0, 0, std::nullopt },
        { 1000, 0, -44100, std::nullopt },
        { 1000, 0, std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        { 1000, 0, std::numeric_limits<double>::infinity(), std::nullopt },
        { std::numeric_limits<double>::infinity(), 0, 44100, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(legacyTime(c.samples, c.offset, c.rate), c.expected) << c.samples << " at " << c.rate;
}

TEST(ZvxPerformanceData, CuesFillTheirSlotsAndUnsetOnesStayOrBecomeUnset)
{
    Legacy::Track record;
    record.setCuePoint(4, 777);
    EXPECT_TRUE(copyCues(cueBlob(44100, { { 0, 22049 }, { 1, 88200 } }), record, 44100, 0));
    EXPECT_EQ(record.getCuePoint(0), 1000u);
    EXPECT_EQ(record.getCuePoint(1), 499u);
    EXPECT_EQ(record.getCuePoint(2), 2000u);
    // Quick cue 3 unset: its slot is cleared.
    EXPECT_EQ(record.getCuePoint(4), kUnset);
    EXPECT_FALSE(copyCues(cueBlob(44100, { { 0, 22049 }, { 1, 88200 } }), record, 44100, 0));

    // An unset main cue stays unset, a rate of 0 converts nothing.
    Legacy::Track fresh;
    static_cast<void>(copyCues(cueBlob(-1, { { 0, 100 } }), fresh, 44100, 0));
    EXPECT_EQ(fresh.getCuePoint(0), kUnset);
    Legacy::Track noRate;
    EXPECT_FALSE(copyCues(cueBlob(44100, { { 0, 100 } }), noRate, 0, 0));
    EXPECT_EQ(noRate.getCuePoint(0), kUnset);
    EXPECT_EQ(noRate.getCuePoint(1), kUnset);
}

TEST(ZvxPerformanceData, BeatsCarryTheirSectionTempoInTenths)
{
    const ulvo::refptr<BeatGrid> grid(new BeatGrid(44100, 44100 * 10, 0, 120, true));
    Legacy::Track record;
    EXPECT_TRUE(copyBeats(grid->serialize(), 120.0, record, 44100));
    ASSERT_GT(record.beatPoints().getCount(), 15u);
    EXPECT_EQ(record.beatPoints().getBeatBPM(0), 1200u);
    EXPECT_EQ(record.beatPoints().getBeatPosition(1), 500u);
    EXPECT_FLOAT_EQ(record.getAverageBPM(), 120.0f);
    EXPECT_GE(record.beatAnchors().getNumberBeats(), 1u);
    // Written once: the same grid again changes nothing.
    EXPECT_FALSE(copyBeats(grid->serialize(), 120.0, record, 44100));
    Legacy::Track noRate;
    EXPECT_FALSE(copyBeats(grid->serialize(), 120.0, noRate, 0));
    EXPECT_EQ(noRate.beatPoints().getCount(), 0u);
}

TEST(ZvxPerformanceData, OverviewSumsAreNormalisedAndLongOnesFitTheMemo)
{
    Legacy::Track record;
    copyOverview({ TriBandRms(255, 0, 0), TriBandRms(255, 255, 255) }, record);
    const auto& bands = record.waveform().buffers();
    EXPECT_EQ(static_cast<std::uint8_t>(bands[0][0]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(bands[3][0]), 85);
    EXPECT_EQ(static_cast<std::uint8_t>(bands[3][1]), 255);

    Legacy::Track silent;
    copyOverview(std::vector<TriBandRms>(10, TriBandRms(0)), silent);
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(silent.waveform().buffers()[3][j], 0);

    // 5000 points: the memo's 1024, the loud last point kept in the last one.
    std::vector<TriBandRms> many(5000, TriBandRms(10));
    many.back() = TriBandRms(200);
    Legacy::Track resampled;
    copyOverview(many, resampled);
    const auto& fitted = resampled.waveform().buffers();
    EXPECT_EQ(static_cast<std::uint8_t>(fitted[0][0]), 10);
    EXPECT_EQ(static_cast<std::uint8_t>(fitted[0][1023]), 200);
    EXPECT_EQ(static_cast<std::uint8_t>(fitted[3][1023]), 255);
}

TEST(ZvxPerformanceData, DatesCommentsNamesAndFolders)
{
    EXPECT_EQ(legacyDate(QDateTime(QDate(2019, 3, 5), QTime(12, 0)).toSecsSinceEpoch()), 132317701u);

    const std::string ascii(300, 'a');
    EXPECT_EQ(cutUtf8(ascii, 250), std::string(250, 'a'));
    std::string multibyte;
    for (int i = 0; i < 100; ++i)
        multibyte += "\xE2\x82\xAC"; // 300 bytes of euro signs
    const std::string cut = cutUtf8(multibyte, 250);
    EXPECT_EQ(cut.size(), 249u);
    EXPECT_EQ(QString::fromStdString(cut).size(), 83);

    const std::pair<std::wstring, std::wstring> names[] = { { L".", L"_._" }, { L"..", L"_.._" }, { L"a/b", L"a_b" },
        { L"***", std::wstring(3, wchar_t(0xFF3F)) }, { L"___", std::wstring(3, wchar_t(0xFF3F)) },
        { L"--", std::wstring(2, wchar_t(0x07DF)) }, { L"-_-", L"-_-" }, { L"", L"" }, { L"Rock", L"Rock" } };
    for (const auto& [title, name] : names)
        EXPECT_EQ(legacyListName(title), name);

    struct Folder {
        QString artist, first, folder;
        bool drop;
    } const folders[] = { { "Artist Name", "Artist Name", "A/", false }, { "éclair", "éclair", "É/", false },
        { "Æther", "Æther", "Æ/", false }, { " lead space", " lead space", "#etc/", false },
        { "", "Unknown Artist", "#etc/Unknown/", true }, { " \u00A0\t", "x", "#etc/Unknown/", true },
        { "!bang", "!bang", "#etc/", false }, { "9lives", "9lives", "9/", false } };
    for (const Folder& f : folders) {
        const LetterFolder chosen = letterFolder(f.artist, f.first);
        EXPECT_EQ(chosen.folder, f.folder) << f.artist.toStdString();
        EXPECT_EQ(chosen.dropFirst, f.drop) << f.artist.toStdString();
    }

    EXPECT_EQ(numberedName("abc.flac", 1), "abc 1.flac");
    EXPECT_EQ(numberedName("name.mp3", 0), "name 0.mp3");
    EXPECT_EQ(numberedName("noext", 2), "noext 2");
}

} // namespace
