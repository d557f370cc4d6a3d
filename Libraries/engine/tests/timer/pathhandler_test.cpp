#include "engine/zqvantorpathhandler.h"

#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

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

StateMap* g_contentLocations = nullptr;

ZqPathHandler* contentPathHandler()
{
    auto* handler = new ZqVantorPathHandler;
    handler->setStateMap(g_contentLocations);
    return handler;
}

TEST(ZqVantorPathHandler, ServesTheContentCacheItsFolderTokens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(
        QProcess::execute("sox",
            { "-r", "44100", "-c", "1", "-n", "-b", "16", dir.filePath("a.wav"), "synth", "100s", "sine", "440" }),
        0);
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->registerProperty("/Client/Locations/ImportedAudioPath",
        StringTranslator::createInitialState(dir.path().toStdString(), false), true);
    g_contentLocations = map.get();
    ZqPathHandler::setZqPathHandler(&contentPathHandler);
    {
        ZqContent content;
        ZqContentItem* item = content.load("$ImportedAudio/a.wav", true, false);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isSample());
        EXPECT_EQ(static_cast<Sample*>(item)->frames, 100);
        item->release();
        testsupport::LogCapture log;
        EXPECT_EQ(content.load("$ImportedAudio/../a.wav", true, false), nullptr);
        EXPECT_EQ(log.count(QStringLiteral("leaving its folder")), 1);
        // The session token is not the handler's: it resolves to nothing.
        EXPECT_EQ(content.getPathHandler()->resolvePath("%Session/a.wav"), nullptr);
    }
    ZqPathHandler::setZqPathHandler(nullptr);
    g_contentLocations = nullptr;
}

} // namespace
