#include "bindingstestsupport.h"

#include "state/redirectproperty.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include <QSignalSpy>

namespace
{

using namespace bindingstest;

ulvo::refptr<QObjColorProperty> colourOver(const ulvo::refptr<Property>& property)
{
    return ulvo::refptr<QObjColorProperty>(new QObjColorProperty(property.get()));
}

TEST(QObjProperty, WithoutPropertyHasNothingToShow)
{
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty);
    EXPECT_EQ(wrapper->translator(), nullptr);
    EXPECT_EQ(wrapper->translatorType(), -1);
    EXPECT_TRUE(wrapper->path().isEmpty());
    EXPECT_TRUE(wrapper->realPath().isEmpty());
    EXPECT_EQ(wrapper->prop(), nullptr);
}

TEST(QObjProperty, HandsOutTheCurrentTranslatorAndAnnouncesNewOnes)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->getProperty("/GUI/Title");
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    QSignalSpy changes(wrapper.get(), SIGNAL(translatorChanged()));
    EXPECT_EQ(wrapper->translatorType(), -1);
    EXPECT_EQ(wrapper->translator(), nullptr);

    property->replace(text("first"), false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(wrapper->translatorType(), StringTranslator::kStateType);
    Translator* first = wrapper->translator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qtValue(first, "string").toString(), "first");
    EXPECT_EQ(QQmlEngine::objectOwnership(first), QQmlEngine::CppOwnership);

    // A value change keeps the translator; a type change replaces it.
    property->replace(text("second"), false);
    EXPECT_EQ(changes.count(), 1);
    property->replace(NormalizedFloatTranslator::createInitialState(0.5f, 0.0f, 0.0f, 1.0f, 0.0f, "%.1f", 0), false);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(wrapper->translatorType(), NormalizedFloatTranslator::kStateType);
    EXPECT_EQ(wrapper->path(), "/GUI/Title");
    EXPECT_EQ(wrapper->realPath(), "/GUI/Title");
}

TEST(QObjProperty, RedirectShowsTheTargetPathAndItsOwn)
{
    auto map = makeMap();
    map->registerProperty("/Engine/Deck1/Play", text("on"), true);
    ulvo::refptr<RedirectProperty> redirect = map->getRedirectProperty("/GUI/Redirect/Play");
    redirect->setupRedirectedProperty("/Engine/Deck1/Play");
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(redirect.get()));
    EXPECT_EQ(wrapper->realPath(), "/GUI/Redirect/Play");
    EXPECT_EQ(wrapper->path(), "/Engine/Deck1/Play");
    EXPECT_EQ(qtValue(wrapper->translator(), "string").toString(), "on");
}

TEST(QObjColorProperty, ReadsColourTexts)
{
    struct Case {
        const char* text;
        QColor expected;
    };
    const Case cases[] = {
        { "#11223344", QColor(17, 34, 51, 68) },
        { "#112233", QColor(17, 34, 51, 255) },
        { "red", QColor(Qt::red) },
        { "#AaBbCcDd", QColor(0xaa, 0xbb, 0xcc, 0xdd) },
        { "no such colour", QColor() },
    };
    auto map = makeMap();
    for (const Case& c : cases) {
        ulvo::refptr<Property> property = map->registerProperty("/GUI/Colour", text(c.text), true);
        auto colour = colourOver(property);
        EXPECT_EQ(colour->getColor(), c.expected) << c.text;
        EXPECT_EQ(colour->getColor().isValid(), c.expected.isValid()) << c.text;
    }
}

TEST(QObjColorProperty, ShowsRedWithoutATextProperty)
{
    auto map = makeMap();
    EXPECT_EQ(colourOver(map->getProperty("/GUI/Untyped"))->getColor(), QColor(Qt::red));
    ulvo::refptr<Property> number = map->registerProperty(
        "/GUI/Number", NormalizedFloatTranslator::createInitialState(0.5f, 0.0f, 0.0f, 1.0f, 0.0f, "%.1f", 0), true);
    EXPECT_EQ(colourOver(number)->getColor(), QColor(Qt::red));
    EXPECT_EQ(ulvo::refptr<QObjColorProperty>(new QObjColorProperty)->getColor(), QColor(Qt::red));
}

TEST(QObjColorProperty, WritesTheColourNameBackAndRereadsIt)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Colour", text("#00000080"), true);
    auto colour = colourOver(property);
    QSignalSpy changes(colour.get(), SIGNAL(colorChanged()));

    colour->setRed(255);
    EXPECT_EQ(textOf(property), "#ff0000");
    EXPECT_EQ(colour->alpha(), 255); // read again from the six-digit text
    EXPECT_EQ(changes.count(), 2); // the write, then the state change

    // Alpha is not part of the name: the text stays, the colour keeps the new alpha.
    colour->setAlpha(10);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(colour->alpha(), 10);
    EXPECT_EQ(textOf(property), "#ff0000");

    colour->setHue(120);
    EXPECT_EQ(textOf(property), "#00ff00");
    colour->setColor(QColor(1, 2, 3));
    EXPECT_EQ(textOf(property), "#010203");
}

TEST(QObjColorProperty, RefusesValuesOutOfRange)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Colour", text("#102030"), true);
    auto colour = colourOver(property);
    QSignalSpy changes(colour.get(), SIGNAL(colorChanged()));
    statetest::LogCapture log;

    colour->setRed(256);
    colour->setBlue(-1);
    colour->setHue(360);
    colour->setAlpha(1000);
    colour->setColor(QColor());

    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(textOf(property), "#102030");
    EXPECT_EQ(log.count("QObjColorProperty: refused"), 5);
}

TEST(QObjColorProperty, WithoutATextTranslatorChangesOnlyTheColour)
{
    auto colour = ulvo::refptr<QObjColorProperty>(new QObjColorProperty);
    QSignalSpy changes(colour.get(), SIGNAL(colorChanged()));
    colour->setGreen(128);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(colour->green(), 128);
}

TEST(QObjColorProperty, QmlReadsAndWritesTheComponents)
{
    auto map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty("/GUI/Colour", text("#11223344"), true);
    auto colour = colourOver(property);
    QmlDocument document;
    document.setObject("colourProperty", colour.get());
    QObject* root = document.load(R"(
Item {
    property int red: colourProperty.red
    property int alpha: colourProperty.alpha
    property color shown: colourProperty.color
    property string text: colourProperty.translator.string
    function makeBlue() { colourProperty.blue = 255 }
})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(document.read("red").toInt(), 17);
    EXPECT_EQ(document.read("alpha").toInt(), 68);
    EXPECT_EQ(document.read("shown").value<QColor>(), QColor(17, 34, 51, 68));

    property->replace(text("#112233"), false);
    EXPECT_EQ(document.read("alpha").toInt(), 255);
    EXPECT_EQ(document.read("text").toString(), "#112233");

    QMetaObject::invokeMethod(root, "makeBlue");
    EXPECT_EQ(textOf(property), "#1122ff");
    EXPECT_EQ(document.read("text").toString(), "#1122ff");
}

TEST(StateMapModule, PropertyObjectsCannotBeMadeByQml)
{
    QmlDocument document;
    EXPECT_TRUE(document.loadErrors("Item { QObjProperty {} }").contains("made by the program"));
    EXPECT_TRUE(document.loadErrors("Item { Translator {} }").contains("Translators cannot be created"));
    // Documents can still name the types.
    EXPECT_NE(document.load("Item { property QObjProperty prop; property QObjColorProperty colour }"), nullptr);
}

} // namespace
