// libFuzzer target: the display conversions over any picture size, region
// and pixels, the centre display's messages over any bytes as the PNG, and
// decoding any bytes as an image to draw. Nothing reads outside the image,
// and every message is a SysEx whose inner bytes are 7-bit.
#include "assignments/imagepainter.h"

#include "testsupport/fuzzqtapplication.h"

#include <QColor>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using ulvoAssignments::Graphics::ImagePainter;
    if (size < 8)
        return 0;
    ImagePainter painter;
    painter.setFormat(static_cast<ImagePainter::Format>(data[0] % 3));
    painter.setWidth(data[1] % 200);
    painter.setHeight(data[2] % 70);
    painter.clear(Qt::black);
    const std::size_t pixels = static_cast<std::size_t>(painter.width()) * static_cast<std::size_t>(painter.height());
    for (std::size_t i = 8; i < size && i - 8 < pixels; ++i)
        if (data[i] & 1)
            painter.fillRect(static_cast<int>((i - 8) % static_cast<std::size_t>(painter.width())),
                static_cast<int>((i - 8) / static_cast<std::size_t>(painter.width())), 1, 1, QColor(data[i], 0, 0));
    // A size changed after drawing: the conversions read the image as it is.
    if (data[7] & 1)
        painter.setHeight(painter.height() + 8);
    const QString text
        = painter.imageToString(static_cast<std::int8_t>(data[3]), static_cast<std::int8_t>(data[4]), data[5], data[6]);
    if (text.size() % 3 == 1)
        std::abort();

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QByteArray& message : ImagePainter::vw38Messages(bytes, data[0] & 0x7F, 1, 2, "\x7D\0\0")) {
        if (static_cast<std::uint8_t>(message.front()) != 0xF0 || static_cast<std::uint8_t>(message.back()) != 0xF7)
            std::abort();
        for (int i = 1; i + 1 < message.size(); ++i)
            if (static_cast<std::uint8_t>(message[i]) >= 0x80)
                std::abort();
    }
    (void)painter.drawByteArray(bytes.mid(8), 0, 0, 16, 16);
    return 0;
}
