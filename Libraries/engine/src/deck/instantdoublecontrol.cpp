#include "engine/deck/instantdoublecontrol.h"

#include "engine/clientpaths.h"
#include "engine/deck/beatgridcontrol.h"
#include "engine/deck/instantdoubling.h"
#include "engine/deck/loopcontrol.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/deck/trackloadsource.h"
#include "engine/network/beatinfosender.h"
#include "engine/network/beatinfosendercontrol.h"
#include "engine/network/networktimecontroller.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/speedslidercontrol.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/trackdeck.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"
#include "network/exchange/hostenumerator.h"
#include "network/player/remotedeckpickercontext.h"
#include "network/statemirror/statemapnetworkadapter.h"
#include "state/files/configuration.h"
#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/doubletranslator.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStorageInfo>
#include <QTimer>
#include <QUuid>

#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcInstantDouble, "ulvo.vantor.engine.instantdouble")

namespace
{

using EngineClientPaths::kCurrentDevice;
using EngineClientPaths::kCurrentDeviceNetworkPath;
const char* const kPickerInformation = EngineClientPaths::kRemoteDeckPickerInformation;
const char* const kPickerContext = EngineClientPaths::kRemoteDeckPickerContext;
const char* const kShowPicker = "/GUI/ShowRemoteDeckPicker";
const char* const kActiveDeck = "/GUI/Decks/Deck/ActiveDeck";
const char* const kActiveDecks = "/GUI/Decks/ActiveDecks";
// Beat-info records read on the audio thread for one remote host.
constexpr int kRemoteRecords = 8;

QString deckPath(int deckNumber, const char* leaf)
{
    return QStringLiteral("/Engine/Deck%1/%2").arg(deckNumber).arg(QLatin1String(leaf));
}

QString remotePath(const QString& uuid, const QString& path)
{
    return QStringLiteral("/RemoteState/%1/RemoteProperties%2").arg(uuid, path);
}

bool isNetworkPath(const QString& path)
{
    return path.startsWith(QLatin1String("net:"));
}

QString volumeRoot(const QString& path)
{
    return path.isEmpty() ? QString() : QStorageInfo(path).rootPath();
}

// This computer's drives as the mapping of its own network paths sees them:
// the hot plugger's drives (folder-backed ones among them, which are no
// mount points), then the other mounted volumes it gives a name.
std::vector<InstantDoubling::Volume> ownVolumes(ulvoDeviceManager* devices)
{
    std::vector<InstantDoubling::Volume> volumes;
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = devices ? devices->hotPlugger() : nullptr;
    if (!plugger)
        return volumes;
    const QStringList drives = plugger->drivePaths();
    for (const QString& root : drives)
        volumes.push_back({ root, plugger->deviceName(root) });
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!drives.contains(storage.rootPath()))
            volumes.push_back({ storage.rootPath(), plugger->deviceName(storage.rootPath()) });
    }
    return volumes;
}

} // namespace

InstantDoubleControl::Services::Services() = default;
InstantDoubleControl::Services::~Services() = default;
InstantDoubleControl::Services::Services(const Services&) = default;
InstantDoubleControl::Services& InstantDoubleControl::Services::operator=(const Services&) = default;

InstantDoubleControl::InstantDoubleControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences,
    int deck, ulvo::refptr<TrackDeckControl> trackDeck, Services services)
    : RefcountedStateNode(parent, "InstantDouble", map, false)
    , m_trackDeckControl(std::move(trackDeck))
    , m_deviceManager(services.devices)
    , m_beatInfoSenderControl(std::move(services.beatInfo))
    , m_time(std::move(services.time))
    , m_registered(services.registered ? std::move(services.registered) : std::make_shared<RegisteredHosts>())
    , m_syncModePreference(preferences.property(EnginePreference::SyncMode))
    , m_autoPflPreference(preferences.property(EnginePreference::EnableAutoPflSelect))
    , m_platterModePreference(preferences.property(EnginePreference::PlatterMode))
    , m_deck(deck)
{
    if (map)
        m_jumpMargin = static_cast<double>(Configuration::defaultBufferSize(map));
    const int options = Observe | Listed | Force | AssignableInput | AssignableOutput;
    m_sync = registerProperty("Sync", ActionTriggerTranslator::createInitialState(), options);
    m_keySync = registerProperty("KeySync", ActionTriggerTranslator::createInitialState(), options);
    m_remoteDeckPickerInformation = property(QString::fromLatin1(kPickerInformation));
    if (m_remoteDeckPickerInformation)
        m_remoteDeckPickerInformation->addObserver(this);
    if (services.network) {
        m_hostEnumerator = std::make_unique<ulvoNetworkExchange::HostEnumerator>(services.network,
            QStringList { StateMapNetworkAdapter::serviceName(), QStringLiteral("FileTransfer") }, true, false);
        connect(m_hostEnumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostAdded, this,
            &InstantDoubleControl::hostAdded, Qt::DirectConnection);
        connect(m_hostEnumerator.get(), &ulvoNetworkExchange::HostEnumerator::hostRemoved, this,
            &InstantDoubleControl::hostRemoved, Qt::DirectConnection);
        m_hostEnumerator->start();
    }
    if (const ulvo::refptr<TrackDeck> track = m_trackDeckControl ? m_trackDeckControl->trackDeck() : nullptr)
        track->eventManager()->subscribe(this, &InstantDoubleControl::performKeySync, EventManager::Side::Audio);
}

