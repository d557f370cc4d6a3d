#include "deckcommand.h"

#include "positionring.h"
#include "shiftmeasure.h"
#include "trackanalysis.h"
#include "viewwindow.h"
#include "wavfiles.h"

#include "waveform/WaveFormItem.h"
#include "waveform/WaveFormPositionItem.h"

#include "devices/ulvonullaudiodevice.h"
#include "engine/deck/testdeck.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>

#include <cmath>

namespace
{

constexpr int kRate = 44100;
constexpr int kBlock = 1024;
const QSize kWindow(1000, 120);

// Runs the event loop (and the deck's idle work) for `ms`.
void spin(TestDeck& deck, ViewWindow& view, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        deck.idle();
        view.window().update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

bool runDeck(const DeckOptions& o, QJsonObject& figures, QString& error)
{
    AnalysedTrack analysed = analyseTrack(o.track, 1024);
    if (!analysed.error.isEmpty()) {
        error = analysed.error;
        return false;
    }
    const ulvo::refptr<FileTrackData> track = analysed.trackData;
    const ulvo::refptr<BeatGrid> analysedGrid = track->beatGrid();
    const double firstDownbeat = analysedGrid ? analysedGrid->getFirstDownbeatPosition() : 0.0;
    const double bpm = o.bpm > 0.0 ? o.bpm : analysed.bpm;
    if (!(bpm > 0.0) || !std::isfinite(bpm)) {
        error = QStringLiteral("the track has no tempo: give --bpm");
        return false;
    }
    if (o.bpm > 0.0)
        track->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(
                               kRate, static_cast<double>(track->lengthInSamples()), firstDownbeat, bpm, true)),
            false);
    std::vector<float> left;
    std::vector<float> right;
    if (!enginetool::decodeStereo(o.track, kRate, left, right)) {
        error = QStringLiteral("the track could not be decoded at 44100 Hz");
        return false;
    }

    const PositionRing positionRing;
    const ulvo::refptr<LockFreeRingBuffer> ring = positionRing.buffer();

    const ulvo::refptr<TestDeck> deck(new TestDeck(0, 1));
    deck->setSampleRate(kRate);
    deck->setWaveformPositionRing(ring);
    auto provider = std::make_shared<MemorySampleProvider>(std::move(left), std::move(right), kRate);
    if (!deck->load(provider, bpm, firstDownbeat / kRate) || !deck->setTempo(bpm) || !deck->play(true)) {
        error = QStringLiteral("the deck did not take the track");
        return false;
    }

    ViewWindow view(kWindow);
    auto* position = new WaveFormPositionItem;
    position->setParentItem(view.contentItem());
    position->setParent(view.contentItem());
    position->setSize(QSizeF(1, 1));
    position->setPositionProperty(positionRing.qml.get());
    auto* item = new WaveFormItem;
    view.place(item);
    item->setAmountOfSecondsVisible(static_cast<float>(o.secondsVisible));
    item->setUseShaderForWaveform(o.shader);
    item->setPixelPerTileTexture(o.pixelPerTile);
    item->setPositionItem(position);
    item->setTrackData(track.get());

    DeckCallback callback({ deck.get() });
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, false);
    if (!device.setSampleRate(kRate) || !device.setBufferSize(kBlock)) {
        error = QStringLiteral("the null device refused 44100 Hz and 1024 frames");
        return false;
    }
    device.setCallback(&callback);
    if (!view.show()) {
        error = QStringLiteral("nothing was drawn: %1").arg(view.error());
        return false;
    }
    if (!device.start()) {
        error = QStringLiteral("the null device did not start");
        return false;
    }
    spin(*deck, view, static_cast<int>(o.playSeconds * 1000));
    // The tiles in view are made (the CPU path renders them on its thread).
    QDeadlineTimer ready(20000);
    while ((item->stats().tilesShown == 0 || item->stats().tilePending) && !ready.hasExpired())
        spin(*deck, view, 20);
    if (ready.hasExpired()) {
        error = QStringLiteral("no tiles were shown within 20 s");
        return false;
    }
    const QImage first = view.grab();
    const int firstAnchor = item->viewAnchor();
    // On until the view moved 10 px (well inside the measure's 100 px), not
    // for a fixed time a stalled machine would stretch.
    const double samplesPerPixel = kRate * o.secondsVisible / kWindow.width();
    QDeadlineTimer moved(20000);
    while (item->viewAnchor() - firstAnchor < 10.0 * samplesPerPixel && !moved.hasExpired())
        spin(*deck, view, 5);
    if (moved.hasExpired()) {
        error = QStringLiteral("the view did not move 10 px within 20 s");
        return false;
    }
    const QImage second = view.grab();
    const int secondAnchor = item->viewAnchor();
    const WaveFormItem::Stats stats = item->stats();
    device.stop();
    device.setCallback(nullptr);

    const double spb = track->highResolutionBlockLen();
    const double expectedShift = spb > 0.0 ? (secondAnchor - firstAnchor) / spb * stats.scale : 0.0;
    // The beats a view of this width and these seconds holds around the anchor.
    const double visible = kRate * o.secondsVisible;
    const double start = secondAnchor - 0.5 * visible;
    const double end = secondAnchor + 0.5 * visible;
    const double beatLength = 60.0 / bpm * kRate;
    int expectedBeats = 0;
    for (double beat = std::fmod(firstDownbeat, beatLength); beat <= end; beat += beatLength)
        expectedBeats += beat >= start && beat >= 0.0 ? 1 : 0;

    figures["renderer"] = view.renderer();
    figures["view"] = QStringLiteral("deck");
    figures["bpm"] = bpm;
    figures["shader"] = o.shader;
    figures["pixelPerTileTexture"] = item->pixelPerTileTexture();
    figures["shiftPx"] = shiftmeasure::contentShift(first, second, 100);
    figures["expectedShiftPx"] = expectedShift;
    figures["beatMarkers"] = stats.beatsVisible;
    figures["expectedBeatMarkers"] = expectedBeats;
    figures["labels"] = QJsonArray::fromStringList(stats.labels);
    figures["passes"] = stats.passes;
    figures["tilesShown"] = stats.tilesShown;
    figures["transparent"] = transparentShare(second);
    if (stats.drawnPasses == 0) {
        error = QStringLiteral("the waveform was not drawn");
        return false;
    }
    return true;
}
