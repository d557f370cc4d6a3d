#include "translatorfixture.h"

#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <string>

using namespace statetest;

namespace
{

struct HoldsCase {
    const char* name;
    std::string stored; // the text bytes as stored, zeros and bad UTF-8 included
    QString asked;
    bool holds;
};

} // namespace

TEST(StringTranslatorHoldsString, AgreesWithTheDecodedText)
{
    const HoldsCase cases[] = {
        { "same plain text", "/music/tone.wav", QStringLiteral("/music/tone.wav"), true },
        { "one letter off", "/music/tone.wav", QStringLiteral("/music/tone.wax"), false },
        { "a longer text", "/music/tone", QStringLiteral("/music/tone.wav"), false },
        { "a shorter text", "/music/tone.wav", QStringLiteral("/music/tone"), false },
        { "empty and empty", "", QString(), true },
        { "empty and a text", "", QStringLiteral("a"), false },
        { "a text and empty", "a", QString(), false },
        { "same accented text", "/m\xc3\xbcsik/t\xc3\xb6n.wav", QString::fromUtf8("/m\xc3\xbcsik/t\xc3\xb6n.wav"),
            true },
        { "accented and plain", "/m\xc3\xbcsik", QStringLiteral("/musik"), false },
        { "plain of the accented length", "/muusik", QString::fromUtf8("/m\xc3\xbcsik"), false },
        { "four-byte character", "\xf0\x9f\x8e\xb5.wav", QString::fromUtf8("\xf0\x9f\x8e\xb5.wav"), true },
        { "text up to a zero", std::string("tone\0rest", 9), QStringLiteral("tone"), true },
        { "bytes past a zero", std::string("tone\0rest", 9), QStringLiteral("tone\0rest"), false },
        { "bad UTF-8 decodes as the reader does", "a\xff", QString::fromUtf8("a\xff"), true },
    };
    for (const HoldsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranslatorFixture<StringTranslator> text(
            StringTranslator::createInitialState(c.stored.data(), c.stored.size(), false), "/Client/Text");
        ASSERT_NE(text.translator(), nullptr);
        EXPECT_EQ(text.translator()->holdsString(c.asked), c.holds);
        EXPECT_EQ(text.translator()->holdsString(c.asked), text.translator()->string() == c.asked);
    }
}

// Bytes compare as the texts they read as: unequal bytes can still be equal
// where one side holds bytes beyond ASCII (bad UTF-8, a byte order mark).
TEST(StringTranslatorHoldsUtf8, AgreesWithTheDecodedTexts)
{
    const struct {
        const char* name;
        std::string stored;
        std::string asked;
        bool holds;
    } cases[] = {
        { "same plain bytes", "/x/a.mp3", "/x/a.mp3", true },
        { "other plain bytes", "/x/a.mp3", "/x/b.mp3", false },
        { "empty and empty", "", "", true },
        { "same accented bytes", "/caf\xc3\xa9", "/caf\xc3\xa9", true },
        { "accented and plain", "/caf\xc3\xa9", "/cafe", false },
        { "bad UTF-8 and its replacement", "a\xff", "a\xef\xbf\xbd", true },
        { "the replacement and bad UTF-8", "a\xef\xbf\xbd", "a\xfe", true },
        { "stored byte order mark", "\xef\xbb\xbf/x/a.mp3", "/x/a.mp3", true },
        { "asked byte order mark", "/x/a.mp3", "\xef\xbb\xbf/x/a.mp3", true },
        { "text up to a zero", std::string("tone\0rest", 9), "tone", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranslatorFixture<StringTranslator> text(
            StringTranslator::createInitialState(c.stored.data(), c.stored.size(), false), "/Client/Text");
        ASSERT_NE(text.translator(), nullptr);
        const State state = text.translator()->propertyState();
        EXPECT_EQ(StringTranslator::holdsUtf8(state, c.asked), c.holds);
        EXPECT_EQ(StringTranslator::holdsUtf8(state, c.asked),
            text.translator()->string() == QString::fromUtf8(c.asked.data(), int(c.asked.size())));
    }
    EXPECT_TRUE(StringTranslator::holdsUtf8(State(), ""));
    EXPECT_FALSE(StringTranslator::holdsUtf8(State(), "a"));
}
