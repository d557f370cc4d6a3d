// Serato markers: base64, tag payloads and marker lists, with every length
// checked against the bytes present.
#include "trackdata/serato/seratoperformancedata.h"

#include "testsupport/randombytes.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

namespace
{

using SeratoDB::SeratoPerformanceData;

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray entry(const QByteArray& name, const QByteArray& body)
{
    return name + QByteArray(1, '\0') + be32(static_cast<quint32>(body.size())) + body;
}

QByteArray cueBody(quint16 index, quint32 position, quint32 color, const QByteArray& name)
{
    return be16(index) + be32(position) + be32(color) + QByteArray("\x01\x02", 2) + name + QByteArray(1, '\0');
}

QByteArray loopBody(quint16 index, quint32 start, quint32 end, const QByteArray& name)
{
    return be16(index) + be32(start) + be32(end) + be32(0xffffffffu) + be32(0x00aabbcc) + QByteArray("\x03\x04", 2)
        + name + QByteArray(1, '\0');
}

QByteArray markerList(const QByteArray& entries)
{
    return QByteArray("\x01\x01", 2) + entries;
}

QByteArray payload(const QByteArray& description, const QByteArray& object)
{
    return QByteArray("application/octet-stream") + QByteArray(1, '\0') + QByteArray("file") + QByteArray(1, '\0')
        + description + QByteArray(1, '\0') + object + QByteArray(1, '\0');
}

// A "Serato Markers2" object: two bytes, then the marker list as base64.
QByteArray markersObject(const QByteArray& list)
{
    return QByteArray("\x01\x01", 2) + list.toBase64();
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

bool fromData(SeratoPerformanceData& data, const QByteArray& raw, const std::string& tagName = {})
{
    return data.setFromData(tagName, bytes(raw), static_cast<unsigned long>(raw.size()));
}

bool fromMarkersBase64(SeratoPerformanceData& data, const QByteArray& text)
{
    return data.parseMarkersFromBase64({}, bytes(text), static_cast<unsigned long>(text.size()));
}

QByteArray decoded(const QByteArray& text)
{
    const std::vector<unsigned char> out
        = SeratoPerformanceData::fromBase64(bytes(text), static_cast<unsigned long>(text.size()));
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()));
}

TEST(SeratoBase64, DecodesWithPaddingAndLineFeeds)
{
    EXPECT_EQ(decoded("TWFu"), QByteArray("Man"));
    EXPECT_EQ(decoded("TWE="), QByteArray("Ma"));
    EXPECT_EQ(decoded("TQ=="), QByteArray("M"));
    EXPECT_EQ(decoded("TWFuTW"), QByteArray("ManM")) << "6 characters padded with two '='";
    EXPECT_EQ(decoded("TW\nFu\n"), QByteArray("Man"));
    EXPECT_EQ(decoded(""), QByteArray());
    const QByteArray random = testsupport::randomBytes(1000, 4);
    EXPECT_EQ(decoded(random.toBase64()), random);
}

TEST(SeratoBase64, CarriageReturnOrBlankFails)
{
    EXPECT_THROW(decoded("TW\r\nFu"), SeratoDB::DataError);
    EXPECT_THROW(decoded("TW Fu"), SeratoDB::DataError);
    SeratoPerformanceData data;
    EXPECT_FALSE(fromMarkersBase64(data, markerList(QByteArray()).toBase64().insert(2, ' ')));
}

TEST(SeratoBase64, AlphabetValues)
{
    EXPECT_EQ(SeratoDB::byteFromBase64('A'), 0);
    EXPECT_EQ(SeratoDB::byteFromBase64('Z'), 25);
    EXPECT_EQ(SeratoDB::byteFromBase64('a'), 26);
    EXPECT_EQ(SeratoDB::byteFromBase64('9'), 61);
    EXPECT_EQ(SeratoDB::byteFromBase64('+'), 62);
    EXPECT_EQ(SeratoDB::byteFromBase64('/'), 63);
    EXPECT_EQ(SeratoDB::byteFromBase64('='), 0);
    EXPECT_THROW(SeratoDB::byteFromBase64('-'), SeratoDB::DataError);
}

TEST(SeratoBase64, EmptyTextFailsBothBase64Fillers)
{
    SeratoPerformanceData data;
    EXPECT_FALSE(fromMarkersBase64(data, QByteArray()));
    EXPECT_FALSE(data.setFromBase64({}, bytes(QByteArray()), 0));
}

