#include "playerfeatures.h"

#include "output.h"

#include "engine/preferences/enginepreferences.h"

#include "state/translator.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace netpeer
{

namespace
{

constexpr double kTempo = 120.0;
constexpr int kAudioPeriodMs = 10;
constexpr int kAfterDisableMs = 300;

// A program whose decks always play beat-synced.
class SyncedDecks : public NetworkSyncDecks
{
public:
    bool isAnyBarBeatSyncedDeckPlaying() const override { return true; }
    bool isAnyLocalSyncedDeckPlaying() const override { return true; }
    bool switchLongestPlayingTempoSyncedDeckToBeatSync(int) override { return false; }
    void updateSpeedSlidersEditableStatus() override { }
    void networkSyncStatusChanged() override { }
};

} // namespace

QStringList PlayerOptions::services() const
{
    QStringList names;
    if (sync)
        names.append(QStringLiteral("Syncing"));
    if (any())
        names.append(QStringLiteral("TimeSynchronization"));
    if (!beatInfoFrom.isNull())
        names.append(QStringLiteral("BeatInfo"));
    return names;
}

PlayerFeatures::PlayerFeatures(
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network, const QUuid& ownUuid, const PlayerOptions& options)
    : m_options(options)
    , m_ownUuid(ownUuid)
{
    m_time = ulvo::refptr<NetworkService::NetworkTimeController>(new NetworkService::NetworkTimeController(network));
    if (m_options.timesync) {
        m_offsetTimer.setInterval(1000 / NetworkService::NetworkTimeController::kUpdatesPerSecond);
        connect(&m_offsetTimer, &QTimer::timeout, this, &PlayerFeatures::printOffsets);
        m_offsetTimer.start();
    }
    if (!m_options.beatInfoFrom.isNull()) {
        m_sender = ulvo::refptr<NetworkService::BeatInfoSender>(new NetworkService::BeatInfoSender(network));
        connect(
            m_sender.get(), &NetworkService::BeatInfoSender::beatInfoHostAdded, this, &PlayerFeatures::followBeatInfo);
        m_sender->init();
    }
    if (m_options.sync) {
        m_map = ulvo::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
        m_map->captureIdleThreadId();
        m_root = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", m_map.get(), false));
        m_sync = ulvo::refptr<NetworkSyncControl>(new NetworkSyncControl(network, m_root.get(), m_map.get(),
            EnginePreferences(m_map.get()), m_time, std::make_shared<SyncedDecks>()));
        m_sync->setTempoInBpm(kTempo);
        m_audio.setInterval(kAudioPeriodMs);
        connect(&m_audio, &QTimer::timeout, this, &PlayerFeatures::audio);
        m_audio.start();
    }
}

PlayerFeatures::~PlayerFeatures()
{
    shutdown();
}

void PlayerFeatures::shutdown()
{
    m_offsetTimer.stop();
    m_audio.stop();
    if (m_sync)
        m_sync->shutdown();
    if (m_time)
        m_time->removeAllHosts();
}

void PlayerFeatures::printOffsets()
{
    for (const auto& [uuid, offset] : m_time->offsets()) {
        const ulvo::refptr<NetworkService::HostTimeController> host = m_time->hostController(uuid);
        if (!host || !host->hasEstimate())
            continue;
        const auto printed = m_printed.find(uuid);
        if (printed != m_printed.end() && printed->second == offset)
            continue;
        m_printed[uuid] = offset;
        print("offset " + uuidText(uuid) + ' ' + stamp() + ' ' + QByteArray::number(static_cast<qlonglong>(offset)));
    }
}

void PlayerFeatures::followBeatInfo(const ulvo::refptr<NetworkService::BeatInfoHost>& host)
{
    if (!host || host->id() != m_options.beatInfoFrom || m_source)
        return;
    m_source = host;
    connect(m_source.get(), &NetworkService::BeatInfoHost::beatInfoChanged, this, &PlayerFeatures::printBeatInfo,
        Qt::QueuedConnection);
    m_source->setEnabled(true);
    print("enabled " + uuidText(host->id()) + ' ' + stamp());
}

void PlayerFeatures::printBeatInfo()
{
    const std::vector<DeckBeatInfo> records = m_source->beatInfos();
    if (records.empty() && m_source->lastPacketBytes() <= 4)
        return; // a request, not beat information
    QJsonArray decks;
    for (const DeckBeatInfo& info : records) {
        decks.append(QJsonObject { { "beat", info.beat }, { "beatLength", info.beatLength }, { "tempo", info.tempo },
            { "positionInSamples", info.positionInSamples } });
    }
    const QJsonObject json { { "bytes", m_source->lastPacketBytes() },
        { "time", QString::number(m_source->messageTime()) }, { "decks", decks } };
    print("beatinfo " + uuidText(m_source->id()) + ' ' + stamp() + ' '
        + QJsonDocument(json).toJson(QJsonDocument::Compact));
    if (++m_received < m_options.count || m_disabled)
        return;
    m_disabled = true;
    m_source->setEnabled(false);
    print("disabled " + uuidText(m_source->id()) + ' ' + stamp());
    QTimer::singleShot(kAfterDisableMs, qApp, &QCoreApplication::quit);
}

void PlayerFeatures::audio()
{
    // One audio cycle of a clock at 120 BPM, moved by the corrections a slave takes.
    const std::int64_t now = m_time->localTimeStamp();
    m_time->setAbsoluteTimeAtRenderStartInNanoSeconds(now);
    const double beats = static_cast<double>(now) * 1e-9 * kTempo / 60.0 + m_phaseShift;
    (void)m_sync->setBarPhaseInAudio(std::fmod(beats, 4.0));
    if (m_sync->isSlave())
        m_phaseShift += m_sync->getMasterBarPhaseDifference();
    const QUuid master = m_sync->isMaster() ? m_ownUuid : m_sync->masterUuid();
    if (!m_masterPrinted || master != m_master) {
        m_masterPrinted = true;
        m_master = master;
        print("master " + uuidText(master) + ' ' + stamp());
    }
}

} // namespace netpeer
