// Reading SVG documents into groups and shapes with resolved style, the
// descriptor's path bytes and the path hash.
#include "ulvosvgdescriptor.h"
#include "ulvosvgdocument.h"
#include "ulvosvgpathcodec.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QUuid>
#include <QRadialGradient>
#include <QtEndian>

#include <cmath>
#include <cstring>

using svgdoc::Element;
using svgdoc::Kind;

namespace
{

svgdoc::Document parsed(const QByteArray& body, const QByteArray& svgAttributes = "viewBox=\"0 0 24 24\"")
{
    const svgdoc::ParseResult result
        = svgdoc::parse("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            + svgAttributes + ">" + body + "</svg>");
    EXPECT_TRUE(result.document) << result.error.toStdString();
    return result.document.value_or(svgdoc::Document {});
}

const Element* findId(const Element& element, const QString& id)
{
    if (element.id == id)
        return &element;
    for (const Element& child : element.children)
        if (const Element* found = findId(child, id))
            return found;
    return nullptr;
}

} // namespace

TEST(SvgDocument, ReadsTheViewBoxAndShapes)
{
    const svgdoc::Document document
        = parsed("<rect id='r' x='1' y='2' width='10' height='4'/><circle id='c' cx='5' cy='5' r='2'/>"
                 "<ellipse id='e' cx='5' cy='5' rx='3' ry='1'/><polygon id='p' points='0,0 4,0 4,4'/>"
                 "<line id='l' x1='0' y1='0' x2='3' y2='3'/><polyline id='pl' points='0 0 1 1'/>");
    EXPECT_EQ(document.viewBox, QRectF(0, 0, 24, 24));
    ASSERT_EQ(document.root.children.size(), 6u);
    EXPECT_EQ(findId(document.root, "r")->outline->boundingRect(), QRectF(1, 2, 10, 4));
    EXPECT_EQ(findId(document.root, "c")->outline->boundingRect(), QRectF(3, 3, 4, 4));
    EXPECT_EQ(findId(document.root, "e")->outline->boundingRect(), QRectF(2, 4, 6, 2));
    EXPECT_EQ(findId(document.root, "p")->outline->fillRule(), Qt::OddEvenFill);
    EXPECT_EQ(findId(document.root, "p")->kind, Kind::Polygon);
    EXPECT_FALSE(findId(document.root, "l")->outline) << "lines make an empty node";
    EXPECT_FALSE(findId(document.root, "pl")->outline);
}

TEST(SvgDocument, ViewBoxFallsBackToSizeThenBounds)
{
    EXPECT_EQ(parsed("<rect width='3' height='3'/>", "width='40' height='20'").viewBox, QRectF(0, 0, 40, 20));
    EXPECT_EQ(
        parsed("<rect x='2' y='3' width='3' height='4' transform='translate(1,1)'/>", "").viewBox, QRectF(3, 4, 3, 4));
}

TEST(SvgDocument, StyleIsInheritedAndStyleAttributeWins)
{
    const svgdoc::Document document
        = parsed("<g fill='red' stroke='blue' stroke-width='2'>"
                 "<rect id='a' width='3' height='3'/>"
                 "<rect id='b' width='3' height='3' style='fill:#00ff00;stroke:none' fill='blue'/>"
                 "<g style='stroke-linecap:round'><path id='c' d='M0 0 L3 3' fill='none'/></g>"
                 "</g><rect id='d' width='1' height='1'/>");
    EXPECT_EQ(findId(document.root, "a")->fill.color(), QColor(Qt::red)) << "a rect without fill inside a red group";
    EXPECT_EQ(findId(document.root, "a")->stroke.color(), QColor(Qt::blue));
    EXPECT_EQ(findId(document.root, "a")->stroke.widthF(), 2.0);
    EXPECT_EQ(findId(document.root, "b")->fill.color(), QColor(0, 255, 0));
    EXPECT_EQ(findId(document.root, "b")->stroke.brush().style(), Qt::NoBrush);
    EXPECT_EQ(findId(document.root, "c")->fill.style(), Qt::NoBrush);
    EXPECT_EQ(findId(document.root, "c")->stroke.capStyle(), Qt::RoundCap);
    const Element* d = findId(document.root, "d");
    EXPECT_EQ(d->fill.color(), QColor(Qt::black)) << "the initial fill";
    EXPECT_EQ(d->stroke.brush().style(), Qt::NoBrush) << "nothing is stroked unless asked";
    EXPECT_EQ(d->stroke.capStyle(), Qt::FlatCap);
    EXPECT_EQ(d->stroke.joinStyle(), Qt::MiterJoin);
    EXPECT_EQ(d->stroke.miterLimit(), 4.0);
}

TEST(SvgDocument, ColoursInTheirForms)
{
    const struct {
        const char* text;
        QColor expected;
    } cases[] = {
        { "#f00", QColor(255, 0, 0) },
        { "#0000ff", QColor(0, 0, 255) },
        { "rgb(0, 128, 255)", QColor(0, 128, 255) },
        { "rgb(100%, 0%, 50%)", QColor(255, 0, 128) },
        { "green", QColor(0, 128, 0) },
    };
    for (const auto& c : cases) {
        const svgdoc::Document document
            = parsed("<rect id='r' width='1' height='1' fill='" + QByteArray(c.text) + "'/>");
        EXPECT_EQ(findId(document.root, "r")->fill.color(), c.expected) << c.text;
    }
    const svgdoc::Document document
        = parsed("<g color='#123456'><rect id='r' width='1' height='1' fill='currentColor'/>"
                 "<rect id='bad' width='1' height='1' fill='notacolour'/></g>");
    EXPECT_EQ(findId(document.root, "r")->fill.color(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(findId(document.root, "bad")->fill.color(), QColor(Qt::black)) << "a bad value keeps the inherited one";
}

TEST(SvgDocument, GradientsWithHrefUnitsAndSpread)
{
    const svgdoc::Document document = parsed(
        "<defs><linearGradient id='base' x1='0%' x2='100%' spreadMethod='reflect'>"
        "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue' stop-opacity='0.5'/></linearGradient>"
        "<linearGradient id='user' xlink:href='#base' gradientUnits='userSpaceOnUse' x1='2' x2='8'/>"
        "<radialGradient id='round' cx='4' cy='5' r='6' fx='1' gradientUnits='userSpaceOnUse' spreadMethod='repeat'>"
        "<stop offset='50%' style='stop-color:#00ff00'/></radialGradient>"
        "<linearGradient id='empty'/></defs>"
        "<rect id='a' width='10' height='10' fill='url(#base)'/><rect id='b' width='10' height='10' fill='url(#user)'/>"
        "<rect id='c' width='10' height='10' stroke='url(#round)'/><rect id='d' width='1' height='1' "
        "fill='url(#empty)'/>"
        "<rect id='e' width='1' height='1' fill='url(#missing)'/><rect id='f' width='1' height='1' fill='url(#late)'/>"
        "<linearGradient id='late'><stop offset='0' stop-color='white'/></linearGradient>");
    const QBrush a = findId(document.root, "a")->fill;
    ASSERT_EQ(a.style(), Qt::LinearGradientPattern);
    const auto* base = static_cast<const QLinearGradient*>(a.gradient());
    EXPECT_EQ(base->coordinateMode(), QGradient::ObjectBoundingMode);
    EXPECT_EQ(base->spread(), QGradient::ReflectSpread);
    EXPECT_EQ(base->finalStop(), QPointF(1, 0));
    ASSERT_EQ(base->stops().size(), 2);
    EXPECT_EQ(base->stops()[1].second.alpha(), 128);
    const auto* user = static_cast<const QLinearGradient*>(findId(document.root, "b")->fill.gradient());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->coordinateMode(), QGradient::LogicalMode);
    EXPECT_EQ(user->start(), QPointF(2, 0));
    EXPECT_EQ(user->spread(), QGradient::ReflectSpread) << "from the gradient it refers to";
    EXPECT_EQ(user->stops().size(), 2);
    const QBrush c = findId(document.root, "c")->stroke.brush();
    ASSERT_EQ(c.style(), Qt::RadialGradientPattern);
    const auto* round = static_cast<const QRadialGradient*>(c.gradient());
    EXPECT_EQ(round->center(), QPointF(4, 5));
    EXPECT_EQ(round->focalPoint(), QPointF(4, 5)) << "the focal point does not reach the nodes";
    EXPECT_EQ(round->radius(), 6);
    EXPECT_EQ(round->spread(), QGradient::RepeatSpread);
    EXPECT_EQ(findId(document.root, "d")->fill.style(), Qt::NoBrush);
    EXPECT_EQ(findId(document.root, "e")->fill.style(), Qt::NoBrush);
    EXPECT_EQ(findId(document.root, "f")->fill.style(), Qt::LinearGradientPattern) << "defined after its use";
}

TEST(SvgDocument, DefsSwitchAndUnknownAreSkippedTextWarns)
{
    testsupport::LogCapture log;
    const svgdoc::Document document = parsed(
        "<defs><rect id='hidden' width='1' height='1'/></defs><switch><rect id='s' width='1' height='1'/></switch>"
        "<title>t</title><text id='t'>x</text><use id='u' xlink:href='#hidden'/><g id='g'><rect id='in' width='1' "
        "height='1'/></g>");
    EXPECT_FALSE(findId(document.root, "hidden")) << "defs content is neither drawn nor named";
    EXPECT_FALSE(findId(document.root, "s"));
    EXPECT_FALSE(findId(document.root, "t"));
    ASSERT_TRUE(findId(document.root, "g"));
    EXPECT_EQ(findId(document.root, "g")->kind, Kind::Group);
    EXPECT_TRUE(findId(document.root, "in"));
    EXPECT_EQ(log.count(QStringLiteral("Unsupported node type 14")), 1) << log.captured().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Unsupported node type 17")), 1);
}

TEST(SvgDocument, RoundedRectanglesAsTheyAreDrawn)
{
    const svgdoc::Document document = parsed("<rect id='a' width='10' height='4' rx='1'/>"
                                             "<rect id='b' width='10' height='4' rx='20' ry='1'/>");
    QPainterPath expected;
    expected.addRoundedRect(QRectF(0, 0, 10, 4), 20, 50, Qt::RelativeSize);
    EXPECT_EQ(*findId(document.root, "a")->outline, expected) << "ry takes rx";
    QPainterPath clamped;
    clamped.addRoundedRect(QRectF(0, 0, 10, 4), 100, 50, Qt::RelativeSize);
    EXPECT_EQ(*findId(document.root, "b")->outline, clamped) << "radii at most half a side";
}

TEST(SvgDocument, PathDataGrammar)
{
    const struct {
        const char* data;
        QRectF bounds;
    } cases[] = {
        { "M1 1 L5 1 L5 5 Z", QRectF(1, 1, 4, 4) },
        { "m1 1 4 0 0 4z", QRectF(1, 1, 4, 4) },
        { "M1,1H5V5H1z", QRectF(1, 1, 4, 4) },
        { "M1 1h4v4h-4z", QRectF(1, 1, 4, 4) },
        { "M0 0C0 10 10 10 10 0", QRectF(0, 0, 10, 7.5) },
        { "M0 0c0 10 10 10 10 0s10 -10 10 0", QRectF(0, -7.5, 20, 15) },
        { "M0 0Q5 10 10 0T20 0", QRectF(0, -5, 20, 10) },
        { "M0-1.5e1L.5.5", QRectF(0, -15, 0.5, 15.5) },
        { "M0 5 A5 5 0 0 1 10 5", QRectF(0, 0, 10, 5) },
        { "M0 5 a5 5 0 1 0 10 0", QRectF(0, 5, 10, 5) },
        { "M0 5A5 5 0 1110 5", QRectF(0, 0, 10, 5) },
        { "M0 0A0 5 0 0 1 10 0", QRectF(0, 0, 10, 0) },
        { "M0 0 L5 5 L", QRectF(0, 0, 5, 5) },
        { "L5 5", QRectF() },
    };
    for (const auto& c : cases) {
        const QRectF bounds = svgdoc::parsePathData(QString::fromLatin1(c.data)).controlPointRect().isNull()
            ? QRectF()
            : svgdoc::parsePathData(QString::fromLatin1(c.data)).boundingRect();
        EXPECT_NEAR(bounds.x(), c.bounds.x(), 1e-6) << c.data;
        EXPECT_NEAR(bounds.y(), c.bounds.y(), 1e-6) << c.data;
        EXPECT_NEAR(bounds.width(), c.bounds.width(), 1e-6) << c.data;
        EXPECT_NEAR(bounds.height(), c.bounds.height(), 1e-6) << c.data;
    }
}

TEST(SvgDocument, Transforms)
{
    const struct {
        const char* text;
        QPointF expected; // where (1, 0) goes
    } cases[] = {
        { "translate(2,3)", QPointF(3, 3) },
        { "translate(2)", QPointF(3, 0) },
        { "scale(2)", QPointF(2, 0) },
        { "rotate(90)", QPointF(0, 1) },
        { "rotate(90 1 1)", QPointF(2, 1) },
        { "matrix(1 0 0 1 5 6)", QPointF(6, 6) },
        { "translate(10,0) scale(2)", QPointF(12, 0) },
        { "skewY(45)", QPointF(1, 1) },
        { "translate(1,0) nonsense(3)", QPointF(1, 0) },
    };
    for (const auto& c : cases) {
        const QPointF mapped = svgdoc::parseTransform(QString::fromLatin1(c.text)).map(QPointF(1, 0));
        EXPECT_NEAR(mapped.x(), c.expected.x(), 1e-9) << c.text;
        EXPECT_NEAR(mapped.y(), c.expected.y(), 1e-9) << c.text;
    }
}

TEST(SvgDocument, BoundedInput)
{
    const struct {
        QByteArray bytes;
        const char* why;
    } cases[] = {
        { QByteArray(svgdoc::kMaxBytes + 1, ' '), "too large" },
        { "<svg>" + QByteArray("<g>").repeated(300) + QByteArray("</g>").repeated(300) + "</svg>", "too deep" },
        { "<svg>" + QByteArray("<g/>").repeated(svgdoc::kMaxElements + 1) + "</svg>", "too many elements" },
        { "<html/>", "not svg" },
        { "<svg><g>", "unfinished" },
        { "<!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
          "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>"
          "<svg><g id='&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'/></svg>",
            "expanding entities" },
    };
    for (const auto& c : cases) {
        const svgdoc::ParseResult result = svgdoc::parse(c.bytes);
        EXPECT_FALSE(result.document) << c.why;
        EXPECT_FALSE(result.error.isEmpty()) << c.why;
    }
}

TEST(SvgPathCodec, RoundTripsAndRefusesBadBytes)
{
    QPainterPath path;
    path.moveTo(1, 2);
    path.lineTo(3, 4);
    path.cubicTo(5, 6, 7, 8, 9, 10);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    const QByteArray bytes = svgpath::encode(path);
    EXPECT_EQ(bytes.size(), 12 + 20 * path.elementCount());
    ASSERT_TRUE(svgpath::decode(bytes));
    EXPECT_EQ(*svgpath::decode(bytes), path);
    EXPECT_EQ(svgpath::decode(svgpath::encode(QPainterPath()))->elementCount(), 0);

    const auto withInt = [&](int offset, qint32 value) {
        QByteArray changed = bytes;
        qToBigEndian(value, changed.data() + offset);
        return changed;
    };
    const auto withDouble = [&](int offset, double value) {
        QByteArray changed = bytes;
        quint64 raw = 0;
        std::memcpy(&raw, &value, sizeof raw);
        qToBigEndian(raw, changed.data() + offset);
        return changed;
    };
    const struct {
        QByteArray bytes;
        const char* why;
    } bad[] = {
        { withInt(0, 2147483647), "count 2^31 - 1" },
        { withInt(0, -1), "negative count" },
        { bytes.left(bytes.size() - 1), "cut short" },
        { withInt(4, 4), "element type 4" },
        { withDouble(8, std::nan("")), "NaN coordinate" },
        { withDouble(16, HUGE_VAL), "infinite coordinate" },
        { withInt(bytes.size() - 4, 7), "fill rule 7" },
        { QByteArray(), "no bytes" },
    };
    for (const auto& b : bad)
        EXPECT_FALSE(svgpath::decode(b.bytes)) << b.why;
}

TEST(SvgPathCodec, HashFollowsTheElements)
{
    EXPECT_EQ(svgpath::hash(QPainterPath(), 12345), 12345u);
    QPainterPath path;
    path.moveTo(1.5, -2.25);
    // 0 + 6534 * (6534 * 1500 + (-2250)) - 215792936, wrapping, XOR the seed.
    const quint32 expected = (0u + 6534u * (6534u * 1500u + static_cast<quint32>(-2250)) - 215792936u) ^ 12345u;
    EXPECT_EQ(svgpath::hash(path, svgpath::kLogSeed), expected);
    path.lineTo(1e12, 0);
    EXPECT_NE(svgpath::hash(path, 0), 0u) << "coordinates out of range do not overflow";
}

TEST(SvgDescriptor, GoodEntriesLoadAndBadOnesAreSkipped)
{
    QPainterPath path;
    path.addRect(0, 0, 4, 4);
    const QString id = QUuid::createUuid().toString();
    const auto entry = [&](const QString& atlasId, int x, const QByteArray& pathBytes) {
        return QJsonObject { { QStringLiteral("atlas-id"), atlasId },
            { QStringLiteral("sub-rect"),
                QJsonObject { { QStringLiteral("x"), x }, { QStringLiteral("y"), 0 }, { QStringLiteral("width"), 128 },
                    { QStringLiteral("height"), 128 } } },
            { QStringLiteral("hash"), QString::fromLatin1(pathBytes.toBase64()) } };
    };
    QByteArray hugeCount = svgpath::encode(path);
    qToBigEndian<qint32>(2147483647, hugeCount.data());
    const QJsonArray textures { entry(id, 0, svgpath::encode(path)), entry(id, 900, svgpath::encode(path)),
        entry(id, 144, hugeCount), entry(QStringLiteral("../../x"), 0, svgpath::encode(path)),
        entry(QStringLiteral("{not-a-uuid}"), 0, svgpath::encode(path)), QJsonValue(3) };
    const QByteArray bytes = QJsonDocument(QJsonObject { { QStringLiteral("Textures"), textures } }).toJson();
    testsupport::LogCapture log;
    const std::vector<svgdescriptor::Entry> entries = svgdescriptor::parse(bytes, QStringLiteral("test"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].atlasId, id);
    EXPECT_EQ(entries[0].rect, QRect(0, 0, 128, 128));
    EXPECT_EQ(entries[0].path, path);
    EXPECT_EQ(log.count(QStringLiteral("Skipping cache entry")), 5) << log.captured().join('\n').toStdString();
    EXPECT_EQ(svgdescriptor::atlasIds(bytes), std::vector<QString> { id });
    EXPECT_TRUE(svgdescriptor::parse("not json", QStringLiteral("test")).empty());
    EXPECT_TRUE(svgdescriptor::parse("{\"Textures\": 5}", QStringLiteral("test")).empty());
    EXPECT_EQ(log.count(QStringLiteral("holds no texture list")), 2);
}