InstantDoubleControl::~InstantDoubleControl()
{
    if (const ulvo::refptr<TrackDeck> track = m_trackDeckControl ? m_trackDeckControl->trackDeck() : nullptr)
        track->eventManager()->unsubscribe(this, &InstantDoubleControl::performKeySync, EventManager::Side::Audio);
    if (m_remoteDeckPickerInformation)
        m_remoteDeckPickerInformation->removeObserver(this);
    // The enumerator waits for its slots on the exchange thread to end.
    m_hostEnumerator.reset();
}

ulvo::refptr<Property> InstantDoubleControl::property(const QString& path) const
{
    const ulvo::refptr<StateMap> map = stateMap();
    return map ? map->getProperty(path.toStdString()) : nullptr;
}

QString InstantDoubleControl::ownNetworkId() const
{
    return PropertyValues::text(property(QStringLiteral("/Network/NetworkId")));
}

std::optional<QJsonValue> InstantDoubleControl::remoteValue(
    const QString& uuid, const QString& path, const char* key) const
{
    const auto text = PropertyValues::translatorAs<StringTranslator>(property(remotePath(uuid, path)));
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->string().toUtf8());
    return document.isObject() ? document.object().value(QLatin1String(key)) : QJsonValue();
}

// ---- the hosts and their mirrors ----

void InstantDoubleControl::hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (host)
        noteHostAdded(host->getUuid().toString());
}

void InstantDoubleControl::hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host)
{
    if (host)
        noteHostRemoved(host->getUuid().toString());
}

void InstantDoubleControl::noteHostAdded(const QString& uuid)
{
    {
        const std::lock_guard<std::mutex> lock(m_uuidsMutex);
        m_uuidsToRegister.insert(uuid);
        m_uuidsPresent.insert(uuid);
    }
    armRegistration();
}

void InstantDoubleControl::armRegistration()
{
    // Every addition arms its own pass, timed on the control's thread.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(m_registrationDelayMs, this, &InstantDoubleControl::doRegistration); },
        Qt::QueuedConnection);
}

void InstantDoubleControl::noteHostRemoved(const QString& uuid)
{
    {
        const std::lock_guard<std::mutex> lock(m_uuidsMutex);
        m_uuidsToUnregister.insert(uuid);
        m_uuidsPresent.remove(uuid);
    }
    QMetaObject::invokeMethod(this, &InstantDoubleControl::doRegistration, Qt::QueuedConnection);
}

void InstantDoubleControl::doRegistration()
{
    QSet<QString> added;
    QSet<QString> removed;
    {
        const std::lock_guard<std::mutex> lock(m_uuidsMutex);
        added.swap(m_uuidsToRegister);
        removed.swap(m_uuidsToUnregister);
    }
    const QStringList paths = InstantDoubling::mirrorPaths();
    const auto writeAll = [&](const QString& uuid, const char* leaf) {
        const auto target = PropertyValues::translatorAs<StringTranslator>(
            property(QStringLiteral("/RemoteState/%1/%2").arg(uuid, QLatin1String(leaf))));
        if (!target)
            return false;
        for (const QString& path : paths)
            target->setString(path);
        return true;
    };
    for (const QString& uuid : removed) {
        if (added.contains(uuid))
            continue;
        if (writeAll(uuid, "Unregister"))
            m_registered->removeAll(uuid);
    }
    for (const QString& uuid : added) {
        if (removed.contains(uuid) || m_registered->contains(uuid))
            continue;
        if (writeAll(uuid, "Register")) {
            m_registered->append(uuid);
        } else {
            // The mirror has not made the host's node yet: tried again while
            // the host stays (its removal ends the retries).
            bool present = false;
            {
                const std::lock_guard<std::mutex> lock(m_uuidsMutex);
                present = m_uuidsPresent.contains(uuid);
                if (present)
                    m_uuidsToRegister.insert(uuid);
            }
            if (present)
                armRegistration();
        }
    }
}

// ---- triggers ----