TEST(SeratoMarkers, CueAndLoopEntriesFillTheirSlots)
{
    const QByteArray list
        = markerList(entry("COLOR", QByteArray(4, '\xff')) + entry("CUE", cueBody(3, 1500, 0xcc0000, "Drop"))
            + entry("BPMLOCK", QByteArray(1, '\0')) + entry("LOOP", loopBody(1, 1000, 9000, "Verse")));
    SeratoPerformanceData data;
    ASSERT_TRUE(fromMarkersBase64(data, list.toBase64()));

    const SeratoDB::CueMarker cue = data.cueMarker(3);
    EXPECT_EQ(cue.index, 3);
    EXPECT_EQ(cue.position, 1500);
    EXPECT_EQ(cue.color, 0xcc0000u);
    EXPECT_EQ(cue.extra1, 1);
    EXPECT_EQ(cue.extra2, 2);
    EXPECT_EQ(cue.name, "Drop");
    for (int i = 0; i < 8; ++i) {
        if (i != 3) {
            EXPECT_EQ(data.cueMarker(i).index, -1) << i;
        }
    }
    EXPECT_EQ(data.cueMarker(-1).index, -1);
    EXPECT_EQ(data.cueMarker(8).position, -1);

    const SeratoDB::Loop loop = data.loop(1);
    EXPECT_EQ(loop.index, 1);
    EXPECT_EQ(loop.startPosition, 1000);
    EXPECT_EQ(loop.endPosition, 9000);
    EXPECT_EQ(loop.extraWord, -1);
    EXPECT_EQ(loop.color, 0xaabbccu);
    EXPECT_EQ(loop.extra1, 3);
    EXPECT_EQ(loop.extra2, 4);
    EXPECT_EQ(loop.name, "Verse");
    EXPECT_EQ(data.loop(0).index, -1);
    EXPECT_EQ(data.loop(8).startPosition, -1);
}

TEST(SeratoMarkers, NamesEndAtAZeroByteOrTheEntryEnd)
{
    QByteArray unterminated = cueBody(0, 10, 0, "Tail");
    unterminated.chop(1);
    const QByteArray withRest = cueBody(1, 20, 0, "Head") + QByteArray("ignored");
    SeratoPerformanceData data;
    ASSERT_TRUE(fromMarkersBase64(data, markerList(entry("CUE", unterminated) + entry("CUE", withRest)).toBase64()));
    EXPECT_EQ(data.cueMarker(0).name, "Tail");
    EXPECT_EQ(data.cueMarker(1).name, "Head");
}

TEST(SeratoMarkers, ListsThatFillNothing)
{
    SeratoPerformanceData data;
    EXPECT_TRUE(fromMarkersBase64(data, markerList(QByteArray()).toBase64()));
    EXPECT_TRUE(
        fromMarkersBase64(data, markerList(QByteArray(1, '\0') + entry("CUE", cueBody(0, 1, 1, "x"))).toBase64()))
        << "an empty entry name ends the list";
    EXPECT_EQ(data.cueMarker(0).index, -1);
}

TEST(SeratoMarkers, MalformedEntriesFailAndKeepWhatCameBefore)
{
    QByteArray cueWithoutName = cueBody(2, 1, 1, "");
    cueWithoutName.chop(1);
    const QByteArray good = entry("CUE", cueBody(5, 700, 1, "kept"));
    struct Case {
        const char* what;
        QByteArray list;
    };
    const Case cases[] = {
        { "slot index 8", good + entry("CUE", cueBody(8, 1, 1, "x")) },
        { "negative slot index", good + entry("LOOP", loopBody(0xffff, 1, 2, "x")) },
        { "entry length 0", good + QByteArray("CUE") + QByteArray(1, '\0') + be32(0) },
        { "negative entry length", good + QByteArray("CUE") + QByteArray(1, '\0') + be32(0x80000000u) },
        { "entry length past the end",
            good + QByteArray("CUE") + QByteArray(1, '\0') + be32(100) + QByteArray(10, 'a') },
        { "length field cut", good + QByteArray("CUE") + QByteArray(1, '\0') + QByteArray(2, '\0') },
        { "name without length", good + QByteArray("CUE") },
        { "cue body too short", good + entry("CUE", be16(1) + be32(5)) },
        { "no byte left for the name", good + entry("CUE", cueWithoutName) },
        { "colour shorter than 4", good + entry("COLOR", QByteArray(3, '\0')) },
    };
    for (const Case& c : cases) {
        SeratoPerformanceData data;
        EXPECT_FALSE(fromMarkersBase64(data, markerList(c.list).toBase64())) << c.what;
        EXPECT_EQ(data.cueMarker(5).name, "kept") << c.what;
    }
    SeratoPerformanceData data;
    EXPECT_FALSE(fromMarkersBase64(data, QByteArray("AQ=="))) << "one byte: shorter than the header";
}

TEST(SeratoMarkers, FieldsReadBeforeAnErrorStay)
{
    // The slot index and position are there; the colour is cut.
    SeratoPerformanceData data;
    EXPECT_FALSE(fromMarkersBase64(data, markerList(entry("CUE", be16(6) + be32(123) + be16(0))).toBase64()));
    EXPECT_EQ(data.cueMarker(6).index, 6);
    EXPECT_EQ(data.cueMarker(6).position, 123);
    EXPECT_EQ(data.cueMarker(6).color, 0u);
}

