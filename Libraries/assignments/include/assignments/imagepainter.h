#pragma once
// The painter of controller displays ("Painter" in ulvoAssignments 1.0): a
// mapping script sets its size and format, draws text and shapes, and
// converts the picture into what the controller takes: the hexadecimal text
// of one-bit rows or 8-row bands (wrapped into a SysEx by the script), or
// the complete SysEx messages that carry a PNG to the jog wheel's centre
// display.
//
// A pixel is lit when its red, green or blue component is above 0x40. The
// conversions read pixels outside the image as unlit, and sizes set by a
// script are capped at kMaxSide.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>

class QIODevice;

namespace ulvoAssignments
{
namespace Graphics
{

// Appends `byte` to the eight-to-seven code on `device`: the bits of the
// bytes, most significant first, in groups of seven, one output byte per
// group. `pending` and `pendingBits` carry the bits of an unfinished group;
// `sum` adds up the input bytes.
void push8Bit(QIODevice* device, uchar byte, uchar& pending, uchar& pendingBits, uint& sum);

class ImagePainter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Format format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // The three manufacturer bytes of the centre display's messages, as
    // hexadecimal text ("7D 00 00", the non-commercial id, by default).
    Q_PROPERTY(QString manufacturerId READ manufacturerId WRITE setManufacturerId NOTIFY manufacturerIdChanged)
public:
    enum Format { ONE_BIT_SYSEX = 0, VQ26_DISPLAY = 1, VQ26_4BIT_DISPLAY = 2, VW38_CENTER_WHEEL_DISPLAY = 3 };
    Q_ENUM(Format)
    enum TextAlignment {
        AlignLeft = Qt::AlignLeft,
        AlignRight = Qt::AlignRight,
        AlignHCenter = Qt::AlignHCenter,
        AlignJustify = Qt::AlignJustify,
        AlignTop = Qt::AlignTop,
        AlignBottom = Qt::AlignBottom,
        AlignVCenter = Qt::AlignVCenter,
        AlignCenter = Qt::AlignCenter
    };
    Q_ENUM(TextAlignment)
    enum CompositionMode {
        SourceOver = QPainter::CompositionMode_SourceOver,
        DestinationOver = QPainter::CompositionMode_DestinationOver,
        Clear = QPainter::CompositionMode_Clear,
        Source = QPainter::CompositionMode_Source,
        Destination = QPainter::CompositionMode_Destination,
        SourceIn = QPainter::CompositionMode_SourceIn,
        DestinationIn = QPainter::CompositionMode_DestinationIn,
        SourceOut = QPainter::CompositionMode_SourceOut,
        DestinationOut = QPainter::CompositionMode_DestinationOut,
        SourceAtop = QPainter::CompositionMode_SourceAtop,
        DestinationAtop = QPainter::CompositionMode_DestinationAtop,
        Xor = QPainter::CompositionMode_Xor,
        Plus = QPainter::CompositionMode_Plus,
        Multiply = QPainter::CompositionMode_Multiply,
        Screen = QPainter::CompositionMode_Screen,
        Overlay = QPainter::CompositionMode_Overlay,
        Darken = QPainter::CompositionMode_Darken,
        Lighten = QPainter::CompositionMode_Lighten,
        ColorDodge = QPainter::CompositionMode_ColorDodge,
        ColorBurn = QPainter::CompositionMode_ColorBurn,
        HardLight = QPainter::CompositionMode_HardLight,
        SoftLight = QPainter::CompositionMode_SoftLight,
        Difference = QPainter::CompositionMode_Difference,
        Exclusion = QPainter::CompositionMode_Exclusion,
        RasterOp_SourceOrDestination = QPainter::RasterOp_SourceOrDestination,
        RasterOp_SourceAndDestination = QPainter::RasterOp_SourceAndDestination,
        RasterOp_SourceXorDestination = QPainter::RasterOp_SourceXorDestination,
        RasterOp_NotSourceAndNotDestination = QPainter::RasterOp_NotSourceAndNotDestination,
        RasterOp_NotSourceOrNotDestination = QPainter::RasterOp_NotSourceOrNotDestination,
        RasterOp_NotSourceXorDestination = QPainter::RasterOp_NotSourceXorDestination,
        RasterOp_NotSource = QPainter::RasterOp_NotSource,
        RasterOp_NotSourceAndDestination = QPainter::RasterOp_NotSourceAndDestination,
        RasterOp_SourceAndNotDestination = QPainter::RasterOp_SourceAndNotDestination,
        RasterOp_NotSourceOrDestination = QPainter::RasterOp_NotSourceOrDestination,
        RasterOp_SourceOrNotDestination = QPainter::RasterOp_SourceOrNotDestination,
        RasterOp_ClearDestination = QPainter::RasterOp_ClearDestination,
        RasterOp_SetDestination = QPainter::RasterOp_SetDestination,
        RasterOp_NotDestination = QPainter::RasterOp_NotDestination
    };
    Q_ENUM(CompositionMode)

