#include "assignments/imagepainter.h"

#include "assignments/logging.h"

#include <QBuffer>
#include <QPainterPath>

#include <algorithm>

namespace ulvoAssignments
{
namespace Graphics
{
namespace
{

// The non-commercial manufacturer id in its three-byte form: a placeholder
// until a device's real id is set.
const QByteArray kDefaultManufacturer = QByteArray::fromHex("7D0000");

int cappedSide(int side)
{
    return std::clamp(side, 0, ImagePainter::kMaxSide);
}

void appendHex(QString& text, uchar byte)
{
    static const char digits[] = "0123456789ABCDEF";
    text += QLatin1Char(digits[byte >> 4]);
    text += QLatin1Char(digits[byte & 0x0F]);
    text += QLatin1Char(' ');
}

QString trimmed(QString text)
{
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// Collects the eight-to-seven code into a byte array.
class SevenBitWriter
{
public:
    explicit SevenBitWriter(QByteArray& out)
        : m_out(out)
    {
    }
    void push(uchar byte)
    {
        for (int bit = 7; bit >= 0; --bit) {
            m_pending = static_cast<uchar>((m_pending << 1) | ((byte >> bit) & 1));
            if (++m_bits == 7) {
                m_out += static_cast<char>(m_pending);
                m_pending = 0;
                m_bits = 0;
            }
        }
    }
    void finish()
    {
        if (m_bits > 0)
            m_out += static_cast<char>(m_pending << (7 - m_bits));
        m_pending = 0;
        m_bits = 0;
    }

private:
    QByteArray& m_out;
    uchar m_pending = 0;
    int m_bits = 0;
};

QByteArray header(const QByteArray& manufacturer, uchar deviceId, uchar productId, uchar command)
{
    QByteArray message;
    message += static_cast<char>(0xF0);
    message += manufacturer;
    message += static_cast<char>(deviceId);
    message += static_cast<char>(productId);
    message += static_cast<char>(command);
    return message;
}

char sevenBits(unsigned value, int shift, unsigned mask = 0x7F)
{
    return static_cast<char>((value >> shift) & mask);
}

} // namespace

void push8Bit(QIODevice* device, uchar byte, uchar& pending, uchar& pendingBits, uint& sum)
{
    sum += byte;
    for (int bit = 7; bit >= 0; --bit) {
        pending = static_cast<uchar>((pending << 1) | ((byte >> bit) & 1));
        if (++pendingBits == 7) {
            if (device)
                (void)device->putChar(static_cast<char>(pending));
            pending = 0;
            pendingBits = 0;
        }
    }
}

ImagePainter::ImagePainter(QObject* parent)
    : QObject(parent)
    , m_manufacturer(kDefaultManufacturer)
{
}

ImagePainter::~ImagePainter()
{
    endPainter();
}

void ImagePainter::setFormat(Format format)
{
    if (m_format == format)
        return;
    m_format = format;
    emit formatChanged();
}

void ImagePainter::setWidth(int width)
{
    width = cappedSide(width);
    if (m_width == width)
        return;
    m_width = width;
    emit widthChanged();
}

void ImagePainter::setHeight(int height)
{
    height = cappedSide(height);
    if (m_height == height)
        return;
    m_height = height;
    emit heightChanged();
}

void ImagePainter::setFont(const QFont& font)
{
    m_font = font;
    m_font.setStyleStrategy(QFont::NoAntialias);
    if (m_painter && m_painter->isActive())
        m_painter->setFont(font);
    emit fontChanged();
}

QString ImagePainter::manufacturerId() const
{
    return QString::fromLatin1(m_manufacturer.toHex(' ').toUpper());
}

void ImagePainter::setManufacturerId(const QString& hex)
{
    QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    bytes = bytes.left(3).leftJustified(3, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(byte & 0x7F);
    if (bytes == m_manufacturer)
        return;
    m_manufacturer = bytes;
    emit manufacturerIdChanged();
}

void ImagePainter::endPainter()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

void ImagePainter::initializePainter()
{
    if (!m_painter)
        m_painter = std::make_unique<QPainter>();
    if (m_image.width() != m_width || m_image.height() != m_height || m_image.isNull()) {
        endPainter();
        m_image = QImage(m_width, m_height, QImage::Format_ARGB32);
    }
    if (!m_painter->isActive() && !m_image.isNull() && m_painter->begin(&m_image))
        m_painter->setFont(m_font);
}

void ImagePainter::begin()
{
    endPainter();
    initializePainter();
}

void ImagePainter::clear(const QColor& clearColor)
{
    initializePainter();
    if (!m_image.isNull())
        m_image.fill(clearColor);
}

void ImagePainter::drawText(int x, int y, const QString& text)
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->drawText(x, y, text);
}

void ImagePainter::drawTextInRect(int x1, int y1, int width, int height, int alignment, const QString& text)
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->drawText(QRect(x1, y1, width, height), alignment, text);
}

void ImagePainter::drawLine(int x1, int y1, int x2, int y2)
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->drawLine(x1, y1, x2, y2);
}

void ImagePainter::drawRoundedRect(int x1, int y1, int width, int height, int xRadius, int yRadius)
{
    initializePainter();
    if (!m_painter->isActive())
        return;
    const bool antialiased = m_painter->testRenderHint(QPainter::Antialiasing);
    m_painter->setRenderHint(QPainter::Antialiasing, true);
    m_painter->drawRoundedRect(QRect(x1, y1, width, height), xRadius, yRadius, Qt::AbsoluteSize);
    m_painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

void ImagePainter::drawRect(int x1, int y1, int width, int height)
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->drawRect(x1, y1, width, height);
}

void ImagePainter::fillRect(int x1, int y1, int width, int height, const QColor& color)
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->fillRect(x1, y1, width, height, color);
}