void InstantDoubleControl::stateChanged(Property* changed)
{
    if (!changed)
        return;
    if (const ExternalControllerTranslator* controller = PropertyValues::controllerSide(changed->translator());
        controller && controller->lastChangeType() > 4)
        return;
    if (changed == m_sync.get())
        onSync();
    else if (changed == m_keySync.get())
        onKeySync();
    else if (changed == m_remoteDeckPickerInformation.get())
        onPickerAnswer();
}

void InstantDoubleControl::onSync()
{
    if (!PropertyValues::isOn(m_sync))
        return;
    m_followMode.store(0, std::memory_order_release);
    m_sourceDeck.store(-1, std::memory_order_release);
    m_sourceUuid = ownNetworkId();
    const QVector<QPair<QString, int>> candidates = decksPlayingOurSource(false);
    const ulvo::refptr<StateMap> map = stateMap();
    if (map && Configuration::simplifiedInstantDouble(map.get())) {
        const auto active = PropertyValues::translatorAs<StringListTranslator>(property(kActiveDecks));
        const QStringList decks = active ? active->getQStringList() : QStringList();
        for (const auto& candidate : candidates) {
            if (candidate.first == m_sourceUuid && decks.contains(QString::number(candidate.second))) {
                (void)doubleDeck(candidate.first, candidate.second);
                return;
            }
        }
        return;
    }
    if (candidates.size() == 1) {
        (void)doubleDeck(candidates.front().first, candidates.front().second);
        return;
    }
    PropertyValues::setInteger(property(kPickerContext), RemoteDeckPickerContext::InstantDouble);
    PropertyValues::setOn(property(kShowPicker), true);
}

void InstantDoubleControl::onKeySync()
{
    if (!PropertyValues::isOn(m_keySync))
        return;
    const int own = m_deck + 1;
    const ulvo::refptr<StateMap> map = stateMap();
    QVector<QPair<QString, int>> candidates;
    if (map && Configuration::isConsole(map.get())) {
        const auto active = PropertyValues::translatorAs<StringListTranslator>(property(kActiveDecks));
        const QStringList decks = active ? active->getQStringList() : QStringList();
        const QString id = ownNetworkId();
        for (const QString& entry : decks) {
            bool ok = false;
            const int d = entry.toInt(&ok);
            if (!ok || d == own)
                continue;
            if (PropertyValues::isOn(property(deckPath(d, "PlayState")))
                && PropertyValues::isOn(property(deckPath(d, "Track/SongAnalyzed"))))
                candidates.append({ id, d });
        }
    } else {
        candidates = decksPlayingOurSource(false);
        const auto active = PropertyValues::translatorAs<StringTranslator>(property(kActiveDeck));
        if (!active || active->string() != QString::number(own))
            return;
    }
    if (candidates.size() > 1) {
        const ulvo::refptr<Property> show = property(kShowPicker);
        if (!PropertyValues::translatorAs<ActionTriggerTranslator>(show))
            return;
        PropertyValues::setInteger(property(kPickerContext), RemoteDeckPickerContext::KeySync);
        PropertyValues::setOn(show, true);
    } else if (candidates.size() == 1) {
        doKeySync(candidates.front().first, candidates.front().second, own);
    }
}

void InstantDoubleControl::onPickerAnswer()
{
    const int own = m_deck + 1;
    const auto active = PropertyValues::translatorAs<StringTranslator>(property(kActiveDeck));
    if (!active || active->string() != QString::number(own))
        return;
    const QString text = PropertyValues::text(m_remoteDeckPickerInformation);
    if (text.isEmpty())
        return;
    PropertyValues::setText(m_remoteDeckPickerInformation, QString());
    const std::optional<InstantDoubling::PickedDeck> picked = InstantDoubling::parsePickerAnswer(text);
    if (!picked) {
        qCWarning(lcInstantDouble) << "The deck picker's answer was refused:" << text.left(200);
        return;
    }
    const int context = PropertyValues::integer(property(kPickerContext));
    if (context == RemoteDeckPickerContext::InstantDouble) {
        (void)doubleDeck(picked->uuid, picked->deckIndex);
        PropertyValues::setOn(property(kShowPicker), false);
    } else if (context == RemoteDeckPickerContext::KeySync) {
        doKeySync(picked->uuid, picked->deckIndex, own);
        PropertyValues::setOn(property(kShowPicker), false);
    }
}

