#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/urltranslator.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLoggingCategory>

using namespace statetest;

namespace
{

struct UrlTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };
    ulvo::refptr<Property> property
        = map->registerProperty("/Client/Location", UrlTranslator::createInitialState(QUrl(), false), false);

    void SetUp() override
    {
        property->addObserver(observer.get());
        observer->clear();
    }
    UrlTranslator* translator() { return qobject_cast<UrlTranslator*>(property->translator().get()); }
    int sent() const { return observer->count("state"); }
};

} // namespace

TEST(UrlTranslatorFactory, DefaultStateIsAnEmptyEditableUrl)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    const State initial = factory->createInitialState(UrlTranslator::kStateType);
    EXPECT_EQ(initial.type(), 27);
    ASSERT_EQ(initial.size(), 2);
    EXPECT_EQ(initial.data()[0], 0); // alwaysSend
    EXPECT_EQ(initial.data()[1], 1); // editable
    ulvo::refptr<Translator> created(factory->createTranslator(nullptr, 27));
    EXPECT_NE(qobject_cast<UrlTranslator*>(created.get()), nullptr);
}

TEST_F(UrlTest, EmptyInitialStateIsEmptyNotLocalAndEditable)
{
    EXPECT_TRUE(translator()->url().isEmpty());
    EXPECT_FALSE(translator()->isLocalFile());
    EXPECT_TRUE(translator()->editable());
    EXPECT_EQ(translator()->string(), "");
    EXPECT_EQ(translator()->getType(), "DiscreteValue");
}

TEST_F(UrlTest, SetReadTextAndJsonRoundTrip)
{
    struct Case {
        QUrl url;
        bool local;
    };
    const Case cases[] = {
        { QUrl::fromLocalFile("/music/My Crate/track 01.flac"), true },
        { QUrl::fromLocalFile("/music/Ünïcode/"), true },
        { QUrl("https://library.invalid/path?q=a%20b"), false },
        { QUrl("smb://nas.invalid/share/dir/"), false },
    };
    ulvo::refptr<Property> other
        = map->registerProperty("/Client/Other", UrlTranslator::createInitialState(QUrl(), false), false);
    auto* copy = qobject_cast<UrlTranslator*>(other->translator().get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        translator()->setUrl(c.url);
        EXPECT_EQ(translator()->url(), c.url);
        EXPECT_EQ(translator()->string(), c.url.toString());
        EXPECT_EQ(translator()->getText(), c.url.toString());
        EXPECT_EQ(translator()->isLocalFile(), c.local);
        EXPECT_EQ(UrlTranslator::urlFromState(property->state()), c.url);

        QJsonObject json;
        translator()->toJson(json, property->state());
        EXPECT_EQ(json.value("url").toString(), c.url.toString());
        copy->fromJson(json);
        EXPECT_EQ(copy->url(), c.url);
    }
}

TEST_F(UrlTest, EqualUrlSendsOnlyWhenAlwaysSend)
{
    const QUrl url = QUrl::fromLocalFile("/music/a.wav");
    translator()->setUrl(url);
    EXPECT_EQ(sent(), 1);
    translator()->setUrl(url);
    EXPECT_EQ(sent(), 1);

    property->replace(UrlTranslator::createInitialState(url, true), false);
    observer->clear();
    const State before = property->state();
    translator()->setUrl(url);
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(property->state().data(), before.data()); // the unchanged state itself
}

TEST_F(UrlTest, LocalFileRoundTripsThroughJsonWithoutSending)
{
    translator()->setUrl(QUrl::fromLocalFile("/music/set list.m3u"));
    observer->clear();
    QJsonObject json;
    translator()->toJson(json, property->state());
    translator()->fromJson(json);
    EXPECT_EQ(sent(), 0);
    // A missing key reads as the empty URL.
    translator()->fromJson(QJsonObject());
    EXPECT_TRUE(translator()->url().isEmpty());
}

TEST_F(UrlTest, NewUrlKeepsBothFlagsAndEditableKeepsTheUrl)
{
    property->replace(UrlTranslator::stateFromUrl(QUrl("https://a.invalid/"), true, false), false);
    translator()->setUrl(QUrl("https://b.invalid/"));
    const State state = property->state();
    EXPECT_EQ(state.data()[state.size() - 2], 1);
    EXPECT_FALSE(translator()->editable());
    translator()->setEditable(true);
    EXPECT_TRUE(translator()->editable());
    EXPECT_EQ(translator()->url(), QUrl("https://b.invalid/"));
}

TEST_F(UrlTest, ShortStatesAndZeroBytesAreReadSafely)
{
    property->replace(State(27, "\1", 1), false);
    EXPECT_TRUE(translator()->url().isEmpty());
    EXPECT_TRUE(translator()->editable());
    translator()->setEditable(false);
    EXPECT_FALSE(translator()->editable());

    // The text ends at its first zero byte.
    property->replace(State(27, "http://x.invalid/\0junk\0\1", 24), false);
    EXPECT_EQ(translator()->url(), QUrl("http://x.invalid/"));
}

TEST(UrlTranslator, WrongTypeIsLoggedAndNothingIsSent)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/Client/Foreign");
    ulvo::refptr<UrlTranslator> urls(new UrlTranslator(property.get()));
    urls->setState(text("file:///x"));
    EXPECT_TRUE(urls->url().isEmpty());
    EXPECT_FALSE(urls->editable());
    urls->setUrl(QUrl("file:///y"));
    urls->setEditable(false);
    EXPECT_EQ(property->stateType(), -1);
    EXPECT_TRUE(log.contains("Url: Wrong Type"));
    QJsonObject json;
    urls->toJson(json, text("file:///x"));
    EXPECT_EQ(json.value("url").toString(), "");
    QLoggingCategory::setFilterRules(QString());
}
