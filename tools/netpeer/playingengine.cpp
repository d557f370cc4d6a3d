#include "playingengine.h"

#include "headlessengine.h"
#include "output.h"

#include "devices/ulvodevicehotplugger.h"
#include "engine/deck/deckcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"
#include "state/propertyvalues.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "trackdata/readers/fileformats.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace netpeer
{

namespace
{

constexpr int kDecks = 2;
constexpr unsigned kRate = 44100;
constexpr unsigned kBlock = 512;
// How often the load is looked at, and for how long.
constexpr int kWatchMs = 20;
constexpr int kLoadLimitMs = 30000;

QString deckPath(int deck, const char* leaf)
{
    return QStringLiteral("/Engine/Deck%1/%2").arg(deck).arg(QLatin1String(leaf));
}

} // namespace

void BlockStartPositions::record(std::int64_t ns, const std::array<double, kDecks>& samples) noexcept
{
    const std::uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_ns.store(ns, std::memory_order_relaxed);
    for (int d = 0; d < kDecks; ++d)
        m_samples[static_cast<size_t>(d)].store(samples[static_cast<size_t>(d)], std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

BlockStartPositions::Reading BlockStartPositions::read(int deck) const noexcept
{
    if (deck < 0 || deck >= kDecks)
        return {};
    for (;;) {
        const std::uint64_t before = m_sequence.load(std::memory_order_acquire);
        Reading reading { m_ns.load(std::memory_order_relaxed),
            m_samples[static_cast<size_t>(deck)].load(std::memory_order_relaxed) };
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1u) == 0 && m_sequence.load(std::memory_order_relaxed) == before)
            return reading;
    }
}

PlayingEngine::Callback::Callback(VantorEngine* engine, BlockStartPositions* positions)
    : m_engine(engine)
    , m_positions(positions)
{
}

void PlayingEngine::Callback::audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames)
{
    if (outputs < 2)
        return;
    // Where each deck stands as the block starts: what its beat
    // information tells of this block's start.
    std::array<double, BlockStartPositions::kDecks> samples {};
    for (int d = 0; d < kDecks && d < BlockStartPositions::kDecks; ++d) {
        if (const ulvo::refptr<DeckControl> deck = m_engine->deckControl(d))
            samples[static_cast<size_t>(d)] = deck->beatInfo().positionInSamples;
    }
    m_positions->record(static_cast<std::int64_t>(m_clock.getAbsoluteTimeInNanoSeconds()), samples);
    float* main[2] = { buffers[0], buffers[1] };
    m_engine->audio(main, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, frames);
}

PlayingEngine::PlayingEngine(enginetool::EngineHost& host,
    const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network, const QUuid& ownId, const QStringList& shares,
    const EngineOptions& options)
    : m_host(host)
    , m_options(options)
    , m_devices(new ulvoDeviceManager(nullptr, true))
{
    StateMap* const map = host.map.get();
    map->registerProperty("/Configuration/NumberOfDecks",
        StringTranslator::createInitialState(std::to_string(kDecks).c_str(), false), true);
    map->registerProperty("/Client/SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), true);
    // The id the decks name their tracks' "net://" paths with, as the program registers it.
    map->registerProperty(
        "/Network/NetworkId", StringTranslator::createInitialState(ownId.toString().toStdString(), false), false);
    for (const QString& share : shares) {
        const QString folder = QFileInfo(share.left(share.lastIndexOf(QLatin1Char(':')))).absoluteFilePath();
        if (!m_devices->hotPlugger()->addFolderDrive(folder))
            qWarning().noquote() << "engine: the folder is no drive:" << folder;
    }
    m_trackData = enginetool::fileTrackData(std::make_shared<ulvoFileFormats>(), options.gridBpm);
    m_timer = std::make_unique<VantorTimer>(map);
    m_engine = host.makeEngine(m_timer.get(), m_devices.get());
    m_engine->initEngine(nullptr, m_trackData.get(), nullptr, network.get());
    m_callback = std::make_unique<Callback>(m_engine.get(), &m_positions);
    if (!m_device.setSampleRate(kRate) || !m_device.setBufferSize(kBlock)) {
        qWarning() << "engine: the null device refused" << kRate << "Hz and" << kBlock << "frames";
        return;
    }
    m_device.setCallback(m_callback.get());
    m_running = m_device.start();
    if (!m_running) {
        qWarning() << "engine: the null device did not start";
        return;
    }
    if (!options.play.isEmpty()) {
        PropertyValues::setText(
            map->getProperty(deckPath(1, "Track/TrackName").toStdString()), QFileInfo(options.play).absoluteFilePath());
        watchLoad();
    }
}

PlayingEngine::~PlayingEngine()
{
    shutdown();
}

void PlayingEngine::shutdown()
{
    if (m_running)
        m_device.stop();
    m_running = false;
    m_device.setCallback(nullptr);
    if (m_engine) {
        m_engine->prepareExit();
        m_engine->cleanForDestruction(true);
    }
    m_engine = {};
    m_timer.reset();
    m_trackData = {};
}

void PlayingEngine::watchLoad()
{
    auto* const watch = new QTimer(this);
    const auto since = std::make_shared<QElapsedTimer>();
    since->start();
    connect(watch, &QTimer::timeout, this, [this, watch, since] {
        StateMap* const map = m_host.map.get();
        const int error
            = PropertyValues::integer(map->getProperty(deckPath(1, "Track/ShowFileLoadError").toStdString()));
        const bool loaded = PropertyValues::isOn(map->getProperty(deckPath(1, "Track/SongLoaded").toStdString()));
        const bool late = since->elapsed() > kLoadLimitMs;
        if (!loaded && error == 0 && !late)
            return;
        watch->stop();
        watch->deleteLater();
        if (!loaded) {
            print("deckfailed 1 " + stamp() + ' ' + QByteArray::number(error));
            return;
        }
        print("deckloaded 1 " + stamp() + ' '
            + plain(PropertyValues::text(map->getProperty(deckPath(1, "Track/TrackNetworkPath").toStdString()))));
        pressPlay();
    });
    watch->start(kWatchMs);
}

void PlayingEngine::pressPlay()
{
    // The deck's play button, pressed and let go, as a DJ does.
    StateMap* const map = m_host.map.get();
    const ulvo::refptr<Property> button = map->getProperty(deckPath(1, "Track/PlayPause").toStdString());
    PropertyValues::setOn(button, true);
    PropertyValues::setOn(button, false);
    auto* const watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this, watch] {
        const ulvo::refptr<DeckControl> deck = m_engine ? m_engine->deckControl(0) : nullptr;
        if (!deck || !deck->trackDeckIsPlaying())
            return;
        watch->stop();
        watch->deleteLater();
        print("deckplaying 1 " + stamp());
    });
    watch->start(kWatchMs);
}

bool PlayingEngine::command(const QList<QByteArray>& words)
{
    if (words.value(0) != "position" || words.size() != 2)
        return false;
    bool ok = false;
    const int deck = words.at(1).toInt(&ok);
    if (!ok || deck < 1 || deck > kDecks) {
        qWarning().noquote() << "position: no such deck:" << QString::fromUtf8(words.at(1));
        return true;
    }
    const BlockStartPositions::Reading reading = m_positions.read(deck - 1);
    print("position " + QByteArray::number(deck) + ' ' + stamp() + ' '
        + QByteArray::number(static_cast<qlonglong>(reading.ns)) + ' ' + QByteArray::number(reading.samples, 'f', 3));
    return true;
}

} // namespace netpeer
