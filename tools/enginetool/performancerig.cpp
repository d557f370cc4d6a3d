#include "performancerig.h"

#include "engine/mixer/mixer.h"
#include "engine/sync/syncupdater.h"
#include "playback/deck/source/directaccesssource.h"
#include "playback/mixer/blocks/channeldjfx.h"
#include "playback/mixer/blocks/channelmetronome.h"
#include "playback/mixer/blocks/channelrecorder.h"
#include "playback/mixer/blocks/zoneplayer.h"

#include "soundengine/framework/writewav.h"

#include "trackdata/readers/fileformats.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <chrono>
#include <thread>

namespace enginetool
{

namespace
{

static_assert(kRecordMinLimit == ChannelRecorder::kMinFileBytes);
static_assert(kRecordMaxLimit == WriteWAV::kMaxFileBytes);
static_assert(kRecordMaxThrottleMs == ChannelRecorder::kMaxWriterPauseMs);

// The common long limit for waits on another thread.
constexpr auto kLongWait = std::chrono::seconds(60);

template <class T> ulvo::refptr<T> blockIn(ulvo::DspChain* chain, unsigned int slot)
{
    return ulvo::refptr<T>(chain ? dynamic_cast<T*>(chain->dspInSlot(slot)) : nullptr);
}

} // namespace

PerformanceRig::PerformanceRig(
    Mixer* mixer, ulvo::SyncUpdater* sync, const QString& outFolder, std::array<double, 4> deckTempos)
    : m_mixer(mixer)
    , m_sync(sync)
    , m_out(outFolder)
    , m_tempos(deckTempos)
{
    if (!m_mixer)
        return;
    m_recorder = blockIn<ChannelRecorder>(m_mixer->mainChannel(), MainChannel::kRecorderSlot);
    m_metronome = blockIn<ChannelMetronome>(m_mixer->cueChannel(), CueChannel::kMetronomeSlot);
    m_zone = blockIn<ZonePlayer>(m_mixer->zoneChannel(), ZoneChannel::kZonePlayerSlot);
    if (m_recorder) {
        m_recorder->setRecordingsFolder(QDir(m_out).absolutePath().toStdString());
        QObject::connect(
            m_recorder.get(), &ChannelRecorder::error, m_recorder.get(),
            [this](int code) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_errors.push_back(code);
            },
            Qt::DirectConnection);
        QObject::connect(
            m_recorder.get(), &ChannelRecorder::recordSplit, m_recorder.get(),
            [this](const QString& name) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_splits.append(name);
                m_files.append(name);
            },
            Qt::DirectConnection);
    }
}

PerformanceRig::~PerformanceRig()
{
    finish();
    if (m_recorder)
        QObject::disconnect(m_recorder.get(), nullptr, m_recorder.get(), nullptr);
    if (m_metronomeSynced && m_sync && m_metronome)
        (void)m_sync->removeSlaveFromSyncGroup(0, ulvo::refptr<ulvo::Syncable>(m_metronome.get()));
}