void ImagePainter::drawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, const QColor& color)
{
    initializePainter();
    if (!m_painter->isActive())
        return;
    QPainterPath path;
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
    path.lineTo(x3, y3);
    path.lineTo(x1, y1);
    m_painter->fillPath(path, QBrush(color));
}

void ImagePainter::setCompositionMode(int compositionMode)
{
    initializePainter();
    if (m_painter->isActive() && compositionMode >= SourceOver && compositionMode <= RasterOp_NotDestination)
        m_painter->setCompositionMode(static_cast<QPainter::CompositionMode>(compositionMode));
}

void ImagePainter::setColor(const QColor& color)
{
    initializePainter();
    if (!m_painter->isActive())
        return;
    QPen pen = m_painter->pen();
    pen.setColor(color);
    m_painter->setPen(pen);
}

void ImagePainter::rotate(double angle)
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->rotate(angle);
}

void ImagePainter::translate(double x, double y)
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->translate(x, y);
}

void ImagePainter::save()
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->save();
}

void ImagePainter::restore()
{
    initializePainter();
    if (m_painter->isActive())
        m_painter->restore();
}

bool ImagePainter::drawByteArray(
    const QByteArray& byteArray, double targetX, double targetY, double targetWidth, double targetHeight)
{
    QImage decoded;
    if (!decoded.loadFromData(byteArray) || decoded.isNull())
        return false;
    initializePainter();
    if (!m_painter->isActive())
        return true;
    const double larger = std::max(decoded.width(), decoded.height());
    const double targetLarger = std::max(targetWidth, targetHeight);
    const double sourceWidth = targetLarger > 0 ? larger * targetWidth / targetLarger : 0;
    const double sourceHeight = targetLarger > 0 ? larger * targetHeight / targetLarger : 0;
    const QRectF source(decoded.width() / 2.0 - sourceWidth / 2.0, decoded.height() / 2.0 - sourceHeight / 2.0,
        sourceWidth, sourceHeight);
    const bool smooth = m_painter->testRenderHint(QPainter::SmoothPixmapTransform);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->drawImage(QRectF(targetX, targetY, targetWidth, targetHeight), decoded, source);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    return true;
}