QVector<QPair<QString, int>> InstantDoubleControl::decksPlayingOurSource(bool includeOwnDeck) const
{
    QVector<QPair<QString, int>> candidates;
    const QString id = ownNetworkId();
    const auto current = PropertyValues::translatorAs<StringTranslator>(property(kCurrentDevice));
    const auto currentNetwork = PropertyValues::translatorAs<StringTranslator>(property(kCurrentDeviceNetworkPath));
    const ulvo::refptr<StateMap> map = stateMap();
    if (!current || !currentNetwork || !map)
        return candidates;
    const QString device = current->string();
    const QString networkDevice = currentNetwork->string();
    const int decks = static_cast<int>(Configuration::numberOfDecks(map.get()));
    for (int d = 1; d <= decks; ++d) {
        if (!includeOwnDeck && d == m_deck + 1)
            continue;
        if (!PropertyValues::isOn(property(deckPath(d, "PlayState")))
            || !PropertyValues::isOn(property(deckPath(d, "Track/SongAnalyzed"))))
            continue;
        const QString path = PropertyValues::text(property(deckPath(d, "Track/TrackNetworkPath")));
        if (!networkDevice.isEmpty() && InstantDoubling::localDevicePart(path) == networkDevice)
            candidates.append({ id, d });
    }
    const std::vector<InstantDoubling::Volume> volumes = ownVolumes(m_deviceManager);
    for (const QString& host : *m_registered) {
        const int count = deckCountOfRemote(host);
        for (int d = 1; d <= count; ++d) {
            const auto on = [&](const char* leaf) {
                const std::optional<QJsonValue> v = remoteValue(host, deckPath(d, leaf), "state");
                return v && v->toBool(false);
            };
            if (!on("PlayState") || !on("Track/SongAnalyzed"))
                continue;
            const std::optional<QJsonValue> pathValue
                = remoteValue(host, deckPath(d, "Track/TrackNetworkPath"), "string");
            const QString path = pathValue ? pathValue->toString() : QString();
            if (path.isEmpty())
                continue;
            const QString local = InstantDoubling::localPathOfOwnNetworkPath(path, id, volumes);
            const QString key = local.isEmpty() ? InstantDoubling::devicePart(path) : volumeRoot(local);
            if (key == device || (!local.isEmpty() && volumeRoot(local) == volumeRoot(device)))
                candidates.append({ host, d });
        }
    }
    return candidates;
}

int InstantDoubleControl::deckCountOfRemote(const QString& hostId) const
{
    const std::optional<QJsonValue> count = remoteValue(hostId, QStringLiteral("/Engine/DeckCount"), "value");
    const int n = count ? count->toInt(0) : 0;
    // The peer's word, but only the decks whose state is mirrored can be read.
    return n > 0 ? std::min(n, kDefaultRemoteDecks) : kDefaultRemoteDecks;
}

// ---- loading ----

bool InstantDoubleControl::doubleDeck(const QString& sourceUuid, int sourceDeck)
{
    m_followMode.store(0, std::memory_order_release);
    m_sourceUuid = sourceUuid;
    m_sourceDeck.store(sourceDeck, std::memory_order_release);
    return load();
}

void InstantDoubleControl::doLoad()
{
    (void)load();
}

bool InstantDoubleControl::onCurrentDevice(const QString& localPath, const QString& networkPath) const
{
    const auto current = PropertyValues::translatorAs<StringTranslator>(property(kCurrentDevice));
    if (!current)
        return false;
    const QString device = current->string();
    const QString root = localPath.isEmpty() ? InstantDoubling::devicePart(networkPath) : volumeRoot(localPath);
    if (root == device)
        return true;
    return !localPath.isEmpty() && !device.isEmpty() && volumeRoot(localPath) == volumeRoot(device);
}

bool InstantDoubleControl::isTrackDeck(int deckNumber) const
{
    // A deck without a type list (one of a configuration without pad decks) is a track deck.
    const auto type = PropertyValues::translatorAs<StringListTranslator>(property(deckPath(deckNumber, "Type")));
    return !type || type->currentIdx() == 0;
}

