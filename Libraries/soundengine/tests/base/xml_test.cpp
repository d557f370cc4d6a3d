// The engine's XML: the writer's exact bytes, the lenient reader on the
// documents the test writes (line ends, tabs, entities, letter case, cut
// entities, deep nesting, unterminated buffers) and the value readers.
#include "soundengine/framework/zqxml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::unique_ptr<ZqXML> read(const std::string& text)
{
    return ZqXML::readData(text.c_str(), static_cast<int>(text.size()));
}

std::string write(ZqXML& root, const char* encoding = nullptr, const char* comment = nullptr)
{
    int length = -1;
    const std::unique_ptr<char[]> text = root.writeData(length, comment, encoding, false);
    EXPECT_EQ(static_cast<size_t>(length), text ? std::strlen(text.get()) : 0u);
    return text ? std::string(text.get(), static_cast<size_t>(length)) : std::string();
}

const char* textOf(ZqXML* node)
{
    return node ? node->text() : "(no node)";
}

TEST(ZqXML, TheWriterWritesExactBytesThatReadBack)
{
    ZqXML root("ZqPatch", nullptr, false);
    root.appendString(ZqXML::kAttribute | ZqXML::kAsLastChild, "Version", "1.0");
    ZqXML* part = root.appendString(ZqXML::kAsLastChild, "ZqPart", nullptr);
    part->appendString(ZqXML::kAttribute | ZqXML::kAsLastChild, "Type", "Sampler");
    const std::string expected = "<?xml version=\"1.0\"?>\r\n"
                                 "<ZqPatch Version=\"1.0\">\r\n"
                                 "\t<ZqPart Type=\"Sampler\"/>\r\n"
                                 "</ZqPatch>\r\n";
    EXPECT_EQ(write(root), expected);
    EXPECT_EQ(write(root, "UTF-8", "made by a test")
                  .rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- made by a test -->\r\n<ZqPatch", 0),
        0u);

    const std::unique_ptr<ZqXML> back = read(expected);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->is("zqpatch"));
    EXPECT_STREQ(textOf(back->find("Version", true)), "1.0");
    EXPECT_TRUE(back->find("Version", true)->isAttribute());
    EXPECT_STREQ(textOf(back->find("type", true)), "Sampler");
    EXPECT_EQ(write(*back), expected);

    int length = 5;
    ZqXML nameless;
    EXPECT_EQ(nameless.writeData(length, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(length, 5);
}

TEST(ZqXML, EntitiesEscapeAndAnEqualsSignCutsAValue)
{
    ZqXML root("a", nullptr, false);
    root.appendString(ZqXML::kAttribute | ZqXML::kAsLastChild, "v", "1 < 2 & \"q\" 'x' >");
    root.appendString(ZqXML::kAttribute | ZqXML::kAsLastChild, "eq", "x=y");
    const std::string text = write(root);
    EXPECT_NE(text.find("v=\"1 &lt; 2 &amp; &quot;q&quot; &apos;x&apos; &gt;\""), std::string::npos);
    const std::unique_ptr<ZqXML> back = read(text);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(textOf(back->find("v", true)), "1 < 2 & \"q\" 'x' >");
    EXPECT_STREQ(textOf(back->find("eq", true)), "x");

    // Leaves as attributes.
    ZqXML leaves("r", nullptr, false);
    leaves.appendString(ZqXML::kAsLastChild, "k", "v");
    int length = 0;
    const std::unique_ptr<char[]> asAttributes = leaves.writeData(length, nullptr, nullptr, true);
    EXPECT_NE(std::strstr(asAttributes.get(), "<r k=\"v\"/>"), nullptr);
}

TEST(ZqXML, TheReaderIsLenientAboutWhatTheWriterNeverWrites)
{
    struct Row {
        const char* document;
        const char* find;
        const char* text; // null: the node is missing (or has no text)
    };
    const Row rows[] = {
        { "<A>\r\n\t<B X='1'/>\r\n</A>", "x", "1" }, // CR LF, tabs, single quotes, letter case
        { "<a>&lt;&gt;&amp;&quot;&apos;</a>", "A", "<>&\"'" },
        { "<a>x &ap</a>", "a", "x &ap" }, // a cut entity at the end stays as it is
        { "<a>&apo</a>", "a", "'" }, // only the first letters decide
        { "<a>&ap</a>", "a", "&ap" },
        { "<a>&zz;</a>", "a", "&zz;" },
        { "<a>x</b>", "a", "x" }, // the closing tag's name is not compared
        { "<a>\n  <b/></a>", "a", "  " }, // spaces are text
        { "  \r\n<a/>", "a", nullptr },
        { "<?xml version=\"1.0\"?><!-- c --><a>t</a>", "a", "t" },
        { "<a>1</a><b>2</b>", "b", nullptr }, // only the first root is read
        { "<a>t<b/>u</a>", "a", "t" }, // text after a child is skipped
        { "<a x=\"1\" y>t</a>", "y", nullptr },
        { "<a x=", "x", nullptr },
        { "<a x=\"", "x", nullptr },
        { "< a/>", "a", nullptr },
    };
    for (const Row& row : rows) {
        const std::unique_ptr<ZqXML> root = read(row.document);
        ZqXML* node = root ? root->find(row.find, true) : nullptr;
        if (row.text) {
            EXPECT_STREQ(textOf(node), row.text) << row.document;
        } else {
            EXPECT_TRUE(!node || !node->text()) << row.document;
        }
    }
    EXPECT_EQ(read("letters <a/>"), nullptr);
    EXPECT_EQ(read(""), nullptr);
    EXPECT_EQ(ZqXML::readData(nullptr, 0), nullptr);
    EXPECT_NE(read("  \r\n<a/>"), nullptr);

    // An element with text and children reads back with the writer's line
    // break and indentation after the text.
    ZqXML mixed("a", "x", false);
    mixed.appendString(ZqXML::kAsLastChild, "b", nullptr);
    const std::unique_ptr<ZqXML> back = read(write(mixed));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->text(), "x\r\n\t");
}

