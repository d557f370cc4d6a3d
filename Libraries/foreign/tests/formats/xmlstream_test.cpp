// The checked stream reader of the collection files on its own: where the
// check finds the named elements, what a pass offers and takes, the bound on
// values, and a file that changed after its check.
#include "foreign/formats/xmlstream.h"

#include "testsupport/sanitizerbuild.h"
#include "testsupport/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <vector>

namespace
{

using foreign::XmlElement;
using foreign::XmlStream;
using foreign::XmlVisitor;

// Skips the elements named `skip`, takes those named `whole` whole, enters the rest.
class Recorder : public XmlVisitor
{
public:
    Recorder(QString skip, QString whole)
        : m_skip(std::move(skip))
        , m_whole(std::move(whole))
    {
    }
    Take start(const XmlElement& element, int depth) override
    {
        started.push_back(element.name + QLatin1Char('@') + QString::number(depth) + QLatin1Char('#')
            + QString::number(element.ordinal));
        if (element.name == m_skip)
            return Take::Skip;
        return element.name == m_whole ? Take::Whole : Take::Enter;
    }
    void whole(XmlElement&& element, int) override { taken.push_back(std::move(element)); }
    void end(int depth) override { ended.push_back(depth); }
    void warning(const QString& text) override { warnings.append(text); }