bool InstantDoubleControl::load()
{
    const int source = m_sourceDeck.load(std::memory_order_acquire);
    if (!m_trackDeckControl || source < 1 || !isTrackDeck(m_deck + 1))
        return false;
    const QString id = ownNetworkId();
    const bool local = m_sourceUuid == id;
    if (local && (source == m_deck + 1 || !isTrackDeck(source)))
        return false;
    QString path;
    bool sourceKeyLock = false;
    bool remoteTrack = false;
    double bpm = 0.0;
    if (local) {
        const auto appMode = PropertyValues::translatorAs<StringListTranslator>(m_syncModePreference);
        const auto deckMode
            = PropertyValues::translatorAs<StringListTranslator>(property(deckPath(source, "SyncMode")));
        const QString appText = appMode ? appMode->string() : QString();
        const int deckIndex = deckMode ? deckMode->currentIdx() : 0;
        const QString deckText = deckMode ? deckMode->string() : QString();
        m_copySync = deckIndex > 0 && !(deckText == QLatin1String("TempoSync") && appText != QLatin1String("Tempo"));
        path = PropertyValues::text(property(deckPath(source, "Track/TrackNetworkPath")));
        sourceKeyLock = PropertyValues::isOn(property(deckPath(source, "Track/KeyLock")));
        const auto padView
            = PropertyValues::translatorAs<StringListTranslator>(property(deckPath(source, "Pads/View")));
        const QString pads = padView ? padView->string() : QString();
        if (path.isEmpty() || PropertyValues::isOn(property(deckPath(source, "Track/Bleep")))
            || pads == QLatin1String("SLICER") || pads == QLatin1String("FIXED"))
            return false;
        bpm = PropertyValues::unnormalized(property(deckPath(source, "CurrentBPM")));
        // A deck of this program without a network id names its track by its local path.
        if (!isNetworkPath(path)) {
            const QFileInfo file(path);
            path = file.exists() ? file.canonicalFilePath() : QString();
            if (path.isEmpty())
                return false;
        }
    } else {
        const auto read
            = [&](const char* leaf, const char* key) { return remoteValue(m_sourceUuid, deckPath(source, leaf), key); };
        const std::optional<QJsonValue> appMode
            = remoteValue(m_sourceUuid, QString::fromLatin1(EngineClientPaths::kPeerSyncMode), "string");
        const std::optional<QJsonValue> deckMode = read("SyncMode", "string");
        if (!appMode || !deckMode)
            return false;
        const QString deckText = deckMode->toString();
        m_copySync = deckText != QLatin1String("Off")
            && !(deckText == QLatin1String("TempoSync") && appMode->toString() != QLatin1String("Tempo"));
        const std::optional<QJsonValue> trackPath = read("Track/TrackNetworkPath", "string");
        const std::optional<QJsonValue> keyLock = read("Track/KeyLock", "state");
        const std::optional<QJsonValue> bleep = read("Track/Bleep", "state");
        const std::optional<QJsonValue> pads = read("Pads/View", "string");
        const std::optional<QJsonValue> tempo = read("CurrentBPM", "value");
        if (!trackPath || !keyLock || !bleep || !pads || !tempo)
            return false;
        path = trackPath->toString();
        const QString view = pads->toString();
        if (path.isEmpty() || bleep->toBool(false) || view == QLatin1String("SLICER") || view == QLatin1String("FIXED"))
            return false;
        sourceKeyLock = keyLock->toBool(false);
        bpm = tempo->toDouble(0.0);
        remoteTrack = id.size() < 3 || !path.contains(id.mid(1, id.size() - 2));
    }
    QString localFile = isNetworkPath(path)
        ? InstantDoubling::localPathOfOwnNetworkPath(path, id, ownVolumes(m_deviceManager))
        : path;
    if (!localFile.isEmpty()) {
        path = localFile;
        remoteTrack = false;
    }
    const ulvo::refptr<Property> trackName = property(deckPath(m_deck + 1, "Track/TrackName"));
    if (!PropertyValues::translatorAs<StringTranslator>(trackName) || !onCurrentDevice(localFile, path))
        return false;
    if (std::isfinite(bpm))
        m_suggestedBpm.store(bpm > 0.0 ? bpm : 0.0, std::memory_order_release);
    if (PropertyValues::text(trackName) == path) {
        remoteTrack = false;
    } else {
        const ulvo::refptr<InstantDoubleControl> self(this);
        if (m_trackDeckControl->taskQueue().pushAndReportEmptyQueue(
                { this, [self, trackName, path] { self->runLoadTask(trackName, path); } }))
            m_trackDeckControl->taskQueue().runNext();
    }
    const ulvo::refptr<Property> keyLock = property(deckPath(m_deck + 1, "Track/KeyLock"));
    if (PropertyValues::isOn(keyLock) != sourceKeyLock)
        PropertyValues::setOn(keyLock, sourceKeyLock);
    ++m_loadGeneration;
    schedulePositionSync(remoteTrack ? kRemotePositionDelayMs : kLocalPositionDelayMs);
    if (!local) {
        PropertyValues::setOn(
            property(QStringLiteral("/Engine/BeatInfoSenderControl/%1/Enabled").arg(m_sourceUuid)), true);
        m_sourceBeatInfoHost.store(m_beatInfoSenderControl
                ? m_beatInfoSenderControl->beatInfoHostForUuid(QUuid(m_sourceUuid))
                : ulvo::refptr<NetworkService::BeatInfoHost>());
    }
    return true;
}

