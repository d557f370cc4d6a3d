#include "deckcommand.h"

#include "libraryanalysis.h"
#include "shiftmeasure.h"
#include "viewwindow.h"

#include "headlessengine.h"
#include "renderscript.h"
#include "trackdeckrig.h"

#include "waveform/WaveFormItem.h"
#include "waveform/WaveFormPositionItem.h"

#include "devices/ulvonullaudiodevice.h"
#include "engine/deck/deckcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixercontrol.h"
#include "state/bindings/qobjproperty.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

constexpr int kRate = 44100;
constexpr int kBlock = 1024;
const QSize kWindow(1000, 120);

// The engine's device block in real time: each chunk at the host's clock
// (CLOCK_MONOTONIC, the waveform views' clock) when the block began.
class RealtimeEngineCallback : public ulvoDeviceCallback
{
public:
    RealtimeEngineCallback(enginetool::HeadlessEngine& host, const enginetool::RenderTrackDecks& decks)
        : m_host(host)
        , m_decks(decks)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        const std::int64_t start
            = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        (void)m_host.renderBlock(buffers, outputs, frames, m_decks,
            [start](int done) { return start + static_cast<std::int64_t>(static_cast<double>(done) * 1e9 / kRate); });
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    enginetool::HeadlessEngine& m_host;
    const enginetool::RenderTrackDecks& m_decks;
};

// The engine with deck 1 as enginetool render builds it, and its idle cycle.
struct DeckEngine {
    enginetool::HeadlessEngine host;
    enginetool::RenderTrackDecks decks;
    enginetool::RenderTrackDeck* deck = nullptr;

    explicit DeckEngine(const enginetool::EngineSettings& settings)
        : host(settings)
        , decks(host.engine->syncUpdater())
    {
    }
    DeckEngine(const DeckEngine&) = delete;
    DeckEngine& operator=(const DeckEngine&) = delete;

    void idle()
    {
        host.engine->idle();
        decks.idle();
    }
};

// Runs the event loop (and the engine's idle work) for `ms`.
void spin(DeckEngine& engine, ViewWindow& view, int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        engine.idle();
        view.window().update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

QJsonObject countsJson(const ulvo::RealtimeScope::Counts& c)
{
    return QJsonObject { { "allocations", static_cast<double>(c.allocations) },
        { "frees", static_cast<double>(c.frees) }, { "lockWaits", static_cast<double>(c.lockWaits) },
        { "logCalls", static_cast<double>(c.logCalls) } };
}

} // namespace

