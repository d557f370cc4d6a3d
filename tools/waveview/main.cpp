// waveview: draws one of the interface's track views under the real
// OpenGL scene graph and prints what it drew (run it under scripts/with-xvfb).
//   waveview overview|riser|deck [--track WAV] [--size WxH]
//       [--song-position X] [--style butterfly|praline] [--show 0|1]
//       [--curve C] [--ticks N] [--entries N] [--out PNG] [--json]
// overview adds WAV to a library of its own in a temporary folder, has the
//   analyser processes analyse it there as the program does, reads its
//   track data back from the library's files and shows its overview (all
//   the entries read back, or only the first N with --entries N, at most
//   1024: the overview shows no more); the elapsed colours are greys, the
//   remaining ones the view's defaults.
// riser shows the riser curve (--show, default 1; --curve; the sweep
//   advanced by --ticks ticks of its timer and held there).
// deck --track WAV [--bpm B] --seconds-visible S [--play-seconds P]
//   [--shader on|off] [--pixel-per-tile N] analyses the track into a
//   temporary library as overview does and plays it in real time on the null
//   audio device through deck 1 of the whole engine, built as enginetool
//   render builds it; the deck's position records scroll a deck waveform
//   (1000 x 120). Two grabs between which the view moved 10 px (fewer in a
//   view so wide that a third of a beat is less than that, and less
//   than a third of a beat, so the click track cannot be matched a beat
//   off) give shiftPx (measured) and expectedShiftPx; beatMarkers
//   (visible), expectedBeatMarkers, labels (the bar numbers of the label
//   nodes), expectedFirstLabel (the grid's bar number of the first label
//   in view), passes, the deck's and the view's positions (deckPosition,
//   viewAnchor, track frames) and what the audio
//   thread did that it must not (realtime, with the hooks counting) are
//   printed.
// Prints one object (JSON with --json, else "key: value" lines): renderer
// (GL_RENDERER, empty without OpenGL), entries, rowsShown, elapsedPixel and
// remainingPixel (RGBA at 25 % and 75 % of the width, mid-height),
// transparent (share of fully transparent pixels), phase (riser) and
// warnings (the Qt warnings seen). --out saves the picture. Exit status 0 on
// success, 1 when something asked for could not be done (also when nothing
// was drawn for want of the OpenGL scene graph; the figures are printed
// first), 2 on wrong usage.
#include "deckcommand.h"
#include "libraryanalysis.h"
#include "viewwindow.h"

#include "waveform/OverviewPacking.h"
#include "waveform/RiserCurveItem.h"
#include "waveform/WaveformOverviewItem.h"

#include "testsupport/realtimehooks.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <mutex>
#include <optional>