void InstantDoubleControl::runLoadTask(const ulvo::refptr<Property>& trackName, const QString& path)
{
    PropertyValues::setInteger(property(deckPath(m_deck + 1, "Track/TrackLoadSource")), TrackLoadSource::InstantDouble);
    PropertyValues::setText(trackName, path);
    if (PropertyValues::isOn(m_autoPflPreference))
        PropertyValues::setInteger(property(QStringLiteral("/Engine/Mixer/AutoPFLDeckIndex")), m_deck);
}

// ---- following ----

void InstantDoubleControl::schedulePositionSync(int ms)
{
    const int generation = m_loadGeneration;
    QTimer::singleShot(ms, this, [this, generation] { positionSync(generation); });
}

void InstantDoubleControl::doPositionSync()
{
    positionSync(m_loadGeneration);
}

void InstantDoubleControl::positionSync(int generation, int attempt)
{
    // A step of an earlier load: a newer one has its own.
    if (generation != m_loadGeneration || !m_trackDeckControl)
        return;
    const int own = m_deck + 1;
    const int source = m_sourceDeck.load(std::memory_order_acquire);
    const bool local = m_sourceUuid == ownNetworkId();
    const ulvo::refptr<BeatGridControl> grids = m_trackDeckControl->beatGridControl();
    const ulvo::refptr<BeatGrid> grid = grids ? grids->beatGrid() : nullptr;
    const ulvo::refptr<Property> play = property(deckPath(own, "Play"));
    const ulvo::refptr<Property> loading = property(deckPath(own, "Track/SongLoading"));
    if (!PropertyValues::translatorAs<TwoStateTranslator>(loading))
        return;
    const auto retry = [this, generation, attempt] {
        if (attempt >= kMaxRetries) {
            qCWarning(lcInstantDouble) << "Deck" << m_deck + 1 << "gave up waiting to take the source's position";
            return;
        }
        QTimer::singleShot(kRetryMs, this, [this, generation, attempt] { positionSync(generation, attempt + 1); });
    };
    if (PropertyValues::isOn(loading)) {
        retry();
        return;
    }
    const double mean = grid ? grid->getMeanTempoInBpm() : 0.0;
    const double bpm = suggestedBpm();
    if (mean > 0.0 && bpm > 0.0 && std::isfinite(bpm / mean)) {
        if (const ulvo::refptr<SpeedSliderControl> speed = m_trackDeckControl->speedSliderControl())
            speed->setSpeedMultiplier(bpm / mean, false);
    }
    copyActiveLoops();
    int mode = 2;
    if (!local) {
        const auto position = PropertyValues::translatorAs<DoubleTranslator>(property(
            QStringLiteral("/Engine/BeatInfoSenderControl/%1/PositionInSamples%2").arg(m_sourceUuid).arg(source)));
        if (!position)
            return;
        const double samples = position->value();
        if (!(samples > 0.0)) {
            retry();
            return;
        }
        m_timeOffset.store(m_time ? m_time->offsetInNanoSeconds(QUuid(m_sourceUuid)) : 0, std::memory_order_relaxed);
        const ulvo::refptr<NetworkService::BeatInfoHost> host = m_sourceBeatInfoHost.load();
        const ulvo::refptr<TrackDeck> track = m_trackDeckControl->trackDeck();
        if (grid && host && m_time && track) {
            const double elapsed = static_cast<double>(
                m_time->localTimeStamp() - (host->messageTime() + m_timeOffset.load(std::memory_order_relaxed)));
            const std::optional<double> target = InstantDoubling::sourceTarget(samples, elapsed, grid->sampleRate());
            if (const std::shared_ptr<BeatAudioReaderBase> reader = target ? track->beatAudioReader() : nullptr)
                reader->createSpecialBufferAtFrame(static_cast<int>(std::min(*target, 2.0e9)), kPreBufferPurpose);
        }
        mode = 1;
    }
    const bool platterMode = PropertyValues::isOn(m_platterModePreference);
    if (!platterMode && !PropertyValues::isOn(play))
        PropertyValues::trigger(property(deckPath(own, "ExternalPlatterIgnoreNextRamp")));
    PropertyValues::setOn(play, true);
    const ulvo::refptr<Property> press = property(deckPath(own, m_copySync ? "Sync" : "UnSync"));
    if (PropertyValues::translatorAs<TwoStateTranslator>(press)) {
        PropertyValues::setOn(press, true);
        PropertyValues::setOn(press, false);
    }
    m_followMode.store(mode, std::memory_order_release);
}

