// The display painter's conversions by their byte examples: one-bit rows,
// the 8-row bands of 7 and of 4 pixels a byte, the eight-to-seven code and
// the centre display's SysEx messages; regions cut at the image's edges and
// pixels outside the image read as unlit.
#include "assignments/imagepainter.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QBuffer>
#include <QColor>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace paintertest
{

using ulvoAssignments::Graphics::ImagePainter;

namespace
{

// A painter of the size, cleared to black, with the pixels lit.
std::unique_ptr<ImagePainter> painter(
    ImagePainter::Format format, int width, int height, std::initializer_list<QPoint> lit = {})
{
    auto made = std::make_unique<ImagePainter>();
    made->setFormat(format);
    made->setWidth(width);
    made->setHeight(height);
    made->clear(Qt::black);
    for (const QPoint& point : lit)
        made->fillRect(point.x(), point.y(), 1, 1, Qt::white);
    return made;
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

TEST(DisplayPainter, ConvertsRegionsToOneBitTexts)
{
    struct Case {
        const char* what;
        ImagePainter::Format format;
        int width, height;
        bool allLit;
        QRect region;
        const char* text;
    };
    const Case cases[] = {
        { "one-bit 7x1 unlit", ImagePainter::ONE_BIT_SYSEX, 7, 1, false, { 0, 0, 7, 1 }, "00" },
        { "one-bit 8x1 lit", ImagePainter::ONE_BIT_SYSEX, 8, 1, true, { 0, 0, 8, 1 }, "7F 01" },
        { "vq26 7x8 lit", ImagePainter::VQ26_DISPLAY, 7, 8, true, { 0, 0, 7, 8 }, "7F 7F 7F 7F 7F 7F 7F 7F" },
        { "vq26-4bit column", ImagePainter::VQ26_4BIT_DISPLAY, 1, 8, true, { 0, 0, 1, 8 }, "0F 0F" },
        { "region past the edges is cut", ImagePainter::ONE_BIT_SYSEX, 8, 1, true, { 0, 0, 100, 100 }, "7F 01" },
        { "x beyond the width", ImagePainter::ONE_BIT_SYSEX, 8, 1, true, { 9, 0, 4, 1 }, "" },
        { "zero width", ImagePainter::ONE_BIT_SYSEX, 8, 1, true, { 0, 0, 0, 1 }, "" },
        { "centre display gives no text", ImagePainter::VW38_CENTER_WHEEL_DISPLAY, 8, 8, true, { 0, 0, 8, 8 }, "" },
    };
    for (const Case& c : cases) {
        auto made = painter(c.format, c.width, c.height);
        if (c.allLit)
            made->clear(Qt::white);
        EXPECT_EQ(made->imageToString(c.region.x(), c.region.y(), c.region.width(), c.region.height()), c.text)
            << c.what;
    }

    // The bottom row of a band comes first, in bit 6 (bit 3 for 4 pixels).
    EXPECT_EQ(
        painter(ImagePainter::VQ26_DISPLAY, 7, 8, { { 0, 7 } })->imageToString(0, 0, 7, 8), "40 00 00 00 00 00 00 00");
    EXPECT_EQ(painter(ImagePainter::VQ26_4BIT_DISPLAY, 1, 8, { { 0, 7 } })->imageToString(0, 0, 1, 8), "08 00");

    // Lit means a colour component above 0x40.
    auto threshold = painter(ImagePainter::ONE_BIT_SYSEX, 2, 1);
    threshold->fillRect(0, 0, 1, 1, QColor(0x41, 0, 0));
    threshold->fillRect(1, 0, 1, 1, QColor(0x40, 0x40, 0x40));
    EXPECT_EQ(threshold->imageToString(0, 0, 2, 1), "01");

    testsupport::LogCapture log;
    EXPECT_EQ(painter(ImagePainter::VQ26_DISPLAY, 8, 12)->imageToString(0, 0, 8, 12), "");
    EXPECT_EQ(painter(ImagePainter::VQ26_4BIT_DISPLAY, 8, 12)->imageToString(0, 0, 8, 12), "");
    EXPECT_EQ(log.messages().count("warning: Wrong size specified!"), 2) << log.messages().join('\n').toStdString();
}

TEST(DisplayPainter, CompletesTheLastBandByteWithoutReadingPastTheImage)
{
    // 2 columns x 8 rows = 16 pixels: two full bytes and two pixels more,
    // completed from the column after the region (rows 2 to 6); at the
    // image's right edge that column is the start of the next row.
    auto inside = painter(ImagePainter::VQ26_DISPLAY, 3, 8, { { 2, 1 }, { 2, 2 }, { 2, 3 } });
    EXPECT_EQ(inside->imageToString(0, 0, 2, 8).toStdString(), "00 00 18");
    auto atEdge = painter(ImagePainter::VQ26_DISPLAY, 2, 8, { { 0, 3 } });
    EXPECT_EQ(atEdge->imageToString(0, 0, 2, 8).toStdString(), "04 00 10");

    // A size set by a script is capped; a size change after the last drawing
    // is read within the current image.
    ImagePainter big;
    big.setWidth(1 << 20);
    big.setHeight(-5);
    EXPECT_EQ(big.width(), ImagePainter::kMaxSide);
    EXPECT_EQ(big.height(), 0);
    auto grown = painter(ImagePainter::ONE_BIT_SYSEX, 8, 1);
    grown->clear(Qt::white);
    grown->setWidth(16);
    EXPECT_EQ(grown->imageToString(0, 0, 16, 1), "7F 01 00");
    ImagePainter never;
    never.setWidth(8);
    never.setHeight(8);
    EXPECT_EQ(never.imageToString(0, 0, 8, 8), "00 00 00 00 00 00 00 00 00 00");
}

TEST(DisplayPainter, EncodesEightBitsInSevenAndFramesTheCentreDisplaysPng)
{
    EXPECT_EQ(hex(ImagePainter::encode8To7("\x01\x02\x03\x04\x05\x06\x07", 7)), "00 40 40 30 20 14 0C 07");
    EXPECT_EQ(hex(ImagePainter::encode8To7("\xFF", 1)), "7F 40");
    QByteArray pushed;
    QBuffer device(&pushed);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    uchar pending = 0, bits = 0;
    uint sum = 0;
    for (const uchar byte : { 1, 2, 3, 4, 5, 6, 7 })
        ulvoAssignments::Graphics::push8Bit(&device, byte, pending, bits, sum);
    EXPECT_EQ(hex(pushed), "00 40 40 30 20 14 0C 07");
    EXPECT_EQ(sum, 28u);

    const QByteArray maker = QByteArray::fromHex("7D0000");
    const QList<QByteArray> thirtyK = ImagePainter::vw38Messages(QByteArray(30000, '\x01'), 3, 0x22, 0x11, maker);
    ASSERT_EQ(thirtyK.size(), 5);
    EXPECT_EQ(hex(thirtyK[0]), "F0 7D 00 00 11 22 0C 00 03 01 6A 30 F7");
    EXPECT_EQ(hex(thirtyK[1].left(12)), "F0 7D 00 00 11 22 0D 7D 03 00 00 00");
    EXPECT_EQ(thirtyK[1].size(), 12 + 16000 + 1);
    EXPECT_EQ(hex(thirtyK[2].mid(7, 5)), "7D 03 00 6D 30");
    EXPECT_EQ(thirtyK[3].size(), 12 + 2000 + 286 + 1);
    EXPECT_EQ(hex(thirtyK[4]).toStdString(), "F0 7D 00 00 11 22 0E 00 09 03 00 00 00 00 07 05 03 00 F7");
    for (const QByteArray& message : thirtyK) {
        EXPECT_EQ(static_cast<uchar>(message.front()), 0xF0);
        EXPECT_EQ(static_cast<uchar>(message.back()), 0xF7);
        for (int i = 1; i + 1 < message.size(); ++i)
            ASSERT_LT(static_cast<uchar>(message[i]), 0x80) << i;
    }
    EXPECT_EQ(ImagePainter::vw38Messages(QByteArray(14000, 'a'), 0, 0, 0, maker).size(), 3);
    EXPECT_EQ(ImagePainter::vw38Messages(QByteArray(14001, 'a'), 0, 0, 0, maker).size(), 4);
    EXPECT_EQ(ImagePainter::vw38Messages(QByteArray(ImagePainter::kMaxPngBytes, 'a'), 0, 0, 0, maker).size(), 21);
    EXPECT_TRUE(ImagePainter::vw38Messages(QByteArray(ImagePainter::kMaxPngBytes + 1, 'a'), 0, 0, 0, maker).isEmpty());
    // The index and the ids are data bytes of the messages.
    EXPECT_EQ(ImagePainter::vw38Messages(QByteArray(10, 'a'), 127, 0x7F, 0x7F, maker).size(), 3);
    EXPECT_TRUE(ImagePainter::vw38Messages(QByteArray(10, 'a'), 128, 0, 0, maker).isEmpty());
    EXPECT_TRUE(ImagePainter::vw38Messages(QByteArray(10, 'a'), 0, 0x80, 0, maker).isEmpty());
    EXPECT_TRUE(ImagePainter::vw38Messages(QByteArray(10, 'a'), 0, 0, 0x80, maker).isEmpty());

    // The checksum 0x12345 as eight groups of four bits.
    QByteArray summed(0x12345 / 255, '\xFF');
    summed += static_cast<char>(0x12345 % 255);
    EXPECT_EQ(hex(ImagePainter::vw38Messages(summed, 0, 0, 0, maker).last().mid(10, 8)), "00 00 00 01 02 03 04 05");
}

TEST(DisplayPainter, SendsTheWholePictureAsPngMessagesOrNothingWhenTooLarge)
{
    auto display = painter(ImagePainter::VW38_CENTER_WHEEL_DISPLAY, 64, 64);
    EXPECT_EQ(display->manufacturerId(), "7D 00 00");
    display->setManufacturerId("01 02 03");
    display->drawText(4, 40, QStringLiteral("A1"));
    const QVariantList messages = display->imageToByteArrays(1, 2, 3);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(hex(messages[0].toByteArray()).startsWith("F0 01 02 03 03 02 0C 00 03"));
    // The same format's text and another format's arrays are empty.
    EXPECT_TRUE(painter(ImagePainter::ONE_BIT_SYSEX, 8, 8)->imageToByteArrays(0, 0, 0).isEmpty());

    // Noise does not compress: a 400 x 400 picture is a PNG above the cap.
    auto noisy = painter(ImagePainter::VW38_CENTER_WHEEL_DISPLAY, 400, 400);
    noisy->begin();
    QRandomGenerator random(7);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; x += 2)
            noisy->fillRect(x, y, 2, 1, QColor::fromRgb(random.generate()));
    EXPECT_TRUE(noisy->imageToByteArrays(0, 0, 0).isEmpty());
}

TEST(DisplayPainter, DrawsTextShapesAndImagesAndKeepsThePictureAcrossBegin)
{
    auto display = painter(ImagePainter::ONE_BIT_SYSEX, 32, 16);
    display->setColor(Qt::white);
    display->drawText(1, 12, QStringLiteral("Hi"));
    const QString text = display->imageToString(0, 0, 32, 16);
    EXPECT_NE(text.count(QStringLiteral("00")), text.split(' ').size()) << "the text lit pixels";
    display->begin();
    EXPECT_EQ(display->imageToString(0, 0, 32, 16), text);
    display->clear(Qt::black);
    display->drawTriangle(0, 0, 31, 0, 0, 15, Qt::white);
    EXPECT_TRUE(display->image().pixelColor(2, 2).red() > 0x40);
    EXPECT_TRUE(display->image().pixelColor(30, 14).red() <= 0x40);
    display->drawHole(Qt::white, QRectF(0, 0, 32, 16), QPointF(16, 8), 6);
    EXPECT_TRUE(display->image().pixelColor(30, 14).red() > 0x40);
    EXPECT_TRUE(display->image().pixelColor(16, 8).red() <= 0x40);

    QImage source(4, 4, QImage::Format_ARGB32);
    source.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && source.save(&buffer, "PNG"));
    auto drawn = painter(ImagePainter::ONE_BIT_SYSEX, 8, 8);
    EXPECT_TRUE(drawn->drawByteArray(png, 0, 0, 8, 8));
    EXPECT_EQ(drawn->imageToString(0, 0, 8, 1), "7F 01");
    EXPECT_FALSE(drawn->drawByteArray("not an image", 0, 0, 8, 8));

    // The coordinate system moves with translate and rotate, and save/restore
    // bring it back; the picture can be written to a file.
    auto moved = painter(ImagePainter::ONE_BIT_SYSEX, 16, 16);
    moved->save();
    moved->translate(8, 8);
    moved->rotate(90);
    moved->fillRect(0, 0, 2, 2, Qt::white); // lands at x 6-7, y 8-9
    moved->restore();
    moved->fillRect(0, 0, 1, 1, Qt::white);
    EXPECT_GT(moved->image().pixelColor(6, 8).red(), 0x40);
    EXPECT_GT(moved->image().pixelColor(0, 0).red(), 0x40);
    EXPECT_LE(moved->image().pixelColor(9, 9).red(), 0x40);
    moved->setColor(Qt::white);
    moved->drawTextInRect(0, 0, 16, 16, ImagePainter::AlignCenter, QStringLiteral("8"));
    testsupport::TempFolder folder;
    moved->saveToDisk(QUrl::fromLocalFile(folder.file("display.png")));
    EXPECT_EQ(QImage(folder.file("display.png")).size(), QSize(16, 16));
    moved->saveToDisk(QUrl());
}

} // namespace paintertest