bool runDeck(const DeckOptions& o, QJsonObject& figures, QString& error)
{
    LibraryAnalysis library;
    if (!library.analyse(o.track)) {
        error = library.error();
        return false;
    }
    const ulvo::refptr<ITrackData> track = library.trackData();
    const ulvo::refptr<BeatGrid> analysedGrid = track->beatGrid();
    const double firstDownbeat = analysedGrid ? analysedGrid->getFirstDownbeatPosition() : 0.0;
    const double bpm = o.bpm > 0.0 ? o.bpm : library.bpm();
    if (!(bpm > 0.0) || !std::isfinite(bpm)) {
        error = QStringLiteral("the track has no tempo: give --bpm");
        return false;
    }
    const double trackRate = track->sampleRate();
    if (!(trackRate > 0.0)) {
        error = QStringLiteral("the track has no sample rate");
        return false;
    }
    // The grid of --bpm stands for the analysed one, in memory only.
    if (o.bpm > 0.0)
        track->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(
                               trackRate, static_cast<double>(track->lengthInSamples()), firstDownbeat, bpm, true)),
            false);

    const QTemporaryDir userData;
    if (!userData.isValid()) {
        error = QStringLiteral("no temporary folder for the user data");
        return false;
    }
    enginetool::EngineSettings settings;
    settings.userData = userData.path();
    settings.decks = 1;
    settings.rate = kRate;
    settings.block = kBlock;
    DeckEngine engine(settings);
    Mixer* mixer = engine.host.engine->mixer() ? engine.host.engine->mixer()->mixer() : nullptr;
    enginetool::RenderTrackDeck::Setup setup;
    setup.index = 0;
    setup.decks = 1;
    setup.map = engine.host.map;
    setup.timer = engine.host.timer.get();
    setup.deckNode = engine.host.engine->deckControl(0).get();
    setup.channel = mixer ? mixer->mixerChannel(0) : nullptr;
    setup.rate = kRate;
    setup.maxFrames = std::min(kBlock, enginetool::kMaxChunk);
    // The waveform's position item reads the deck's records.
    setup.readPositions = false;
    if (!setup.channel || !setup.deckNode) {
        error = QStringLiteral("the engine has no deck 1");
        return false;
    }
    engine.deck = engine.decks.add(setup);
    if (!engine.deck->load(track, bpm)) {
        error = QStringLiteral("the deck did not take the track");
        return false;
    }
    // The new rate reaches the mixer before the first block.
    engine.idle();

    const ulvo::refptr<Property> positions = engine.host.map->findProperty("/Private/Deck1/SamplePosition");
    if (!positions) {
        error = QStringLiteral("deck 1 has no position records");
        return false;
    }
    QObjProperty positionProperty(positions.get());
    ViewWindow view(kWindow);
    auto* position = new WaveFormPositionItem;
    position->setParentItem(view.contentItem());
    position->setParent(view.contentItem());
    position->setSize(QSizeF(1, 1));
    position->setPositionProperty(&positionProperty);
    auto* item = new WaveFormItem;
    view.place(item);
    item->setAmountOfSecondsVisible(static_cast<float>(o.secondsVisible));
    item->setUseShaderForWaveform(o.shader);
    item->setPixelPerTileTexture(o.pixelPerTile);
    item->setPositionItem(position);
    item->setTrackData(track.get());

    RealtimeEngineCallback callback(engine.host, engine.decks);
    ulvoNullAudioDevice device(
        ulvoNullAudioDevice::kDefaultName, enginetool::HeadlessEngine::outputsFor(settings.decks), 0, false);
    if (!device.setSampleRate(kRate) || !device.setBufferSize(kBlock)) {
        error = QStringLiteral("the null device refused 44100 Hz and 1024 frames");
        return false;
    }
    device.setCallback(&callback);
    // Stops the device before anything it renders goes, on every way out.
    struct Stopper {
        ulvoNullAudioDevice& device;
        ~Stopper()
        {
            device.stop();
            device.setCallback(nullptr);
        }
    } stopper { device };
    if (!view.show()) {
        error = QStringLiteral("nothing was drawn: %1").arg(view.error());
        return false;
    }
    if (!device.start()) {
        error = QStringLiteral("the null device did not start");
        return false;
    }
    enginetool::ScriptAction play;
    play.kind = enginetool::ScriptAction::Kind::Event;
    play.event = QStringLiteral("play");
    QString why;
    if (!engine.deck->apply(play, why)) {
        error = QStringLiteral("the deck did not play: %1").arg(why);
        return false;
    }
    spin(engine, view, static_cast<int>(o.playSeconds * 1000));
    // The deck plays and the tiles in view are made (the CPU path renders
    // them on its thread).
    QDeadlineTimer ready(20000);
    while ((!engine.deck->deck().isPlaying() || item->stats().tilesShown == 0 || item->stats().tilePending)
        && !ready.hasExpired())
        spin(engine, view, 20);
    if (ready.hasExpired()) {
        error = QStringLiteral("the deck did not play or no tiles were shown within 20 s");
        return false;
    }
    // Two grabs between which the view moved at least 10 px, waited for
    // rather than timed, as a stalled machine stretches any time. The click
    // track repeats every beat, so a move of a third of a beat or more could
    // be matched a whole beat off: a machine that stalled that long between
    // the grabs takes the pair again. In a wide view a third of a beat is
    // less than 10 px; there the pair is taken three quarters of the way to it.
    const double samplesPerPixel = trackRate * o.secondsVisible / kWindow.width();
    const double beatPixels = 60.0 / bpm * trackRate / samplesPerPixel;
    const double mostPixels = std::min(90.0, beatPixels / 3.0);
    const double leastPixels = std::min(10.0, std::floor(mostPixels * 0.75));
    QImage first;
    QImage second;
    int firstAnchor = 0;
    int secondAnchor = 0;
    QDeadlineTimer moved(20000);
    for (;;) {
        first = view.grab();
        firstAnchor = item->viewAnchor();
        while (item->viewAnchor() - firstAnchor < leastPixels * samplesPerPixel && !moved.hasExpired())
            spin(engine, view, 5);
        second = view.grab();
        secondAnchor = item->viewAnchor();
        const double pixels = (secondAnchor - firstAnchor) / samplesPerPixel;
        if (pixels >= leastPixels && pixels < mostPixels)
            break;
        if (moved.hasExpired()) {
            error = QStringLiteral("the view did not move %1 px, and less than a third of a beat, within 20 s")
                        .arg(leastPixels);
            return false;
        }
    }
    const WaveFormItem::Stats stats = item->stats();
    const ulvo::RealtimeScope::Counts realtime = device.realtimeCounts();
    const double deckPosition = engine.deck->deck().beatInfo().samplePosition;

    const double spb = track->highResolutionBlockLen();
    const double expectedShift = spb > 0.0 ? (secondAnchor - firstAnchor) / spb * stats.scale : 0.0;
    // The beats a view of this width and these seconds holds around the anchor.
    const double visible = trackRate * o.secondsVisible;
    const double start = secondAnchor - 0.5 * visible;
    const double end = secondAnchor + 0.5 * visible;
    const double beatLength = 60.0 / bpm * trackRate;
    int expectedBeats = 0;
    for (double beat = std::fmod(firstDownbeat, beatLength); beat <= end; beat += beatLength)
        expectedBeats += beat >= start && beat >= 0.0 ? 1 : 0;
    // The bar number the first label in view carries: the grid's first
    // downbeat from the beat at the view's left edge on, numbered from the
    // cue at the track's start (a loaded machine may have played past bar 1).
    QString expectedFirstLabel;
    if (const ulvo::refptr<BeatGrid> grid = track->beatGrid()) {
        const std::vector<BeatInfo> beats = grid->getBeatInfos(0.0, track->tempoRange().second);
        const std::int64_t left = std::max<std::int64_t>(0, grid->getBeatIndexAtPosition(start));
        for (auto i = static_cast<std::size_t>(left); i < beats.size() && expectedFirstLabel.isEmpty(); ++i) {
            if (beats[i].isDownbeat())
                expectedFirstLabel = QString::number(beats[i].barIndex);
        }
    }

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
    figures["expectedFirstLabel"] = expectedFirstLabel;
    figures["passes"] = stats.passes;
    figures["tilesShown"] = stats.tilesShown;
    figures["transparent"] = transparentShare(second);
    figures["deckPosition"] = deckPosition;
    figures["viewAnchor"] = secondAnchor;
    QJsonObject realtimeFigures = countsJson(realtime);
    realtimeFigures["hooks"] = ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)
        && ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::LockHook)
        && ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::LogHook);
    figures["realtime"] = realtimeFigures;
    if (stats.drawnPasses == 0) {
        error = QStringLiteral("the waveform was not drawn");
        return false;
    }
    return true;
}
