// cliprender: renders the loop of a track into a loop file, as the interface
// does through its track renderer.
//   cliprender --library DIR --device-roots DIR [--create] render [--location DIR] FILE NAME IN OUT
// IN and OUT are sample frames of FILE; the loop file is made in the folder
// DIR (created with its parents), next to FILE without one, and named
// "<file>.<name>.wav", numbered when taken. Prints one JSON object: "file",
// "frames", "bits", "channels", "rate" of the loop file. Log lines go to the
// standard error stream. Exit status 0 on success, 1 on a failure, 2 on
// wrong usage.
#include "waveform/TrackRenderer.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "trackdata/readers/fileformats.h"

#include "librarianoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{

// The longest a render may take before the tool gives up.
constexpr int kRenderLimitMs = 10 * 60 * 1000;

int usage()
{
    std::cerr << "usage: cliprender --library DIR --device-roots DIR [--create] "
                 "render [--location DIR] FILE NAME IN OUT\n";
    return 2;
}

bool frameArgument(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// The sample size in the fmt chunk of a RIFF/WAVE file; 0 when the first
// kilobytes hold none.
int wavBitsPerSample(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(4096);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return 0;
    const auto byteAt = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(head[i])); };
    for (int at = 12; at + 8 <= head.size();) {
        const unsigned size = byteAt(at + 4) | byteAt(at + 5) << 8 | byteAt(at + 6) << 16 | byteAt(at + 7) << 24;
        if (head.mid(at, 4) == "fmt ")
            return size >= 16 && at + 8 + 16 <= head.size() ? static_cast<int>(byteAt(at + 22) | byteAt(at + 23) << 8)
                                                            : 0;
        if (size > static_cast<unsigned>(head.size()))
            return 0;
        at += 8 + static_cast<int>(size + (size & 1u));
    }
    return 0;
}

// The loop file as a reader of the registry sees it.
QJsonObject describe(const QString& path)
{
    const std::unique_ptr<ulvoAudioFormatReader> reader = ulvoFileFormats().createAudioReaderFor(path);
    if (!reader)
        return {};
    return QJsonObject { { QStringLiteral("file"), path },
        { QStringLiteral("frames"), static_cast<double>(reader->numFrames()) },
        { QStringLiteral("bits"), wavBitsPerSample(path) },
        { QStringLiteral("channels"), static_cast<int>(reader->numChannels()) },
        { QStringLiteral("rate"), static_cast<int>(reader->sampleRate()) } };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const auto options = tools::parseLibrarianOptions(application.arguments());
    if (!options || options->command != QLatin1String("render"))
        return usage();
    QStringList rest = options->rest;
    QString location;
    if (rest.size() >= 2 && rest.front() == QLatin1String("--location")) {
        location = QDir(rest[1]).absolutePath();
        rest = rest.mid(2);
    }
    double loopIn = 0.0;
    double loopOut = 0.0;
    if (rest.size() != 4 || !frameArgument(rest[2], loopIn) || !frameArgument(rest[3], loopOut))
        return usage();
    const QString file = QDir::cleanPath(QDir(rest[0]).absolutePath());
    const QString loopName = rest[1];

    const auto librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->getProperty(TrackRenderer::kRenderedLoopsLocationPath)
        ->replace(StringTranslator::createInitialState(location.toUtf8().toStdString(), false), true);
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(librarian));
    const ulvo::refptr<LibrarianTrackDataFactory> factory(new LibrarianTrackDataFactory(
        librarian, std::make_shared<ulvoFileFormats>(), 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory));
    factory->setLibrarianController(controller);

    // The interface renders loops of tracks it shows, whose file is open.
    const ulvo::refptr<ITrackData> source = factory->getTrackData(file);
    if (!source || !source->audioFormatReader()) {
        std::cerr << "cannot read " << file.toStdString() << '\n';
        return 1;
    }

    QString rendered;
    bool failed = false;
    QPointer<TrackRenderer> renderer = new TrackRenderer(map, ulvo::refptr<ITrackDataFactory>(factory.get()));
    QObject::connect(renderer, &ClipRendererBase::loadClip, [&](const QString& path, float) { rendered = path; });
    QObject::connect(renderer, &ClipRendererBase::unloadClip, [&] { failed = true; });
    QObject::connect(renderer, &QObject::destroyed, &application, &QCoreApplication::quit);
    QTimer::singleShot(kRenderLimitMs, &application, [&] {
        std::cerr << "the render did not end in time\n";
        failed = true;
        application.quit();
    });
    renderer->render(file, loopName, loopIn, loopOut);
    // A call that failed at once emits nothing and keeps the renderer; one
    // that found the loop rendered already announces it without ending.
    if (!rendered.isEmpty() || renderer->destinationPath().isEmpty())
        delete renderer.data();
    if (renderer)
        application.exec();
    if (renderer)
        delete renderer.data();

    if (failed || rendered.isEmpty())
        return 1;
    const QJsonObject description = describe(rendered);
    if (description.isEmpty()) {
        std::cerr << "cannot read the loop file " << rendered.toStdString() << '\n';
        return 1;
    }
    std::cout << QJsonDocument(description).toJson(QJsonDocument::Compact).toStdString() << '\n';
    return 0;
}
