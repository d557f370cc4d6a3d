// Byte-array, buffer and colour translators.

#include "testsupport/logcapture.h"
#include "translatorfixture.h"

#include "state/translators/buffertranslator.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/cutils.h"

using namespace statetest;

TEST(ByteArrayTranslator, SetsReadsAndAlwaysSends)
{
    TranslatorFixture<ByteArrayTranslator> f(ByteArrayTranslator::createInitialState());
    ASSERT_NE(f.translator(), nullptr);
    EXPECT_EQ(f.state().size(), 0);
    EXPECT_EQ(f.state().data(), nullptr);

    const QByteArray bytes("a\0b\xff", 4);
    f.translator()->setByteArray(bytes);
    f.translator()->setByteArray(bytes);
    EXPECT_EQ(f.sent(), 2) << "unchanged bytes are sent again";
    EXPECT_EQ(f.translator()->getByteArray(), bytes);
    EXPECT_EQ(qtProperty(f.translator(), "bytearray").toByteArray(), bytes);
    EXPECT_EQ(qtProperty(f.translator(), "size").toULongLong(), 4u);

    f.translator()->setByteArray(QByteArray());
    EXPECT_EQ(f.state().type(), 15);
    EXPECT_EQ(f.state().size(), 0);
    EXPECT_EQ(f.translator()->getSize(), 0u);
}

TEST(ByteArrayTranslator, JsonRoundTripKeepsEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    const struct {
        QByteArray bytes;
        QString base64;
    } cases[] = {
        { QByteArray(), "" },
        { QByteArray("\0", 1), "AA==" },
        { QByteArray("ab"), "YWI=" },
        { all, QString::fromLatin1(all.toBase64()) },
    };
    TranslatorFixture<ByteArrayTranslator> f(ByteArrayTranslator::createInitialState());
    for (const auto& c : cases) {
        f.translator()->setByteArray(c.bytes);
        QJsonObject json;
        f.translator()->toJson(json, f.state());
        EXPECT_EQ(json.value("state").toString(), c.base64);
        f.translator()->setByteArray("other");
        const int before = f.sent();
        f.translator()->fromJson(json);
        EXPECT_EQ(f.sent(), before + 1);
        EXPECT_EQ(f.translator()->getByteArray(), c.bytes);
    }

    f.translator()->fromJson(QJsonObject { { "state", "Y*W!I=" } });
    EXPECT_EQ(f.translator()->getByteArray(), QByteArray("ab")) << "characters outside the alphabet are skipped";
    f.translator()->fromJson(QJsonObject {});
    EXPECT_TRUE(f.translator()->getByteArray().isEmpty());
}

TEST(ByteArrayTranslator, ForeignStateReadsAsWrongTypeAndSetsNothing)
{
    DebugLines debug;
    LogCapture log;
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<ByteArrayTranslator> translator = detached<ByteArrayTranslator>(map.get(), State(8, "abc", 3));
    EXPECT_TRUE(translator->getByteArray().isEmpty());
    EXPECT_EQ(translator->getSize(), 0u);
    EXPECT_TRUE(log.contains("ByteArray: Wrong Type"));
    translator->setByteArray("x");
    EXPECT_EQ(map->findProperty("/Client/Detached")->stateType(), -1);
}

TEST(BufferTranslator, BuildsAndReadsSubTypeAndPayload)
{
    const char payload[] = { 1, 2, 3 };
    const struct {
        int subType;
        const void* data;
        int length;
        int size;
    } cases[] = {
        { 7, payload, 0, 4 },
        { 7, payload, -5, 4 },
        { -3, payload, 3, 7 },
        { 9, nullptr, 3, 4 },
    };
    for (const auto& c : cases) {
        TranslatorFixture<BufferTranslator> f(BufferTranslator::createInitialState(c.subType, c.data, c.length));
        ASSERT_NE(f.translator(), nullptr);
        EXPECT_EQ(f.state().type(), 20);
        EXPECT_EQ(f.state().size(), c.size);
        EXPECT_EQ(f.translator()->subType(), c.subType);
        EXPECT_EQ(qtProperty(f.translator(), "subType").toInt(), c.subType);
        EXPECT_EQ(f.translator()->getType(), "DiscreteValue");
        int size = -1;
        const char* data = BufferTranslator::bufferFromState(f.state(), size);
        EXPECT_EQ(size, c.size - 4);
        if (size > 0)
            EXPECT_EQ(QByteArray(data, size), QByteArray(payload, 3));
        else
            EXPECT_EQ(data, nullptr);
    }
}

TEST(BufferTranslator, ShortOrForeignStatesHaveNoSubTypeOrPayload)
{
    DebugLines debug;
    ulvo::refptr<StateMap> map = makeMap();
    for (const State& state : { State(20, "ab", 2), State(15, "abcdefgh", 8), State(20, 0) }) {
        LogCapture log;
        EXPECT_EQ(detached<BufferTranslator>(map.get(), state)->subType(), 0);
        EXPECT_TRUE(log.contains("Buffer: Wrong Type"));
        int size = -1;
        EXPECT_EQ(BufferTranslator::bufferFromState(state, size), nullptr);
        EXPECT_EQ(size, 0);
    }
}

