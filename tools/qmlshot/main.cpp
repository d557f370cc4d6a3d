// qmlshot shot [--import DIR]... [--size WxH] [--wait MS] OUT.png FILE.qml
//     shows FILE.qml in a Qt Quick window (OpenGL where the platform has it,
//     else the software renderer), waits MS milliseconds (default 100) after
//     the first frame and saves the window's picture; prints the renderer
//     used ("graphics: OpenGL" or "graphics: Software") on standard error.
//     Exit 1 when the file has errors or logs QML warnings.
// qmlshot diff A.png B.png [--threshold N] [--max-fraction F]
//     compares two pictures of one size pixel by pixel: a pixel differs when
//     one of its channels (alpha too) differs by more than N (default 0);
//     prints "differing D of T (F)" and exits 1 when more than the fraction F
//     (default 0) of the pixels differ or the sizes differ.
#include "ulvo/qmlutils.h"
#include "ulvo/quickbackend.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kWaitLimitMs = 20000;

int usage()
{
    std::fprintf(stderr,
        "usage: qmlshot shot [--import DIR]... [--size WxH] [--wait MS] OUT.png FILE.qml\n"
        "       qmlshot diff A.png B.png [--threshold N] [--max-fraction F]\n");
    return 2;
}

void complain(const QString& line)
{
    std::fprintf(stderr, "qmlshot: %s\n", line.toUtf8().constData());
}

void processFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int shot(const QStringList& args)
{
    QStringList imports;
    QSize size;
    int waitMs = 100;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--import") && hasValue) {
            imports.append(args[++i]);
        } else if (args[i] == QLatin1String("--size") && hasValue) {
            const QStringList parts = args[++i].split(QLatin1Char('x'));
            bool okWidth = false;
            bool okHeight = false;
            if (parts.size() == 2)
                size = QSize(parts[0].toInt(&okWidth), parts[1].toInt(&okHeight));
            if (!okWidth || !okHeight || size.width() <= 0 || size.height() <= 0 || size.width() > 16384
                || size.height() > 16384)
                return usage();
        } else if (args[i] == QLatin1String("--wait") && hasValue) {
            bool ok = false;
            waitMs = args[++i].toInt(&ok);
            if (!ok || waitMs < 0 || waitMs > 600000)
                return usage();
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional.append(args[i]);
        }
    }
    if (positional.size() != 2)
        return usage();
    const QString output = positional[0];
    const QString file = positional[1];

    ulvoUtils::qml::chooseSceneGraphBackend();
    QQuickView view;
    int warnings = 0;
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors)
            complain(error.toString());
        warnings += errors.size();
    });
    ulvoUtils::qml::addApplicationImportPath(view.engine());
    for (const QString& folder : imports)
        view.engine()->addImportPath(folder);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(file));
    if (view.status() != QQuickView::Ready || !view.rootObject()) {
        for (const QQmlError& error : view.errors())
            complain(error.toString());
        return 1;
    }
    if (size.isValid())
        view.resize(size);
    else if (view.size().isEmpty())
        view.resize(QSize(int(view.rootObject()->width()), int(view.rootObject()->height())).expandedTo(QSize(1, 1)));
    bool swapped = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { swapped = true; });
    view.show();
    QDeadlineTimer deadline(kWaitLimitMs);
    while (!swapped && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    processFor(waitMs);
    const QImage picture = ulvoUtils::qml::grabWindow(&view);
    const bool openGL
        = view.rendererInterface() && view.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    std::fprintf(stderr, "graphics: %s\n", openGL ? "OpenGL" : "Software");
    if (picture.isNull() || !picture.save(output)) {
        complain(QStringLiteral("could not save %1").arg(output));
        return 1;
    }
    return warnings > 0 ? 1 : 0;
}

int diff(const QStringList& args)
{
    int threshold = 0;
    double maxFraction = 0.0;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (args[i] == QLatin1String("--threshold") && hasValue)
            threshold = args[++i].toInt(&ok);
        else if (args[i] == QLatin1String("--max-fraction") && hasValue)
            maxFraction = args[++i].toDouble(&ok);
        else if (args[i].startsWith(QLatin1String("--")))
            return usage();
        else
            positional.append(args[i]);
        if (!ok)
            return usage();
    }
    if (positional.size() != 2)
        return usage();
    const QImage a = QImage(positional[0]).convertToFormat(QImage::Format_ARGB32);
    const QImage b = QImage(positional[1]).convertToFormat(QImage::Format_ARGB32);
    if (a.isNull() || b.isNull()) {
        complain(QStringLiteral("cannot read %1").arg(a.isNull() ? positional[0] : positional[1]));
        return 1;
    }
    if (a.size() != b.size()) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width(), a.height(), b.width(), b.height());
        return 1;
    }
    long long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = rowA[x];
            const QRgb pb = rowB[x];
            if (std::abs(qRed(pa) - qRed(pb)) > threshold || std::abs(qGreen(pa) - qGreen(pb)) > threshold
                || std::abs(qBlue(pa) - qBlue(pb)) > threshold || std::abs(qAlpha(pa) - qAlpha(pb)) > threshold)
                ++differing;
        }
    }
    const long long total = static_cast<long long>(a.width()) * a.height();
    const double fraction = total > 0 ? static_cast<double>(differing) / static_cast<double>(total) : 0.0;
    std::printf("differing %lld of %lld (%g)\n", differing, total, fraction);
    return fraction > maxFraction ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("shot"))
        return shot(args);
    if (command == QLatin1String("diff"))
        return diff(args);
    return usage();
}