namespace
{

QStringList& warningsSeen()
{
    static QStringList warnings;
    return warnings;
}

std::mutex& warningsMutex()
{
    static std::mutex mutex;
    return mutex;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtWarningMsg) {
        const std::lock_guard<std::mutex> guard(warningsMutex());
        warningsSeen().append(message);
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int usage()
{
    std::fprintf(stderr,
        "usage: waveview overview|riser|deck [--track WAV] [--size WxH] [--song-position X]\n"
        "                [--style butterfly|praline] [--show 0|1] [--curve C] [--ticks N] [--entries N]\n"
        "                [--out PNG] [--json]\n"
        "       waveview deck --track WAV [--bpm B] --seconds-visible S [--play-seconds P]\n"
        "                [--shader on|off] [--pixel-per-tile N] [--json]\n");
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "waveview: %s\n", message.toLocal8Bit().constData());
    return 1;
}

struct Options {
    QString view;
    QString track;
    QSize size { 800, 80 };
    // The overview's play position (default 0.5), the riser's (default 0).
    std::optional<float> songPosition;
    WaveformOverviewItem::DisplayType style = WaveformOverviewItem::Butterfly;
    int show = 1;
    float curve = 0.505f;
    int ticks = 0;
    int entries = 1024;
    QString out;
    bool json = false;
    DeckOptions deck;
};

bool number(const QStringList& args, int& i, double& value)
{
    if (i + 1 >= args.size())
        return false;
    bool ok = false;
    value = args[++i].toDouble(&ok);
    return ok;
}

bool parse(const QStringList& args, Options& options)
{
    if (args.isEmpty())
        return false;
    options.view = args[0];
    if (options.view != "overview" && options.view != "riser" && options.view != "deck")
        return false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        double value = 0.0;
        if (a == "--json") {
            options.json = true;
        } else if ((a == "--track" || a == "--out" || a == "--style" || a == "--size") && i + 1 < args.size()) {
            const QString& next = args[++i];
            if (a == "--track") {
                options.track = next;
            } else if (a == "--out") {
                options.out = next;
            } else if (a == "--style") {
                if (next != "butterfly" && next != "praline")
                    return false;
                options.style = next == "praline" ? WaveformOverviewItem::Praline : WaveformOverviewItem::Butterfly;
            } else {
                const QStringList parts = next.split(QLatin1Char('x'));
                bool w = false;
                bool h = false;
                if (parts.size() != 2)
                    return false;
                options.size = QSize(parts[0].toInt(&w), parts[1].toInt(&h));
                if (!w || !h || options.size.width() < 1 || options.size.height() < 1 || options.size.width() > 8192
                    || options.size.height() > 8192)
                    return false;
            }
        } else if (options.view == "deck" && a == "--bpm" && number(args, i, value) && value > 0 && value <= 1000) {
            options.deck.bpm = value;
        } else if (options.view == "deck" && a == "--seconds-visible" && number(args, i, value) && value > 0
            && value <= 600) {
            options.deck.secondsVisible = value;
        } else if (options.view == "deck" && a == "--play-seconds" && number(args, i, value) && value >= 0
            && value <= 60) {
            options.deck.playSeconds = value;
        } else if (options.view == "deck" && a == "--pixel-per-tile" && number(args, i, value) && value >= 49
            && value <= 8192) {
            options.deck.pixelPerTile = static_cast<int>(value);
        } else if (options.view == "deck" && a == "--shader" && i + 1 < args.size()
            && (args[i + 1] == "on" || args[i + 1] == "off")) {
            options.deck.shader = args[++i] == "on";
        } else if (a == "--song-position" && number(args, i, value)) {
            options.songPosition = static_cast<float>(value);
        } else if (a == "--show" && number(args, i, value)) {
            options.show = static_cast<int>(value);
        } else if (a == "--curve" && number(args, i, value)) {
            options.curve = static_cast<float>(value);
        } else if (a == "--ticks" && number(args, i, value) && value >= 0 && value <= 1e6) {
            options.ticks = static_cast<int>(value);
        } else if (a == "--entries" && number(args, i, value) && value >= 1 && value <= overviewpacking::kMaxEntries) {
            options.entries = static_cast<int>(value);
        } else {
            return false;
        }
    }
    return true;
}

QJsonArray rgba(QRgb pixel)
{
    return QJsonArray { qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel) };
}