    std::vector<QString> started;
    std::vector<XmlElement> taken;
    std::vector<int> ended;
    QStringList warnings;

private:
    const QString m_skip;
    const QString m_whole;
};

const QByteArray kDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<R a=\"1\"><S><T/></S><W x=\"2\"><T k=\"3\"><T k=\"4\"/></T><U/></W><T k=\"5\"/>"
                             "<p:T p:k=\"6\" xmlns:p=\"urn:x\"/></R>\n";

TEST(XmlStream, TheCheckPlacesTheNamedElementsAndAPassOffersSkipsAndTakesThem)
{
    XmlStream stream;
    ASSERT_TRUE(stream.open(kDocument, { QLatin1String("T"), QLatin1String("R"), QLatin1String("none") }));
    // Numbers in document order: R 0, S 1, T 2, W 3, T 4, T 5, U 6, T 7, p:T 8.
    EXPECT_EQ(stream.place(QLatin1String("T")).root, -1);
    EXPECT_EQ(stream.place(QLatin1String("T")).childOfRoot, 7);
    EXPECT_EQ(stream.place(QLatin1String("T")).anywhere, 2);
    EXPECT_EQ(stream.place(QLatin1String("T")).rootChildOrAnywhere(), 7);
    EXPECT_EQ(stream.place(QLatin1String("R")).rootChildOrAnywhere(), 0);
    EXPECT_EQ(stream.place(QLatin1String("none")).rootChildOrAnywhere(), -1);

    Recorder recorder(QStringLiteral("S"), QStringLiteral("W"));
    ASSERT_EQ(stream.read(recorder), XmlStream::Pass::Done) << stream.error().toStdString();
    // What is skipped is not offered, and keeps its numbers.
    EXPECT_EQ(recorder.started, (std::vector<QString> { "R@1#0", "S@2#1", "W@2#3", "T@2#7", "p:T@2#8" }));
    ASSERT_EQ(recorder.taken.size(), 1u);
    const XmlElement& w = recorder.taken.front();
    EXPECT_EQ(w.attribute(QLatin1String("x")), QStringLiteral("2"));
    EXPECT_EQ(w.attribute(QLatin1String("missing")), QString());
    ASSERT_EQ(w.children.size(), 2u);
    EXPECT_EQ(w.firstChild(QLatin1String("U"))->ordinal, 6);
    std::vector<QString> descendants;
    w.forEachDescendant(
        QLatin1String("T"), [&](const XmlElement& t) { descendants.push_back(t.attribute(QLatin1String("k"))); });
    EXPECT_EQ(descendants, (std::vector<QString> { "3", "4" })) << "in document order, as a DOM lists them";
    // Entered elements end: the two T, the prefixed one, then R.
    EXPECT_EQ(recorder.ended, (std::vector<int> { 2, 2, 1 }));
    // A second pass offers the same.
    Recorder again(QStringLiteral("S"), QStringLiteral("W"));
    ASSERT_EQ(stream.read(again), XmlStream::Pass::Done);
    EXPECT_EQ(again.started, recorder.started);
}

// A value longer than the bound is left out with a warning, only where the
// visitor looks; a shorter one is kept whole.
TEST(XmlStream, ValuesLongerThanTheBoundAreLeftOutWithAWarning)
{
    const QByteArray longValue(64 * 1024 + 1, 'v');
    const QByteArray fits(64 * 1024, 'w');
    const QByteArray bytes = "<R><S n=\"" + longValue + "\"/><W n=\"" + longValue + "\" m=\"" + fits + "\"/></R>";
    XmlStream stream;
    ASSERT_TRUE(stream.open(bytes));
    Recorder recorder(QStringLiteral("S"), QStringLiteral("W"));
    ASSERT_EQ(stream.read(recorder), XmlStream::Pass::Done);
    ASSERT_EQ(recorder.taken.size(), 1u);
    EXPECT_FALSE(recorder.taken.front().hasAttribute(QLatin1String("n")));
    EXPECT_EQ(recorder.taken.front().attribute(QLatin1String("m")).size(), fits.size());
    EXPECT_EQ(recorder.warnings,
        QStringList { QStringLiteral("The value of \"n\" is longer than 65536 characters and was left out") })
        << "the skipped element's value is not told";
}

// Values and text far past the bound are cut before the reader holds them:
// with a bound of 4 characters the reader sees 64 bytes of a run. What is
// cut never changes what is kept, and markup past a cut still counts.
TEST(XmlStream, RunsFarPastTheBoundAreCutWhereTheyStayWhole)
{
    foreign::XmlStreamLimits limits;
    limits.maxValueLength = 4;
    const QByteArray many(5000, 'v');
    const QByteArray wide = QByteArray("\xc3\xa9").repeated(2000); // two bytes a character
    const struct {
        const char* what;
        QByteArray bytes;
        QString kept; // the attribute k of T, "-" when left out
        bool wellFormed;
    } cases[] = {
        { "a long value", "<R><T v=\"" + many + "\" k=\"ok\"/></R>", "ok", true },
        { "a long value of two-byte characters", "<R><T v=\"" + wide + "\" k=\"ok\"/></R>", "ok", true },
        { "references across the cut", "<R><T v=\"" + QByteArray("&amp;&#x41;").repeated(500) + "\" k=\"ok\"/></R>",
            "ok", true },
        { "a long value in single quotes", "<R><T v='" + many + "\"' k='ok'/></R>", "ok", true },
        { "long text, a comment, CDATA and an instruction",
            "<R>" + many + "<!--" + many + "--><![CDATA[" + many + "]]><?pi " + many + "?><T k=\"ok\"/></R>", "ok",
            true },
        { "a comment that ends with dashes past the cut", "<R><!--" + many + "- --><T k=\"ok\"/></R>", "ok", true },
        { "a short value", "<R><T k=\"abcd\"/></R>", "abcd", true },
        { "a value one past the bound", "<R><T k=\"abcde\"/></R>", "-", true },
        { "a long value that is the one looked for", "<R><T k=\"" + many + "\"/></R>", "-", true },
        { "a '<' past the cut", "<R><T v=\"" + many + "<\" k=\"ok\"/></R>", "-", false },
        { "a value that never ends", "<R><T v=\"" + many, "-", false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        XmlStream stream(limits);
        const foreign::XmlRead read = stream.open(each.bytes);
        EXPECT_EQ(static_cast<bool>(read), each.wellFormed) << read.error.toStdString();
        if (!read)
            continue;
        Recorder recorder { QString(), QStringLiteral("T") };
        ASSERT_EQ(stream.read(recorder), XmlStream::Pass::Done) << stream.error().toStdString();
        ASSERT_EQ(recorder.taken.size(), 1u);
        const XmlElement& t = recorder.taken.front();
        EXPECT_EQ(
            t.hasAttribute(QLatin1String("k")) ? t.attribute(QLatin1String("k")) : QStringLiteral("-"), each.kept);
        EXPECT_FALSE(t.hasAttribute(QLatin1String("v")));
    }
}

// A value of 100 MB costs the passes what a short one does (it used to be
// held whole, twice its size as text).
TEST(XmlStream, AHugeValueIsNotHeld)
{
    const testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("huge.xml"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<R><T k=\"ok\" v=\"");
        const QByteArray slice(1 << 20, 'v');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(file.write(slice), slice.size());
        file.write("\"/></R>");
    }
    const auto peakKiB = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peakKiB();
    XmlStream stream;
    ASSERT_TRUE(stream.open(path));
    Recorder recorder { QString(), QStringLiteral("T") };
    ASSERT_EQ(stream.read(recorder), XmlStream::Pass::Done);
    ASSERT_EQ(recorder.taken.size(), 1u);
    EXPECT_EQ(recorder.taken.front().attribute(QLatin1String("k")), QStringLiteral("ok"));
    EXPECT_EQ(recorder.warnings.size(), 1);
    if (testsupport::kSanitizerBuild)
        GTEST_SKIP() << "the peak: " << testsupport::kSanitizerHeapReason;
    EXPECT_LT(peakKiB() - before, 32 * 1024) << "KiB more at the peak";
}

TEST(XmlStream, WhatTheCheckRefusesIsNeverPassed)
{
    const struct {
        const char* what;
        QByteArray bytes;
        const char* error;
    } refused[] = {
        { "an entity declaration", "<!DOCTYPE R [<!ENTITY a \"x\">]><R>&a;</R>", "declares entities" },
        { "an undeclared entity", "<R>&x;</R>", "line 1" },
        { "too deep", "<a><a><a><a></a></a></a></a>", "nested deeper than 3" },
        { "Latin-1", "<R n=\"\xe4\"/>", "not UTF-8" },
        { "no element", "<?xml version=\"1.0\"?>", "line 1" },
        { "cut short", "<R><S>", "line" },
    };
    foreign::XmlStreamLimits limits;
    limits.maxDepth = 3;
    for (const auto& bad : refused) {
        XmlStream stream(limits);
        const foreign::XmlRead read = stream.open(bad.bytes);
        EXPECT_EQ(read.problem, foreign::XmlProblem::Malformed) << bad.what;
        EXPECT_TRUE(read.error.contains(QLatin1String(bad.error))) << bad.what << ": " << read.error.toStdString();
        Recorder recorder { QString(), QString() };
        EXPECT_EQ(stream.read(recorder), XmlStream::Pass::Failed) << bad.what;
        EXPECT_TRUE(recorder.started.empty()) << bad.what;
    }
    // A named element twice below the root: which of them holds the data is not known.
    XmlStream twice;
    const foreign::XmlRead read
        = twice.open(QByteArray("<R><C/><P><C/></P><C/></R>"), { QLatin1String("C"), QLatin1String("P") });
    EXPECT_EQ(read.problem, foreign::XmlProblem::Malformed);
    EXPECT_TRUE(read.error.contains(QLatin1String("\"C\" stands twice below the root"))) << read.error.toStdString();
}

// The passes read the file that was checked: one that grew or shrank since
// fails the pass (the imports then change nothing).
TEST(XmlStream, AFileThatChangedAfterItsCheckFailsThePass)
{
    const testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("c.xml"));
    folder.write(QStringLiteral("c.xml"), kDocument);
    XmlStream stream;
    ASSERT_TRUE(stream.open(path));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<R><T/></R>");
    }
    Recorder recorder { QString(), QString() };
    EXPECT_EQ(stream.read(recorder), XmlStream::Pass::Failed);
    EXPECT_TRUE(stream.error().contains(QLatin1String("changed"))) << stream.error().toStdString();
    EXPECT_EQ(stream.open(folder.file(QStringLiteral("missing.xml"))).problem, foreign::XmlProblem::Missing);
    EXPECT_EQ(stream.open(folder.path()).problem, foreign::XmlProblem::Unreadable);
}

} // namespace