    static constexpr int kMaxSide = 4096;
    // The largest PNG the centre display takes, and the PNG bytes per data message.
    static constexpr int kMaxPngBytes = 0x40000;
    static constexpr int kChunkBytes = 14000;

    explicit ImagePainter(QObject* parent = nullptr);
    ~ImagePainter() override;

    Format format() const { return m_format; }
    void setFormat(Format format);
    int width() const { return m_width; }
    void setWidth(int width);
    int height() const { return m_height; }
    void setHeight(int height);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QString manufacturerId() const;
    void setManufacturerId(const QString& hex);

    Q_INVOKABLE void begin();
    Q_INVOKABLE void clear(const QColor& clearColor);
    Q_INVOKABLE void drawText(int x, int y, const QString& text);
    Q_INVOKABLE void drawTextInRect(int x1, int y1, int width, int height, int alignment, const QString& text);
    Q_INVOKABLE void drawLine(int x1, int y1, int x2, int y2);
    Q_INVOKABLE void drawRoundedRect(int x1, int y1, int width, int height, int xRadius, int yRadius);
    Q_INVOKABLE void drawRect(int x1, int y1, int width, int height);
    Q_INVOKABLE void fillRect(int x1, int y1, int width, int height, const QColor& color);
    Q_INVOKABLE void drawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, const QColor& color);
    Q_INVOKABLE void setCompositionMode(int compositionMode);
    Q_INVOKABLE void setColor(const QColor& color);
    Q_INVOKABLE QString imageToString(int x, int y, int width, int height);
    Q_INVOKABLE QVariantList imageToByteArrays(uint index, uchar productId, uchar deviceId);
    Q_INVOKABLE void saveToDisk(const QUrl& url);
    Q_INVOKABLE bool drawByteArray(
        const QByteArray& byteArray, double targetX, double targetY, double targetWidth, double targetHeight);
    Q_INVOKABLE void drawHole(const QColor& outerColor, const QRectF& size, const QPointF& center, double radius);
    Q_INVOKABLE void rotate(double angle);
    Q_INVOKABLE void translate(double x, double y);
    Q_INVOKABLE void save();
    Q_INVOKABLE void restore();

    // The centre display's messages as byte arrays (empty above kMaxPngBytes).
    QList<QByteArray> imageToVW38CenterWheelDisplay(uint index, uchar productId, uchar deviceId);
    // The messages for PNG bytes already made.
    static QList<QByteArray> vw38Messages(
        const QByteArray& png, uint index, uchar productId, uchar deviceId, const QByteArray& manufacturer);
    // The eight-to-seven code of `bytes`.
    static QByteArray encode8To7(const char* bytes, int count);
    static bool toBlackAndWhite(const uint* pixel);
    const QImage& image() const { return m_image; }

signals:
    void formatChanged();
    void widthChanged();
    void heightChanged();
    void fontChanged();
    void manufacturerIdChanged();

private:
    void initializePainter();
    void endPainter();
    // Unlit outside the image.
    bool lit(int x, int y) const;
    static void push1BitPixel(bool lit, uchar& byte, QString& text, uchar& count, uchar bit);
    QString imageToOneBitSysEx(int x, int y, int width, int height);
    QString imageToVq26DisplaySysEx(int x, int y, int width, int height);
    QString imageTo4BitVQ26DisplaySysEx(int x, int y, int width, int height);

    Format m_format = ONE_BIT_SYSEX;
    int m_width = 0;
    int m_height = 0;
    QFont m_font;
    QByteArray m_manufacturer;
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace Graphics
} // namespace ulvoAssignments
