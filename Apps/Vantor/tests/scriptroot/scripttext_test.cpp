#include "scriptroot/ScriptDialogRules.h"
#include "scriptroot/ScriptText.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

using namespace scriptroot;

TEST(ScriptText, ContainsIsExactAndNeverForAnEmptyValue)
{
    const QStringList list { "Deck 1", "", "deck 2" };
    EXPECT_TRUE(contains(list, "Deck 1"));
    EXPECT_FALSE(contains(list, "Deck 2"));
    EXPECT_FALSE(contains(list, "Deck"));
    EXPECT_FALSE(contains(list, "")); // although the list holds an empty text
}

TEST(ScriptText, RemoveFileTypesKeepsTheOrderOfWhatIsLeft)
{
    const QStringList list { "a.mp3", "b.WAV", "c.flac", "d.wav.txt", "e.Mp3" };
    EXPECT_EQ(removeFileTypesFromList({ ".mp3", ".wav" }, list), (QStringList { "c.flac", "d.wav.txt" }));
    EXPECT_EQ(removeFileTypesFromList({}, list), list);
    EXPECT_EQ(removeFileTypesFromList({ "" }, list), list);
}

TEST(ScriptText, RoundNumberUsesFixedNotation)
{
    EXPECT_EQ(roundNumber(127.456, 2), "127.46");
    EXPECT_EQ(roundNumber(127.5, 0), "128");
    EXPECT_EQ(roundNumber(-0.26, 1), "-0.3");
    EXPECT_EQ(roundNumber(1.0, -1), "1.000000");
}

TEST(ScriptText, AbbreviateShortensUntilTheTextFits)
{
    const QFont font = QGuiApplication::font();
    const QFontMetricsF metrics(font);
    const auto width = [&](const QString& text) { return metrics.tightBoundingRect(text).width(); };
    ASSERT_GT(width("DeckOne"), width("DeckOn")) << "the test needs a font with real widths";

    EXPECT_EQ(abbreviate("Deck One", 100000, font), "Deck One");
    EXPECT_EQ(abbreviate("  Deck   One ", int(std::ceil(width("DeckOn"))), font), "DeckOn");
    // With no room at all the steps run out: vowels go, then one middle character.
    EXPECT_EQ(abbreviate("Deck One", 0, font), "Dcn");
}

TEST(ScriptDialogRules, SaveModeAddsTheFiltersExtension)
{
    struct Case {
        const char* result;
        bool save;
        bool directory;
        const char* filter;
        bool fileNameOnly;
        const char* value;
    };
    const Case cases[] = {
        { "/music/set", true, false, "*.json", false, "/music/set.json" },
        { "/music/set.JSON", true, false, "*.json", false, "/music/set.JSON" },
        { "/music/set", true, false, "", false, "/music/set" },
        { "/music/set", true, false, "*", false, "/music/set" },
        { "/music/set", false, false, "*.json", false, "/music/set" }, // open dialogs add nothing
        { "/music/sets", true, true, "*.json", false, "/music/sets" },
        { "/music/set", true, false, "*.m3u8", true, "set.m3u8" },
        { "/music/a.b/set", false, false, "", true, "set" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialogValue(c.result, { c.save, c.directory }, c.filter, c.fileNameOnly), c.value)
            << c.result << " " << c.filter;
    }
}

TEST(ScriptDialogRules, SaveDialogFilterAndNextFolder)
{
    EXPECT_EQ(saveDialogFilter(""), "");
    EXPECT_EQ(saveDialogFilter("*.json"), "*.json");
    EXPECT_EQ(saveDialogFilter("Playlist.m3u"), "*.m3u");
    EXPECT_EQ(saveDialogFilter("json"), "*json");
    EXPECT_EQ(nextDialogFolder("/music/sets/a.json", { true, false }), "/music/sets");
    EXPECT_EQ(nextDialogFolder("/music/sets", { false, true }), "/music/sets");
}