void InstantDoubleControl::copyActiveLoops()
{
    if (!m_trackDeckControl)
        return;
    const int source = m_sourceDeck.load(std::memory_order_acquire);
    const bool local = m_sourceUuid == ownNetworkId();
    const ulvo::refptr<BeatGridControl> grids = m_trackDeckControl->beatGridControl();
    const ulvo::refptr<BeatGrid> grid = grids ? grids->beatGrid() : nullptr;
    double in = 0.0;
    double out = 0.0;
    bool active = false;
    if (local) {
        const auto loopIn
            = PropertyValues::translatorAs<DoubleTranslator>(property(deckPath(source, "Track/CurrentLoopInPosition")));
        const auto loopOut = PropertyValues::translatorAs<DoubleTranslator>(
            property(deckPath(source, "Track/CurrentLoopOutPosition")));
        const auto enabled
            = PropertyValues::translatorAs<TwoStateTranslator>(property(deckPath(source, "Track/LoopEnableState")));
        if (!loopIn || !loopOut || !enabled)
            return;
        in = loopIn->value();
        out = loopOut->value();
        active = enabled->state();
    } else {
        const std::optional<QJsonValue> loopIn
            = remoteValue(m_sourceUuid, deckPath(source, "Track/CurrentLoopInPosition"), "value");
        const std::optional<QJsonValue> loopOut
            = remoteValue(m_sourceUuid, deckPath(source, "Track/CurrentLoopOutPosition"), "value");
        const std::optional<QJsonValue> enabled
            = remoteValue(m_sourceUuid, deckPath(source, "Track/LoopEnableState"), "state");
        if (!loopIn || !loopOut || !enabled)
            return;
        in = loopIn->toDouble(0.0);
        out = loopOut->toDouble(0.0);
        active = enabled->toBool(false);
    }
    const ulvo::refptr<LoopControl> loops = m_trackDeckControl->loopControl();
    // Only a loop that can be folded into is copied.
    if (grid && active && loops && std::isfinite(in) && std::isfinite(out) && in < out) {
        if (loops->createLoop(
                grid->positionInSamplesToPositionInBeats(in), grid->positionInSamplesToPositionInBeats(out), true)) {
            m_loopIn.store(in, std::memory_order_relaxed);
            m_loopOut.store(out, std::memory_order_relaxed);
            return;
        }
    }
    if (loops && loops->loopActive())
        loops->deleteLoop();
    m_loopIn.store(0.0, std::memory_order_relaxed);
    m_loopOut.store(0.0, std::memory_order_relaxed);
}

ulvo::refptr<BeatGrid> InstantDoubleControl::currentBeatGrid() const noexcept
{
    const ulvo::refptr<BeatGridControl> grids = m_trackDeckControl ? m_trackDeckControl->beatGridControl() : nullptr;
    return grids ? grids->beatGrid() : ulvo::refptr<BeatGrid>();
}

double InstantDoubleControl::beatAtSourcePosition(double samples) const noexcept
{
    const ulvo::refptr<BeatGrid> grid = std::isfinite(samples) ? currentBeatGrid() : nullptr;
    return grid ? grid->positionInSamplesToPositionInBeats(samples) : std::numeric_limits<double>::quiet_NaN();
}

void InstantDoubleControl::audio(long long renderStartNs) noexcept
{
    m_lastRenderStart.store(renderStartNs, std::memory_order_relaxed);
    const int mode = m_followMode.load(std::memory_order_acquire);
    if (mode == 0)
        return;
    // What was queued for the deck before this block comes first: the
    // doubled track's take-over among it restarts the deck and would undo a
    // jump made ahead of it. The step stays armed and jumps once it is in.
    const ulvo::refptr<TrackDeck> track = m_trackDeckControl ? m_trackDeckControl->trackDeck() : nullptr;
    if (!track || track->hasQueuedCommands())
        return;
    const int source = m_sourceDeck.load(std::memory_order_acquire);
    double position = 0.0;
    double elapsed = 0.0;
    if (mode == 2) {
        const ulvo::refptr<Senders> senders = m_beatInfoSenders.load();
        if (!senders || source < 1 || source > static_cast<int>(senders->list.size()))
            return;
        const ulvo::refptr<NetworkService::BeatInfoInterface>& sender = senders->list[static_cast<size_t>(source - 1)];
        if (!sender)
            return;
        position = sender->beatInfo().positionInSamples;
    } else {
        const ulvo::refptr<NetworkService::BeatInfoHost> host = m_sourceBeatInfoHost.load();
        if (!host || source < 1 || source > kRemoteRecords)
            return;
        DeckBeatInfo records[kRemoteRecords];
        std::int64_t time = 0;
        const int count = host->readBeatInfos(records, kRemoteRecords, time);
        if (count < source)
            return;
        position = records[source - 1].positionInSamples;
        elapsed = static_cast<double>(renderStartNs - m_timeOffset.load(std::memory_order_relaxed) - time);
    }
    const ulvo::refptr<BeatGrid> grid = currentBeatGrid();
    if (!grid)
        return;
    const std::optional<double> target = InstantDoubling::sourceTarget(position, elapsed, grid->sampleRate());
    const std::optional<double> folded = target
        ? InstantDoubling::foldIntoLoop(
            *target, m_loopIn.load(std::memory_order_relaxed), m_loopOut.load(std::memory_order_relaxed), m_jumpMargin)
        : std::nullopt;
    if (!folded)
        return;
    InstantDoubleEvents::Jump jump;
    if (!jump.setValue(grid->positionInSamplesToPositionInBeats(*folded)))
        return;
    EventManager* const events = track->eventManager();
    events->executeEventInAudio(&jump);
    PlaybackEvents::Play play(true);
    events->executeEventInAudio(&play);
    m_followMode.store(0, std::memory_order_release);
    m_suggestedBpm.store(0.0, std::memory_order_release);
}

