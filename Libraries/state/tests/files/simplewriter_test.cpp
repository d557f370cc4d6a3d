#include "statetestsupport.h"

#include "state/translators/childlisttranslator.h"
#include "state/files/simplewriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

using namespace statetest;

namespace
{

struct SimpleWriterTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    void SetUp() override
    {
        map->registerProperty(
            "/Scheme/children", ChildListTranslator::createInitialState({ "A", "Empty", "Sub", "B" }), true);
        map->registerProperty("/Scheme/A", text("1"), true);
        map->getProperty("/Scheme/Empty"); // no translator: no line
        map->registerProperty("/Scheme/Sub/children", ChildListTranslator::createInitialState({ "C" }), true);
        map->registerProperty("/Scheme/Sub/C", text("deep"), true);
        map->registerProperty("/Scheme/B", text("off"), true);
    }
    QString dump(const QString& path, bool expected = true)
    {
        QString text;
        QTextStream out(&text);
        EXPECT_EQ(SimpleWriter::dump(&out, map.get(), path), expected);
        out.flush();
        return text;
    }
};

} // namespace

TEST_F(SimpleWriterTest, OneLinePerPropertyInChildOrder)
{
    EXPECT_EQ(dump("/Scheme/"), "/Scheme/A\t1\n/Scheme/Sub/C\tdeep\n/Scheme/B\toff\n");
    EXPECT_EQ(dump("/Nowhere/"), "");
}

TEST_F(SimpleWriterTest, AChildrenPropertyOfAnotherTypeEndsTheDump)
{
    map->registerProperty("/Scheme/Sub/children", text("not a list"), true);
    EXPECT_EQ(dump("/Scheme/", false), "/Scheme/A\t1\n");
}

TEST_F(SimpleWriterTest, SavesToAFileAndMasksAccessKeys)
{
    map->registerProperty("/CrashHandling/children", ChildListTranslator::createInitialState({ "UploadUrl" }), true);
    map->registerProperty(
        "/CrashHandling/UploadUrl/children", ChildListTranslator::createInitialState({ "solvane" }), true);
    map->registerProperty("/CrashHandling/UploadUrl/solvane", text("https://h.invalid/?key=secret"), true);
    QTemporaryDir dir;
    const QString file = dir.filePath("a.scheme");
    ASSERT_TRUE(SimpleWriter::save(file, map.get(), "/CrashHandling/"));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(in.readAll());
    EXPECT_TRUE(written.startsWith("/CrashHandling/UploadUrl/solvane\t"));
    EXPECT_FALSE(written.contains("secret"));
    EXPECT_FALSE(SimpleWriter::save(dir.filePath("missing/a.scheme"), map.get(), "/Scheme/"));
}