void ImagePainter::drawHole(const QColor& outerColor, const QRectF& size, const QPointF& center, double radius)
{
    initializePainter();
    if (!m_painter->isActive())
        return;
    QPainterPath outer;
    outer.addRect(size);
    QPainterPath hole;
    hole.addEllipse(QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius));
    m_painter->fillPath(outer.subtracted(hole), QBrush(outerColor));
}

void ImagePainter::saveToDisk(const QUrl& url)
{
    endPainter();
    const QString path = url.toLocalFile();
    if (!path.isEmpty() && !m_image.isNull())
        (void)m_image.save(path);
}

bool ImagePainter::toBlackAndWhite(const uint* pixel)
{
    return qRed(*pixel) > 0x40 || qGreen(*pixel) > 0x40 || qBlue(*pixel) > 0x40;
}

bool ImagePainter::lit(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return false;
    const auto* row = reinterpret_cast<const uint*>(m_image.constScanLine(y));
    return toBlackAndWhite(row + x);
}

void ImagePainter::push1BitPixel(bool lit, uchar& byte, QString& text, uchar& count, uchar bit)
{
    if (lit)
        byte = static_cast<uchar>(byte | (1u << bit));
    if (++count == 7) {
        appendHex(text, byte);
        byte = 0;
        count = 0;
    }
}

QString ImagePainter::imageToString(int x, int y, int width, int height)
{
    x = std::clamp(x, 0, m_width);
    width = std::min(width, m_width - x);
    y = std::clamp(y, 0, m_height);
    height = std::min(height, m_height - y);
    if (width <= 0 || height <= 0)
        return {};
    endPainter();
    switch (m_format) {
    case ONE_BIT_SYSEX:
        return imageToOneBitSysEx(x, y, width, height);
    case VQ26_DISPLAY:
        return imageToVq26DisplaySysEx(x, y, width, height);
    case VQ26_4BIT_DISPLAY:
        return imageTo4BitVQ26DisplaySysEx(x, y, width, height);
    default:
        return {};
    }
}

QString ImagePainter::imageToOneBitSysEx(int x, int y, int width, int height)
{
    QString text;
    text.reserve((width * height / 7 + 1) * 3);
    uchar byte = 0;
    uchar count = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            push1BitPixel(lit(column, row), byte, text, count, count);
    if (count > 0)
        appendHex(text, byte);
    return trimmed(text);
}

QString ImagePainter::imageToVq26DisplaySysEx(int x, int y, int width, int height)
{
    if (height <= 0 || height % 8 != 0) {
        qCWarning(log_ulvo_assignments) << "Wrong size specified!";
        return {};
    }
    QString text;
    text.reserve((width * height / 7 + 1) * 3);
    uchar byte = 0;
    uchar count = 0;
    for (int band = y; band < y + height; band += 8)
        for (int column = x; column < x + width; ++column)
            for (int row = band + 7; row >= band; --row)
                push1BitPixel(lit(column, row), byte, text, count, static_cast<uchar>(6 - count));
    // The last byte is completed from the column after the region (at the
    // image's right edge: the start of the following row).
    while (count > 0) {
        int column = x + width;
        int row = y + height - 8 + count;
        if (column >= m_image.width()) {
            column -= m_image.width();
            ++row;
        }
        push1BitPixel(lit(column, row), byte, text, count, static_cast<uchar>(6 - count));
    }
    return trimmed(text);
}