TEST(BufferTranslator, JsonIsRefusedWithAWarningAndTheProgramGoesOn)
{
    const char payload[] = { 1, 2 };
    TranslatorFixture<BufferTranslator> f(BufferTranslator::createInitialState(5, payload, 2));
    LogCapture log;
    QJsonObject json;
    f.translator()->toJson(json, f.state());
    f.translator()->fromJson(QJsonObject { { "state", "AAAA" } });
    EXPECT_TRUE(json.isEmpty());
    EXPECT_EQ(f.sent(), 0);
    EXPECT_EQ(f.translator()->subType(), 5);
    EXPECT_TRUE(log.contains("BufferTranslator::toJson()  was not implemented properly"));
    EXPECT_TRUE(log.contains("BufferTranslator::fromJson()  was not implemented properly"));
}

TEST(ColorTranslator, ParsesColourTexts)
{
    const struct {
        const char* text;
        QRgb argb;
    } cases[] = {
        { "#80ff0000", 0x80ff0000 },
        { "#80FF00AB", 0x80ff00ab },
        { "#ff0000", 0xffff0000 },
        { "red", 0xffff0000 },
        { "#f00", 0xffff0000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUtils::stringToColor(c.text).rgba(), c.argb) << c.text;
    EXPECT_FALSE(CUtils::stringToColor("#80ff0000\n").isValid()) << "the whole text must match";
    EXPECT_FALSE(CUtils::stringToColor("no colour").isValid());
}

TEST(ColorTranslator, SetsAndReadsTextAndColour)
{
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        { "#80ff0000", "#80ff0000" },
        { "#80FF00AB", "#80ff00ab" },
        { "#ff0000", "#ffff0000" },
        { "red", "#ffff0000" },
    };
    for (const auto& c : cases) {
        TranslatorFixture<ColorTranslator> f(ColorTranslator::createInitialState(QString("#00000000")));
        ASSERT_NE(f.translator(), nullptr);
        f.translator()->setString(c.text);
        EXPECT_EQ(f.sent(), 1);
        EXPECT_EQ(f.state().type(), 16);
        EXPECT_EQ(f.state().size(), 4);
        EXPECT_EQ(f.translator()->string(), c.stored) << c.text;
        EXPECT_EQ(qtProperty(f.translator(), "string").toString(), c.stored);
    }

    TranslatorFixture<ColorTranslator> f(ColorTranslator::createInitialState(QColor(0, 0, 0)));
    f.translator()->setString("#80ff0000");
    const QByteArray bytes(f.state().data(), 4);
    EXPECT_EQ(bytes, QByteArray("\x80\xff\x00\x00", 4));
    const QColor colour = f.translator()->color();
    EXPECT_EQ(colour, QColor(255, 0, 0, 128));

    f.translator()->setColor(QColor(1, 2, 3, 4));
    EXPECT_EQ(f.translator()->string(), "#04010203");
    EXPECT_EQ(qtProperty(f.translator(), "color").value<QColor>(), QColor(1, 2, 3, 4));
}

TEST(ColorTranslator, ModificationsOfOtherTypesOrShortOnesChangeNothing)
{
    TranslatorFixture<ColorTranslator> f(ColorTranslator::createInitialState(QString("#11223344")));
    const State current = f.state();
    const State cases[] = { State(1016, "\1\2\3\4", 4), State(16, "\1\2", 2), State(16, 0) };
    for (const State& modification : cases) {
        EXPECT_EQ(f.translator()->modifyState(current, modification).data(), current.data());
        f.map->sendStateModify(f.property.get(), modification);
        EXPECT_EQ(f.translator()->string(), "#11223344");
    }
    const State longer = f.translator()->modifyState(current, State(16, "\1\2\3\4\5", 5));
    EXPECT_EQ(longer.size(), 4) << "a longer colour keeps its first four bytes";
    EXPECT_EQ(ColorTranslator::stringFromState(longer), "#01020304");
}

TEST(ColorTranslator, EmptyShortAndForeignStates)
{
    DebugLines debug;
    EXPECT_EQ(ColorTranslator::stringFromState(State(16, 0)), "#00000000");
    ulvo::refptr<StateMap> map = makeMap();
    for (const State& state : { State(16, "\x10\x20", 2), State(8, "abcd", 4) }) {
        LogCapture log;
        ulvo::refptr<ColorTranslator> translator = detached<ColorTranslator>(map.get(), state);
        EXPECT_EQ(translator->string(), "#00000000");
        EXPECT_EQ(translator->color(), QColor(0, 0, 0, 0));
        EXPECT_TRUE(log.contains("Color: Wrong Type"));
    }
    ulvo::refptr<ColorTranslator> foreign = detached<ColorTranslator>(map.get(), State(8, "abcd", 4));
    foreign->setString("#ffffffff");
    EXPECT_EQ(map->findProperty("/Client/Detached")->stateType(), -1);
}

TEST(ColorTranslator, JsonRoundTripSendsOnlyWhenTheTextDiffers)
{
    TranslatorFixture<ColorTranslator> f(ColorTranslator::createInitialState(QString("#80ff00ab")));
    QJsonObject json;
    f.translator()->toJson(json, f.state());
    EXPECT_EQ(json.value("color").toString(), "#80ff00ab");
    f.translator()->fromJson(json);
    EXPECT_EQ(f.sent(), 0);

    f.translator()->fromJson(QJsonObject { { "color", "#80FF00AB" } });
    EXPECT_EQ(f.sent(), 1) << "the texts differ, so a modification is sent";
    EXPECT_EQ(f.translator()->string(), "#80ff00ab");

    f.translator()->fromJson(QJsonObject { { "color", "#01020304" } });
    EXPECT_EQ(f.translator()->string(), "#01020304");
}
