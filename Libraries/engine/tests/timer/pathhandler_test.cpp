#include "engine/zqvantorpathhandler.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{

TEST(ZqVantorPathHandler, ExpandsTheFolderTokensAndRefusesPathsThatLeaveTheirFolder)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->registerProperty("/Client/Locations/RenderedDrumLoopsPath",
        StringTranslator::createInitialState("/data/user/Loops", false), true);
    map->registerProperty(
        "/Client/Locations/SampleMetaDataPath", StringTranslator::createInitialState("/data/user/Meta", false), true);
    ZqVantorPathHandler handler;
    handler.setStateMap(map.get());

    struct Row {
        const char* path;
        const char* resolved; // null: nothing
    };
    const Row rows[] = {
        { "$RenderedDrumLoops/x.wav", "/data/user/Loops/x.wav" },
        { "$RenderedDrumLoopsx.wav", "/data/user/Loopsx.wav" },
        { "$RenderedDrumLoops/../../etc/passwd", nullptr },
        { "$RenderedDrumLoops/a/../b.wav", nullptr },
        { "/elsewhere/x.wav", nullptr },
        { "$SampleMetaData/x.json", nullptr }, // resolving knows one token
        { "", nullptr },
    };
    testsupport::LogCapture log;
    for (const Row& row : rows) {
        const std::unique_ptr<char[]> resolved(handler.resolvePath(row.path));
        if (row.resolved)
            EXPECT_STREQ(resolved.get(), row.resolved) << row.path;
        else
            EXPECT_EQ(resolved.get(), nullptr) << row.path;
    }
    EXPECT_EQ(log.count(QStringLiteral("leaving its folder")), 2);

    bool refused = false;
    EXPECT_TRUE(handler
                    .expand(QStringLiteral("$SampleMetaData/../../etc/passwd"), QStringLiteral("$SampleMetaData"),
                        QStringLiteral("SampleMetaDataPath"), true, &refused)
                    .isNull());
    EXPECT_TRUE(refused);
    EXPECT_EQ(handler.openRead("$SampleMetaData/../../etc/passwd"), nullptr);
    EXPECT_EQ(handler.openWrite("$SampleMetaData/../x"), nullptr);
    EXPECT_EQ(handler.expand(QStringLiteral("$SampleMetaData/a.json"), QStringLiteral("$SampleMetaData"),
                  QStringLiteral("SampleMetaDataPath"), true, nullptr),
        QStringLiteral("/data/user/Meta/a.json"));
}

TEST(ZqVantorPathHandler, WithoutAStateTreeOrLocationNothingIsResolved)
{
    ZqVantorPathHandler handler;
    EXPECT_EQ(handler.resolvePath("$RenderedDrumLoops/x.wav"), nullptr);
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    handler.setStateMap(map.get());
    EXPECT_EQ(handler.resolvePath("$RenderedDrumLoops/x.wav"), nullptr) << "no such location";
    EXPECT_TRUE(handler.resolve("$RenderedDrumLoops/x.wav").empty());
}

} // namespace