QString ImagePainter::imageTo4BitVQ26DisplaySysEx(int x, int y, int width, int height)
{
    if (height <= 0 || height % 8 != 0) {
        qCWarning(log_ulvo_assignments) << "Wrong size specified!";
        return {};
    }
    QString text;
    text.reserve(width * height / 4 * 3);
    for (int band = y; band < y + height; band += 8)
        for (int column = x; column < x + width; ++column)
            for (int half = band + 7; half > band; half -= 4) {
                uchar byte = 0;
                for (int k = 0; k < 4; ++k)
                    if (lit(column, half - k))
                        byte = static_cast<uchar>(byte | (1u << (3 - k)));
                appendHex(text, byte);
            }
    return trimmed(text);
}

QVariantList ImagePainter::imageToByteArrays(uint index, uchar productId, uchar deviceId)
{
    endPainter();
    QVariantList list;
    if (m_format != VW38_CENTER_WHEEL_DISPLAY)
        return list;
    for (const QByteArray& message : imageToVW38CenterWheelDisplay(index, productId, deviceId))
        list.append(message);
    return list;
}

QList<QByteArray> ImagePainter::imageToVW38CenterWheelDisplay(uint index, uchar productId, uchar deviceId)
{
    endPainter();
    QByteArray png;
    QBuffer buffer(&png);
    if (m_image.isNull() || !buffer.open(QIODevice::WriteOnly) || !m_image.save(&buffer, "PNG"))
        return {};
    return vw38Messages(png, index, productId, deviceId, m_manufacturer);
}

QByteArray ImagePainter::encode8To7(const char* bytes, int count)
{
    QByteArray out;
    out.reserve(count + (count + 6) / 7);
    SevenBitWriter writer(out);
    for (int i = 0; i < count; ++i)
        writer.push(static_cast<uchar>(bytes[i]));
    writer.finish();
    return out;
}

QList<QByteArray> ImagePainter::vw38Messages(
    const QByteArray& png, uint index, uchar productId, uchar deviceId, const QByteArray& manufacturer)
{
    if (png.size() > kMaxPngBytes)
        return {};
    // The index and the ids travel as data bytes: above 127 they would be
    // status bytes inside the system-exclusive messages.
    if (index > 0x7F || productId > 0x7F || deviceId > 0x7F) {
        qCWarning(log_ulvo_assignments) << "The display index" << index << "or the ids" << productId << deviceId
                                        << "do not fit MIDI data bytes";
        return {};
    }
    const auto size = static_cast<unsigned>(png.size());
    QList<QByteArray> messages;
    QByteArray start = header(manufacturer, deviceId, productId, 0x0C);
    start += '\0';
    start += '\x03';
    start += sevenBits(size, 14, 0x1F);
    start += sevenBits(size, 7);
    start += sevenBits(size, 0);
    start += static_cast<char>(0xF7);
    messages.append(start);

    uint sum = 0;
    for (const char byte : png)
        sum += static_cast<uchar>(byte);
    for (unsigned offset = 0; offset < size; offset += kChunkBytes) {
        const int count = static_cast<int>(std::min<unsigned>(kChunkBytes, size - offset));
        const QByteArray encoded = encode8To7(png.constData() + offset, count);
        const auto length = static_cast<unsigned>(encoded.size()) + 3;
        QByteArray data = header(manufacturer, deviceId, productId, 0x0D);
        data += sevenBits(length, 7);
        data += sevenBits(length, 0);
        data += sevenBits(offset, 14, 0x0F);
        data += sevenBits(offset, 7);
        data += sevenBits(offset, 0);
        data += encoded;
        data += static_cast<char>(0xF7);
        messages.append(data);
    }

    QByteArray end = header(manufacturer, deviceId, productId, 0x0E);
    end += '\0';
    end += '\x09';
    end += static_cast<char>(index);
    end += static_cast<char>(sum >> 28);
    for (int shift = 24; shift >= 0; shift -= 4)
        end += static_cast<char>((sum >> shift) & 0x0F);
    end += static_cast<char>(0xF7);
    messages.append(end);
    return messages;
}

} // namespace Graphics
} // namespace ulvoAssignments
