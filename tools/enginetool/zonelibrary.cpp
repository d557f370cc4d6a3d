#include "zonelibrary.h"

#include "folderlibrary.h"

#include "engine/mixer/mixercontrol.h"
#include "playback/deck/source/directaccesssource.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/readers/fileformats.h"

#include "boundedpoll.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QThreadPool>

#include <vector>

namespace enginetool
{

namespace
{

constexpr int kLoadWaitMs = 60000;
// Seconds of the track ahead of the play position that must be streamed before a block.
constexpr double kStreamAheadSeconds = 2.0;
constexpr double kStreamStepFrames = 4096.0;

bool press(StateMap* map, const std::string& path, bool on)
{
    const ulvo::refptr<Property> property = map ? map->findProperty(path) : ulvo::refptr<Property>();
    const ulvo::refptr<Translator> holder = property ? property->translator() : ulvo::refptr<Translator>();
    auto* two = qobject_cast<TwoStateTranslator*>(holder.get());
    if (!two)
        return false;
    two->toggle(on);
    return true;
}

} // namespace

ZoneLibrary::ZoneLibrary(StateMap* map, StateNode* client, MixerControl* mixer, const QString& trackFolder,
    const QString& databaseFolder, std::shared_ptr<ulvoFileFormats> formats)
    : m_mixer(mixer)
{
    if (!mixer) {
        m_error = QStringLiteral("the engine has no mixer");
        return;
    }
    if (!map || !map->findProperty("/Engine/Mixer/Zone/Active")) {
        m_error = QStringLiteral("the zone output is off (--set-config ZoneOut=true)");
        return;
    }
    // The zone player plays audio files only.
    FolderLibrary library(trackFolder, databaseFolder, formats.get(), FolderLibrary::Contents::AudioOnly);
    m_tracks = library.tracks();
    if (!library.ok()) {
        m_error = library.error();
        return;
    }
    m_librarian = library.librarian();

    // Where the program has it: "/Client/Librarian/ZoneOut".
    m_librarianNode
        = ulvo::refptr<StateNode>(new RefcountedStateNode(StateNodeDefinition { client, map, "Librarian" }));
    ZonePlayerCollectionServices services;
    services.librarian = m_librarian;
    m_zone = ulvo::refptr<ZonePlayerController>(new ZonePlayerController(
        StateNodeDefinition { m_librarianNode.get(), map, "ZoneOut" }, std::move(formats), services));
    mixer->setZonePlayerController(m_zone);
    m_zone->setTrackCollection(library.collection());
}

ZoneLibrary::~ZoneLibrary()
{
    if (m_zone && m_mixer)
        m_mixer->setZonePlayerController({});
}

bool ZoneLibrary::start()
{
    if (!m_zone)
        return false;
    const ulvo::refptr<StateMap> map = m_zone->stateMap();
    const std::string node = m_zone->path();
    return press(map.get(), node + "/Active", true) && press(map.get(), node + "/Play", true);
}

bool ZoneLibrary::settle()
{
    if (!m_zone || !m_zone->isLoading())
        return true;
    const bool done = QThreadPool::globalInstance()->waitForDone(kLoadWaitMs);
    QCoreApplication::processEvents();
    return done;
}

bool ZoneLibrary::waitForStreamedPlayHead()
{
    if (!m_zone || m_streamGaveUp)
        return !m_streamGaveUp;
    ZonePlayer* player = m_zone->zonePlayer().get();
    if (!player || player->currentRender() == ZonePlayer::Render::Paused
        || player->currentRender() == ZonePlayer::Render::FadePaused)
        return true;
    // Offline the audio side runs on this thread, between blocks nothing reads the slot.
    const ZonePlayerTrackSlot& slot = player->getTrackSlot();
    const std::shared_ptr<DirectAccessSource>& source = slot.source();
    const double length = source ? source->lengthInSamples() : 0.0;
    if (!source || !source->hasSource() || !(length > 0.0))
        return true;
    const double from = slot.currentTrackPosition();
    // In the track's own frames, at its own rate.
    const double aheadFrames = kStreamAheadSeconds * (source->sampleRate() > 0.0 ? source->sampleRate() : 44100.0);
    auto streamed = [&] {
        // The player holds its fade-in until its position streams, and plays
        // silence where a block is not loaded yet: both as the streaming
        // thread happens to keep up, unless the render waits here.
        for (double p = std::max(from, 0.0); p < std::min(from + aheadFrames, length); p += kStreamStepFrames) {
            if (!source->isPositionStreamed(static_cast<int>(p)))
                return false;
        }
        return true;
    };
    m_streamGaveUp = !pollUntil(streamed);
    return !m_streamGaveUp;
}

QJsonObject ZoneLibrary::json() const
{
    QJsonObject zone { { "tracks", m_tracks } };
    if (!m_zone)
        return zone;
    zone["row"] = m_zone->currentRow();
    zone["track"] = m_zone->currentTrackPath();
    const ulvo::refptr<StateMap> map = m_zone->stateMap();
    const ulvo::refptr<Property> state = map ? map->findProperty(m_zone->path() + "/PlayState") : nullptr;
    zone["playState"] = state && TwoStateTranslator::getStateFromState(state->state()) ? QStringLiteral("Playing")
                                                                                       : QStringLiteral("Paused");
    return zone;
}

} // namespace enginetool