TEST(ZqXML, TheReaderStaysInsideItsBuffer)
{
    // An exact-length buffer without a terminator.
    const std::string document = "<a b=\"c\">text &amp;";
    std::vector<char> unterminated(document.begin(), document.end());
    std::unique_ptr<ZqXML> root = ZqXML::readData(unterminated.data(), static_cast<int>(unterminated.size()));
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(textOf(root->find("a", false)), "text &");
    // Length 0 reads up to the NUL of a short text, never past it.
    root = ZqXML::readData("<a>t</a>", 0);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->text(), "t");
    // A NUL inside the length ends the text.
    const char withNul[] = "<a>t\0<b/></a>";
    root = ZqXML::readData(withNul, sizeof withNul - 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->find("b", true), nullptr);
    // Every prefix of a document reads safely.
    const std::string full = "<?xml?><a x='1' y=\"&quot;\"><b>&apos;t&amp;</b><c/></a>";
    for (size_t n = 1; n < full.size(); ++n) {
        std::vector<char> prefix(full.begin(), full.begin() + static_cast<long>(n));
        ZqXML::readData(prefix.data(), static_cast<int>(n));
    }
}

TEST(ZqXML, DeepNestingIsRefusedQuickly)
{
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read(deep), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    std::string fine;
    for (int i = 0; i < ZqXML::kMaxDepth - 1; ++i)
        fine += "<a>";
    EXPECT_NE(read(fine), nullptr);

    // A long sibling chain is destroyed without recursion.
    std::string wide = "<r>";
    for (int i = 0; i < 200000; ++i)
        wide += "<c/>";
    wide += "</r>";
    EXPECT_NE(read(wide), nullptr);
}

TEST(ZqXML, ValueReaders)
{
    auto node = [](const char* text) { return ZqXML("n", text, false); };
    struct Bool {
        const char* text;
        bool fallback;
        bool value;
    };
    for (const Bool& row : { Bool { "True", false, true }, Bool { "t", false, true }, Bool { "1", false, true },
             Bool { "On", false, true }, Bool { "on", false, true }, Bool { "yes", false, false },
             Bool { "yes", true, true }, Bool { "Off", true, true }, Bool { nullptr, true, true } })
        EXPECT_EQ(node(row.text).getBool(row.fallback), row.value) << (row.text ? row.text : "null");

    struct Float {
        const char* text;
        float value;
    };
    for (const Float& row :
        { Float { "-1.5", -1.5f }, Float { " \t-1.5", -1.5f }, Float { "2,5", 2.5f }, Float { ".5", 0.5f },
            Float { "1e3", 1000.0f }, Float { "5abc", 5.0f }, Float { "abc", 9.0f }, Float { "+2.25e-1", 0.225f } })
        EXPECT_FLOAT_EQ(node(row.text).getFloat(9.0f), row.value) << row.text;

    EXPECT_EQ(node("0x1F").getHex(-1), 31);
    EXPECT_EQ(node("ff").getHex(-1), 255);
    EXPECT_EQ(node("FFFFFFFF").getHex(-1), -1);
    EXPECT_EQ(node("7fffffff").getHex(0), 0x7FFFFFFF);
    EXPECT_EQ(node("100000000").getHex(-2), -2) << "more than 32 bits";
    EXPECT_EQ(node("xyz").getHex(-3), -3);
    EXPECT_EQ(node(" -12x").getInt(0), -12);
    EXPECT_EQ(node("x").getInt(4), 4);
    EXPECT_EQ(node("99999999999").getInt(0), 2147483647);

    int length = -1;
    std::unique_ptr<unsigned char[]> bytes = node("0A1B").getBinary(length);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x1B);
    bytes = node("0A1").getBinary(length);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(node("0").getBinary(length), nullptr);
    EXPECT_EQ(length, 0);
    bytes = node("0a").getBinary(length); // lower case is not a digit here
    EXPECT_EQ(bytes[0], (0 * 16 + ('a' - 55)) & 0xFF);
    const char raw[] = { '\x0A', '\x1B', '\xFF' };
    EXPECT_STREQ(ZqXML::binaryToString(raw, 3).get(), "0A1BFF");
    EXPECT_EQ(ZqXML::binaryToString(nullptr, 3), nullptr);

    char out[4];
    EXPECT_STREQ(node("abcdef").getText(out, sizeof out), "abcdef");
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(node(nullptr).getText(out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");

    ZqXML root("r", nullptr, false);
    EXPECT_STREQ(root.append(ZqXML::kAsLastChild, "Children", "%d", 3)->text(), "3");
    const std::string longFormat(140, '%');
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    EXPECT_EQ(root.append(ZqXML::kAsLastChild, "Long", longFormat.c_str())->text(), longFormat);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    EXPECT_EQ(root.appendString(0, nullptr, "x"), nullptr);
    ZqXML* sibling = root.appendString(0, "Sibling", nullptr);
    EXPECT_EQ(root.next(), sibling);
    EXPECT_EQ(root.find("Sibling", false), sibling);
    EXPECT_EQ(root.find("Childrem", true), nullptr);
    EXPECT_NE(root.find("CHILDREN", true), nullptr);
}

} // namespace