void InstantDoubleControl::followLocalDeck(int sourceDeck)
{
    m_sourceUuid = ownNetworkId();
    m_sourceDeck.store(sourceDeck, std::memory_order_release);
    m_loopIn.store(0.0, std::memory_order_relaxed);
    m_loopOut.store(0.0, std::memory_order_relaxed);
    m_followMode.store(2, std::memory_order_release);
}

void InstantDoubleControl::registerBeatInfoSenders(
    const std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>>& senders)
{
    const ulvo::refptr<Senders> list(new Senders);
    list->list = senders;
    m_beatInfoSenders.store(list);
}

void InstantDoubleControl::prepareExit()
{
    // Disarmed first: an audio step still running sees no source afterwards.
    m_followMode.store(0, std::memory_order_release);
    m_beatInfoSenders.store({});
    m_sourceBeatInfoHost.store({});
}

// ---- key sync ----

void InstantDoubleControl::doKeySync(const QString& sourceDeckUUID, int sourceDeckIndex, int targetDeckIndex)
{
    int key = -1;
    if (sourceDeckUUID == ownNetworkId()) {
        const auto index = PropertyValues::translatorAs<IntegerTranslator>(
            property(deckPath(sourceDeckIndex, "Track/CurrentKeyIndex")));
        if (!index)
            return;
        key = index->getUnnormalized();
    } else {
        const std::optional<QJsonValue> value
            = remoteValue(sourceDeckUUID, deckPath(sourceDeckIndex, "Track/CurrentKeyIndex"), "value");
        if (!value)
            return;
        key = value->toInt(0);
    }
    if (key < 0 || key > 23 || !m_trackDeckControl)
        return;
    const auto currentKey
        = PropertyValues::translatorAs<IntegerTranslator>(property(deckPath(targetDeckIndex, "Track/CurrentKeyIndex")));
    if (!currentKey)
        return;
    const bool keyLock = PropertyValues::isOn(property(deckPath(targetDeckIndex, "Track/KeyLock")));
    const int current = keyLock ? currentKey->getUnnormalized() : m_trackDeckControl->getBaseKeyIndex();
    const float tune = PropertyValues::unnormalized(property(deckPath(targetDeckIndex, "Track/Tune")));
    const ulvo::refptr<TrackDeck> track = m_trackDeckControl->trackDeck();
    if (!track)
        return;
    EventManager* const events = track->eventManager();
    (void)events->scheduleEventForAudio(
        std::make_unique<TimeStretchingEvents::KeySync>(key, targetDeckIndex, current, tune));
    (void)events->scheduleEventForAudio(std::make_unique<TimeStretchingEvents::KeyLockActive>(true));
}

void InstantDoubleControl::performKeySync(TimeStretchingEvents::KeySync* event)
{
    if (!event)
        return;
    const std::optional<float> tune
        = InstantDoubling::keySyncTune(event->keyIndex, event->currentKeyIndex, event->tune);
    if (!tune)
        return;
    m_tuneDeck.store(event->deck, std::memory_order_relaxed);
    m_tuneValue.store(*tune, std::memory_order_relaxed);
    m_tunePending.store(true, std::memory_order_release);
}

void InstantDoubleControl::idle()
{
    if (!m_tunePending.exchange(false, std::memory_order_acquire))
        return;
    setTuneTarget(m_tuneDeck.load(std::memory_order_relaxed), m_tuneValue.load(std::memory_order_relaxed));
    ++m_tunesApplied;
}

void InstantDoubleControl::setTuneTarget(int targetDeck, float value)
{
    PropertyValues::setUnnormalized(property(deckPath(targetDeck, "Track/Tune")), value);
    const ulvo::refptr<Property> keyLock = property(deckPath(targetDeck, "Track/KeyLock"));
    if (!PropertyValues::isOn(keyLock)) {
        PropertyValues::setOn(property(deckPath(targetDeck, "Track/IgnoreNextKeyLockEvent")), true);
        PropertyValues::setOn(keyLock, true);
    }
}