void print(const QJsonObject& figures, bool json)
{
    if (json) {
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
        return;
    }
    for (auto it = figures.begin(); it != figures.end(); ++it) {
        QString value;
        if (it.value().isArray())
            value = QString::fromUtf8(QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact));
        else
            value = it.value().toVariant().toString();
        std::printf("%s: %s\n", it.key().toUtf8().constData(), value.toUtf8().constData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // One thread draws and reads back: the figures belong to the frame shown.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    qInstallMessageHandler(&collectWarnings);
    // The deck's audio thread is counted (allocations, lock waits, log calls).
    testsupport::installRealtimeHooks();
    // Read before the application object, which takes "--style" for itself.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    QGuiApplication application(argc, argv);
    Options options;
    if (!parse(args, options))
        return usage();
    if (options.view == "deck") {
        if (options.track.isEmpty() || options.deck.secondsVisible <= 0.0)
            return fail(QStringLiteral("deck needs --track WAV and --seconds-visible S"));
        options.deck.track = options.track;
        QJsonObject figures;
        QString error;
        const bool done = runDeck(options.deck, figures, error);
        {
            const std::lock_guard<std::mutex> guard(warningsMutex());
            figures["warnings"] = QJsonArray::fromStringList(warningsSeen());
        }
        print(figures, options.json);
        if (!done)
            return fail(error);
        if (figures["renderer"].toString().isEmpty())
            return fail(QStringLiteral("no OpenGL scene graph: nothing was drawn"));
        return 0;
    }
    if (options.view == "overview" && options.track.isEmpty())
        return fail(QStringLiteral("overview needs --track WAV"));

    ViewWindow view(options.size);
    QJsonObject figures;
    LibraryAnalysis library;
    ulvo::refptr<ITrackData> trackData;
    WaveformOverviewItem* overview = nullptr;
    RiserCurveItem* riser = nullptr;
    if (options.view == "overview") {
        if (!library.analyse(options.track))
            return fail(QStringLiteral("%1: %2").arg(options.track, library.error()));
        trackData = library.withOverviewEntries(static_cast<std::size_t>(options.entries));
        if (!trackData)
            return fail(QStringLiteral("%1: the overview read back could not be cut").arg(options.track));
        overview = new WaveformOverviewItem;
        overview->setElapsedLowColor(QColor::fromRgbF(0.3, 0.3, 0.3, 0.8));
        overview->setElapsedMidColor(QColor::fromRgbF(0.5, 0.5, 0.5, 0.75));
        overview->setElapsedHighColor(QColor::fromRgbF(0.8, 0.8, 0.8, 1.0));
        overview->setSongPosition(options.songPosition.value_or(0.5f));
        overview->setDisplayType(options.style);
        overview->setTrackData(trackData.get());
        view.place(overview);
        figures["entries"] = static_cast<qint64>(trackData->overviewWaveform()->entries().size());
        figures["entriesInLibrary"] = static_cast<qint64>(library.trackData()->overviewWaveform()->entries().size());
        figures["bpm"] = library.bpm();
    } else {
        riser = new RiserCurveItem;
        riser->setCurve(options.curve);
        riser->setPosition(options.songPosition.value_or(0.0f));
        riser->setShow(options.show);
        // The sweep stands where the ticks leave it, so the figures hold
        // for the picture.
        if (auto* timer = riser->findChild<QTimer*>())
            timer->stop();
        for (int i = 0; i < options.ticks; ++i)
            riser->changeAnimation();
        view.place(riser);
    }
    if (!view.show())
        return fail(QStringLiteral("nothing was drawn: %1").arg(view.error()));
    if (!view.waitForFrames(1))
        return fail(QStringLiteral("no second frame: %1").arg(view.error()));
    const QImage image = view.grab();
    if (image.isNull())
        return fail(QStringLiteral("the window's picture could not be read"));
    if (!options.out.isEmpty() && !image.save(options.out, "PNG"))
        return fail(QStringLiteral("%1: the picture could not be written").arg(options.out));

    figures["renderer"] = view.renderer();
    figures["view"] = options.view;
    if (overview)
        figures["rowsShown"] = overview->uploadedRows();
    if (riser)
        figures["phase"] = static_cast<double>(riser->animationPhase());
    const int mid = image.height() / 2;
    figures["elapsedPixel"] = rgba(image.pixel(image.width() / 4, mid));
    figures["remainingPixel"] = rgba(image.pixel(image.width() * 3 / 4, mid));
    figures["transparent"] = transparentShare(image);
    {
        const std::lock_guard<std::mutex> guard(warningsMutex());
        figures["warnings"] = QJsonArray::fromStringList(warningsSeen());
    }
    print(figures, options.json);
    if (view.renderer().isEmpty())
        return fail(QStringLiteral("no OpenGL scene graph: nothing was drawn"));
    return 0;
}