bool PerformanceRig::apply(const PerformanceAction& a, QString& error)
{
    using Kind = PerformanceAction::Kind;
    switch (a.kind) {
    case Kind::RecordStart:
    case Kind::RecordPause:
    case Kind::RecordResume:
    case Kind::RecordStop: {
        if (!m_recorder) {
            error = QStringLiteral("the main channel has no recorder");
            return false;
        }
        m_recorderUsed = true;
        if (a.kind == Kind::RecordStart) {
            m_recorder->setFileSizeLimit(a.limit > 0 ? a.limit : WriteWAV::kMaxFileBytes);
            m_recorder->setWriterPause(std::chrono::milliseconds(a.throttleMs));
            m_recorder->setWriterStalledUntilOverflow(a.stall);
            m_paced = a.throttleMs == 0 && !a.stall;
            if (!m_recorder->startRecording(std::filesystem::path(a.file.toStdString()))) {
                error = QStringLiteral("the recording to %1 did not start").arg(a.file);
                return false;
            }
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_files.append(QString::fromStdString(m_recorder->currentFile().filename().string()));
        } else if (a.kind == Kind::RecordPause) {
            m_recorder->pauseRecording();
        } else if (a.kind == Kind::RecordResume) {
            m_recorder->resumeRecording();
        } else {
            m_recorder->stopRecording();
        }
        return true;
    }
    case Kind::MetronomeOn:
    case Kind::MetronomeOff:
        if (!m_metronome) {
            error = QStringLiteral("the cue channel has no metronome");
            return false;
        }
        if (!m_metronomeSynced && m_sync) {
            m_metronomeSynced = m_sync->moveSlaveToSyncGroup(0, ulvo::refptr<ulvo::Syncable>(m_metronome.get()));
        }
        m_metronome->setLevel(static_cast<float>(a.value));
        m_metronome->setEnabled(a.kind == Kind::MetronomeOn);
        return true;
    case Kind::DJFx: {
        const ulvo::refptr<ChannelDJFx> fx = blockIn<ChannelDJFx>(
            m_mixer ? m_mixer->mixerChannel(static_cast<unsigned>(a.deck)) : nullptr, MixerChannel::kDJFxSlot);
        if (!fx) {
            error = QStringLiteral("channel %1 has no DJ effect").arg(a.deck + 1);
            return false;
        }
        EventManager& events = *fx->eventManager();
        bool ok = events.scheduleEventForAudio(
            std::make_unique<ChannelDJFxEvents::EffectChange>(static_cast<DJFxInterface::Adaptor::FxType>(a.fxType)));
        if (a.fxType == DJFxInterface::Adaptor::Delay)
            ok = events.scheduleEventForAudio(std::make_unique<ChannelDJFxEvents::RateChange>(
                     static_cast<float>(m_tempos[static_cast<std::size_t>(a.deck)]), static_cast<float>(a.value)))
                && ok;
        if (a.fxType == DJFxInterface::Adaptor::Reverb)
            ok = events.scheduleEventForAudio(
                     std::make_unique<ChannelDJFxEvents::AmountChange>(static_cast<float>(a.value)))
                && ok;
        if (a.fxType != DJFxInterface::Adaptor::None && a.mix >= 0.0)
            ok = events.scheduleEventForAudio(std::make_unique<ChannelDJFxEvents::MixChange>(static_cast<float>(a.mix)))
                && ok;
        if (!ok)
            error = QStringLiteral("the DJ effect's events were not queued");
        return ok;
    }
    case Kind::ZoneLoad:
    case Kind::ZonePause:
    case Kind::ZoneStop: {
        if (!m_zone) {
            error = QStringLiteral("the zone channel has no player");
            return false;
        }
        EventManager& events = *m_zone->eventManager();
        if (a.kind == Kind::ZoneStop) {
            m_zonePlaying = false;
            return events.scheduleEventForAudio(std::make_unique<ZonePlayerEvents::Deactivate>());
        }
        if (a.kind == Kind::ZonePause) {
            m_zonePlaying = !m_zonePlaying;
            return events.scheduleEventForAudio(std::make_unique<ZonePlayerEvents::PlayPause>());
        }
        const ulvoFileFormats formats;
        std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(a.file));
        if (!reader || reader->numFrames() <= 0) {
            error = QStringLiteral("cannot read %1").arg(a.file);
            return false;
        }
        auto source = std::make_shared<DirectAccessSource>(reader, false, formats.fileFactory());
        // Its start is loaded before it is handed over, as the controller does.
        const auto until = std::chrono::steady_clock::now() + kLongWait;
        while (!source->isMarkerReadyAndRequestIfNeeded(0, 1)) {
            if (std::chrono::steady_clock::now() > until) {
                error = QStringLiteral("the start of %1 did not load").arg(a.file);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The zone output switched on, as its control's "Active" does.
        m_zone->setActive(true);
        bool ok = events.scheduleEventForAudio(std::make_unique<ZonePlayerEvents::Load>(std::move(source)));
        if (!m_zonePlaying)
            ok = events.scheduleEventForAudio(std::make_unique<ZonePlayerEvents::PlayPause>()) && ok;
        m_zonePlaying = true;
        if (!ok)
            error = QStringLiteral("the zone player's events were not queued");
        return ok;
    }
    }
    return false;
}

void PerformanceRig::pace()
{
    if (!m_recorder || !m_paced || m_recorder->state() != ChannelRecorder::Recording)
        return;
    const auto until = std::chrono::steady_clock::now() + kLongWait;
    // A writer that ended (on an error) drains nothing: no waiting on it.
    while (m_recorder->ringFill() > m_recorder->ringCapacity() / 2 && !m_recorder->overflowed()
        && m_recorder->isWriting()) {
        if (std::chrono::steady_clock::now() > until) {
            // Waiting once is enough: the render goes on unpaced.
            qWarning("The recorder's writer did not keep up; the render is no longer paced");
            m_paced = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PerformanceRig::finish()
{
    if (m_recorder && m_recorder->state() != ChannelRecorder::Idle)
        m_recorder->stopRecording();
}

QJsonObject PerformanceRig::recorderJson() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray errors;
    for (const int code : m_errors)
        errors.append(code);
    return QJsonObject { { "recordedSeconds", m_recorder ? static_cast<double>(m_recorder->secondsRecorded()) : 0.0 },
        { "errors", errors }, { "splits", QJsonArray::fromStringList(m_splits) },
        { "files", QJsonArray::fromStringList(m_files) } };
}

} // namespace enginetool
