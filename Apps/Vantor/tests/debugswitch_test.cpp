#include "DebugSwitch.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/stringtranslator.h"
#include "VantorLogging.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace
{

struct DebugSwitchTest : ::testing::Test {
    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    QTemporaryDir dir;
    QString stateFile = dir.filePath("VantorDebugState.json");

    void SetUp() override { map->captureIdleThreadId(); }
};

} // namespace

TEST_F(DebugSwitchTest, OnlyTheWholeArgumentCreatesTheController)
{
    log_vantor_gui();
    for (const QStringList& arguments : { QStringList { "Solvane" }, QStringList { "Solvane", "-aaaa" },
             QStringList { "Solvane", "--aaa" }, QStringList { "Solvane", "-s", "aaa" } }) {
        EXPECT_FALSE(DebugSwitch::createIfRequested(map.get(), arguments, stateFile))
            << arguments.join(' ').toStdString();
    }
    EXPECT_FALSE(map->propertyExists("/Debug/ulvo.vantor.gui"));
    EXPECT_FALSE(QFile::exists(stateFile));
}

TEST_F(DebugSwitchTest, TheSwitchIsMatchedInAnyCase)
{
    EXPECT_TRUE(DebugSwitch::requested({ "Solvane", "-AAA" }));
    EXPECT_TRUE(DebugSwitch::requested({ "Solvane", "-aAa" }));
    EXPECT_FALSE(DebugSwitch::requested({ "Solvane", "-AAAA" }));
}

TEST_F(DebugSwitchTest, WithTheSwitchCategoriesGetTheirPropertiesAndAreSaved)
{
    log_vantor_gui();
    {
        ulvo::refptr<DebugController> controller
            = DebugSwitch::createIfRequested(map.get(), { "Solvane", "-s", "KS05", "-aaa" }, stateFile);
        ASSERT_TRUE(controller);
        EXPECT_EQ(QString::fromStdString(controller->path()), "/Debug");
        ASSERT_TRUE(map->propertyExists("/Debug/ulvo.vantor.gui"));
        EXPECT_EQ(StringTranslator::stringFromState(map->getProperty("/Debug/ulvo.vantor.gui")->state()), "0011");
    }
    EXPECT_TRUE(QFile::exists(stateFile));
}
