#include "Utils.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

TEST(Utils, GetDirPrefersTheProgramsFolderElseTheInstalledShareFolder)
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    // The test program's folder holds its build files, for one.
    ASSERT_TRUE(programFolder.exists("CMakeFiles"));
    EXPECT_EQ(Utils::getDir("CMakeFiles"), programFolder.absoluteFilePath("CMakeFiles"));

    QDir prefix = programFolder;
    ASSERT_TRUE(prefix.cdUp());
    EXPECT_EQ(Utils::getDir("translations"), prefix.absoluteFilePath("share/solvane/translations"));
}

TEST(Utils, AbbreviateMoreShortensStepByStep)
{
    struct Step {
        const char* text;
        const char* result;
        int levelAfter;
    };
    int level = -1;
    const Step steps[] = {
        { "  Deck   One ", "Deck One", 1 },
        { "Deck One", "DeckOne", 2 },
        { "DeckOne", "DeckOn", 2 },
        { "DeckOn", "Deckn", 2 },
        { "Deckn", "Dckn", 2 },
        { "Dckn", "Dcn", 3 },
        { "Dcn", "Dn", 3 },
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Utils::abbreviateMore(step.text, level), step.result) << step.text;
        EXPECT_EQ(level, step.levelAfter) << step.text;
    }
    level = -1;
    EXPECT_EQ(Utils::abbreviateMore("Deck", level), "Dck"); // nothing to simplify or join
    EXPECT_EQ(level, 2);
    level = 1;
    EXPECT_EQ(Utils::abbreviateMore("a b c", level), "aBC");
    level = 4;
    EXPECT_EQ(Utils::abbreviateMore("Deck One", level), "Deck One");
    level = 3;
    EXPECT_EQ(Utils::abbreviateMore("", level), "");
}

TEST(Utils, CloneStateCopiesTheStateToAnotherPath)
{
    ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
    map->captureIdleThreadId();
    map->registerProperty("/GUI/From", StringTranslator::createInitialState("text", false), false);

    EXPECT_FALSE(Utils::cloneState(map.get(), "/GUI/Missing", "/GUI/NotCreated"));
    EXPECT_FALSE(map->propertyExists("/GUI/NotCreated"));

    ASSERT_TRUE(Utils::cloneState(map.get(), "/GUI/From", "/GUI/To"));
    EXPECT_EQ(StringTranslator::stringFromState(map->getProperty("/GUI/To")->state()), "text");
    // A copy: changing the source leaves the clone.
    map->getProperty("/GUI/From")->replace(StringTranslator::createInitialState("other", false), true);
    EXPECT_EQ(StringTranslator::stringFromState(map->getProperty("/GUI/To")->state()), "text");
    EXPECT_EQ(meterStateMap(), nullptr);
}