TEST(SeratoMarkers, SecondFillingKeepsSlotsItDoesNotName)
{
    SeratoPerformanceData data;
    ASSERT_TRUE(fromMarkersBase64(data, markerList(entry("CUE", cueBody(0, 100, 1, "a"))).toBase64()));
    ASSERT_TRUE(fromMarkersBase64(data, markerList(entry("CUE", cueBody(1, 200, 2, "b"))).toBase64()));
    EXPECT_EQ(data.cueMarker(0).name, "a");
    EXPECT_EQ(data.cueMarker(1).name, "b");
    data.clear();
    EXPECT_EQ(data.cueMarker(0).index, -1);
    EXPECT_EQ(data.analysisVersionMajor, -1);
}

TEST(SeratoPayload, AnalysisVersion)
{
    SeratoPerformanceData data;
    ASSERT_TRUE(fromData(data, payload("Serato Analysis", QByteArray("\x02\x01", 2))));
    EXPECT_EQ(data.analysisVersionMajor, 2);
    EXPECT_EQ(data.analysisVersionMinor, 1);

    SeratoPerformanceData three;
    EXPECT_TRUE(fromData(three, payload("Serato Analysis", QByteArray("\x02\x01\x05", 3))));
    EXPECT_EQ(three.analysisVersionMajor, -1);

    SeratoPerformanceData byName;
    EXPECT_TRUE(fromData(byName, payload("other", QByteArray("\x03\x04", 2)), "analysisVersion"));
    EXPECT_EQ(byName.analysisVersionMajor, 3);
}

TEST(SeratoPayload, MarkersRawAndAsBase64)
{
    const QByteArray raw = payload("Serato Markers2", markersObject(markerList(entry("CUE", cueBody(4, 9, 9, "n")))));
    SeratoPerformanceData data;
    ASSERT_TRUE(fromData(data, raw));
    EXPECT_EQ(data.cueMarker(4).position, 9);

    SeratoPerformanceData viaBase64;
    const QByteArray text = raw.toBase64();
    ASSERT_TRUE(viaBase64.setFromBase64({}, bytes(text), static_cast<unsigned long>(text.size())));
    EXPECT_EQ(viaBase64.cueMarker(4).position, 9);
}

TEST(SeratoPayload, TagNameMarkersv2ParsesWhateverTheDescription)
{
    const QByteArray raw = payload("something", markersObject(markerList(entry("CUE", cueBody(2, 5, 5, "t")))));
    SeratoPerformanceData ignored;
    EXPECT_TRUE(fromData(ignored, raw));
    EXPECT_EQ(ignored.cueMarker(2).index, -1);
    SeratoPerformanceData parsed;
    EXPECT_TRUE(fromData(parsed, raw, "markersv2"));
    EXPECT_EQ(parsed.cueMarker(2).index, 2);
}

TEST(SeratoPayload, MalformedPayloadsFail)
{
    QByteArray noObjectEnd = payload("Serato Markers2", "abc");
    noObjectEnd.chop(1);
    struct Case {
        const char* what;
        QByteArray raw;
        bool ok;
    };
    const Case cases[] = {
        { "empty", QByteArray(), false },
        { "other MIME type", QByteArray("text/plain") + QByteArray(1, '\0') + "f" + QByteArray(1, '\0'), false },
        { "MIME type without zero", QByteArray("application/octet-stream"), false },
        { "nothing after the MIME type", QByteArray("application/octet-stream") + QByteArray(1, '\0'), false },
        { "object without zero", noObjectEnd, false },
        { "other description", payload("Serato Autotags", "xyz"), true },
        { "markers object of 2 bytes", payload("Serato Markers2", "ab"), true },
        { "markers object not base64", payload("Serato Markers2", "ab!!!!"), false },
        { "empty description and object", payload("", ""), true },
    };
    for (const Case& c : cases) {
        SeratoPerformanceData data;
        EXPECT_EQ(fromData(data, c.raw), c.ok) << c.what;
    }
    SeratoPerformanceData data;
    EXPECT_FALSE(data.setFromData({}, nullptr, 0));
}

TEST(SeratoPrimitives, ReadsAreBounded)
{
    const unsigned char data[] = { 0x12, 0x34, 0x56, 0x78, 0x00 };
    const unsigned char* position = data;
    EXPECT_EQ(SeratoDB::readInt32(position, data + 5), 0x12345678u);
    EXPECT_EQ(SeratoDB::readString(position, data + 5), "");
    EXPECT_EQ(position, data + 5);
    EXPECT_THROW(SeratoDB::readString(position, data + 5), SeratoDB::DataError);
    EXPECT_THROW(SeratoDB::readInt8(position, data + 5), SeratoDB::DataError);
    position = data;
    EXPECT_THROW(SeratoDB::readInt32(position, data + 3), SeratoDB::DataError);
    EXPECT_EQ(position, data);
    EXPECT_EQ(SeratoDB::readInt16(position, data + 2), 0x1234);
    const unsigned char negative[] = { 0xff, 0xfe };
    position = negative;
    EXPECT_EQ(SeratoDB::readInt16(position, negative + 2), -2);
    position = negative;
    const auto version = SeratoDB::readVersion(position, negative + 2);
    EXPECT_EQ(version.first, 0xff);
    EXPECT_EQ(version.second, 0xfe);
}

} // namespace
