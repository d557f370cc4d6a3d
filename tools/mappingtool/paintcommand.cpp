// mappingtool paint: a display picture through the painter's conversions,
// printed as hexadecimal bytes, one message (or one display text) a line.
#include "assignments/imagepainter.h"

#include <QColor>
#include <QFile>
#include <QTextStream>

namespace mappingtool
{
namespace
{

QString valueOf(const QStringList& args, const QString& option)
{
    const int at = static_cast<int>(args.indexOf(option));
    return at >= 0 ? args.value(at + 1) : QString();
}

QString hexLine(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// paint --format one-bit|vq26|vq26-4bit|vw38 --width W --height H (--fill | --png FILE)
int paint(const QStringList& args)
{
    using ulvoAssignments::Graphics::ImagePainter;
    QString format = valueOf(args, QStringLiteral("--format"));
    const int width = valueOf(args, QStringLiteral("--width")).toInt();
    const int height = valueOf(args, QStringLiteral("--height")).toInt();
    const QString png = valueOf(args, QStringLiteral("--png"));
    const bool fill = args.contains(QLatin1String("--fill"));
    ImagePainter painter;
    if (format == QLatin1String("one-bit"))
        painter.setFormat(ImagePainter::ONE_BIT_SYSEX);
    else if (format == QLatin1String("vq26"))
        painter.setFormat(ImagePainter::VQ26_DISPLAY);
    else if (format == QLatin1String("vq26-4bit"))
        painter.setFormat(ImagePainter::VQ26_4BIT_DISPLAY);
    else if (format == QLatin1String("vw38"))
        painter.setFormat(ImagePainter::VW38_CENTER_WHEEL_DISPLAY);
    else
        format.clear();
    if (format.isEmpty() || width <= 0 || height <= 0 || fill == !png.isEmpty()) {
        QTextStream(stderr) << "usage: mappingtool paint --format one-bit|vq26|vq26-4bit|vw38 --width W --height H "
                               "(--fill | --png FILE)\n";
        return 2;
    }
    painter.setWidth(width);
    painter.setHeight(height);
    painter.begin();
    painter.clear(fill ? QColor(Qt::white) : QColor(Qt::black));
    if (!png.isEmpty()) {
        QFile file(png);
        if (!file.open(QIODevice::ReadOnly)
            || !painter.drawByteArray(
                file.read(ImagePainter::kMaxSide * ImagePainter::kMaxSide * 4), 0, 0, width, height)) {
            QTextStream(stderr) << "cannot read an image from " << png << "\n";
            return 1;
        }
    }
    QTextStream out(stdout);
    if (painter.format() == ImagePainter::VW38_CENTER_WHEEL_DISPLAY) {
        for (const QByteArray& message : painter.imageToVW38CenterWheelDisplay(0, 0, 0))
            out << hexLine(message) << "\n";
        return 0;
    }
    const QString text = painter.imageToString(0, 0, width, height);
    if (text.isEmpty())
        return 1;
    out << text << "\n";
    return 0;
}

} // namespace mappingtool
