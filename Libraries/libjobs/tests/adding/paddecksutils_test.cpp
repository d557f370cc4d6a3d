// The set files' helpers: extensions, unique names and the set's id.

#include "libjobs/adding/paddecksutils.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <gtest/gtest.h>

namespace
{

TEST(PadDecksUtilsTest, ExtensionsAreOneListOfExactDottedSuffixes)
{
    EXPECT_EQ(PadDecksUtils::fileExtensions(),
        QStringList({ QStringLiteral(".jdrumset"), QStringLiteral(".drumset"), QStringLiteral(".jclipset"),
            QStringLiteral(".clipset") }));
    struct Case {
        const char* extension;
        bool drum;
        bool clip;
    };
    const Case cases[] = {
        { ".jdrumset", true, false },
        { ".drumset", true, false },
        { ".jclipset", false, true },
        { ".clipset", false, true },
        { "", false, false },
        { "set", false, false },
        { "drumset", false, false },
        { ".DRUMSET", false, false },
        { ".xdrumset", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(PadDecksUtils::isDrumSetExtension(QString::fromLatin1(c.extension)), c.drum);
        EXPECT_EQ(PadDecksUtils::isClipSetExtension(QString::fromLatin1(c.extension)), c.clip);
    }
    PadDecksUtils::registerFileExtensions(nullptr);
}

TEST(PadDecksUtilsTest, QmlReadsTheFourExtensions)
{
    QQmlEngine engine;
    PadDecksUtils::registerFileExtensions(engine.rootContext());
    QQmlExpression expression(engine.rootContext(), nullptr,
        QStringLiteral("[FileExtensionJsonDrumDeckSet, FileExtensionDrumDeckSet, FileExtensionJsonClipDeckSet, "
                       "FileExtensionClipDeckSet].join(' ')"));
    EXPECT_EQ(expression.evaluate().toString(), QStringLiteral(".jdrumset .drumset .jclipset .clipset"));
    EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
}

TEST(PadDecksUtilsTest, BracketedNumbersCountUpOrAreAppended)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Beats", "Beats(2)" },
        { "Beats(2)", "Beats(3)" },
        { "Beats(9)", "Beats(10)" },
        { "Beats(99)", "Beats(100)" },
        { "Beats(100)", "Beats(100)(2)" },
        { "Beats(1)", "Beats(1)(2)" },
        { "Beats(0)", "Beats(0)(2)" },
        { "Beats(x)", "Beats(x)(2)" },
        { "Beats (4)", "Beats (5)" },
        { "(4)", "(4)(2)" },
        { "", "(2)" },
        { "Beats)", "Beats)(2)" },
        { "Beats(4) mix", "Beats(4) mix(2)" },
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        QString changed = QString::fromUtf8(name);
        PadDecksUtils::appendOrIncreaseBracketedNumber(changed);
        EXPECT_EQ(changed.toStdString(), expected);
    }
}

TEST(PadDecksUtilsTest, TheIdIsReadFromTheStateFileOrDefaults)
{
    const QString id = QStringLiteral("0b5c3c2e-7a44-4f64-9d6e-2d7f7f4b1c11");
    const QByteArray saved = "{\n    \"data\": {\n        \"ZIR\": {\n            \"UniqueStateID\": {\n"
                             "                \"string\": \"{"
        + id.toUtf8() + "}\",\n                \"type\": 8\n            }\n        }\n    }\n}\n";
    struct Case {
        const char* name;
        QByteArray json;
        QString expected;
    };
    const Case cases[] = {
        { "saved set", saved, id },
        { "no id", "{\"data\": {}}", QStringLiteral("dflt") },
        { "empty", QByteArray(), QStringLiteral("dflt") },
        { "id at the very start", "UniqueStateID {0b5c3c2e-7a44-4f64-9d6e-2d7f7f4b1c11}", QStringLiteral("dflt") },
        { "no brace after it", "{\"UniqueStateID\": \"0b5c3c2e-7a44-4f64-9d6e-2d7f7f4b1c11\"}",
            QStringLiteral("dflt") },
        { "too short after the brace", "{\"UniqueStateID\": {\"string\": \"{0b5c}\"}}", QStringLiteral("dflt") },
        { "cut at a zero byte", QByteArray("{\"a\": 1}\0", 9) + saved, QStringLiteral("dflt") },
        { "the last id counts",
            saved + saved.left(saved.indexOf(id.toUtf8())) + "11111111-2222-3333-4444-555555555555}",
            QStringLiteral("11111111-2222-3333-4444-555555555555") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PadDecksUtils::getUIDFromRawJsonByteArray(c.json, QStringLiteral("dflt")), c.expected);
    }
}

} // namespace
