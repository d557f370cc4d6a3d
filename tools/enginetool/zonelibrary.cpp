#include "zonelibrary.h"

#include "folderlibrary.h"

#include "engine/mixer/mixercontrol.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/readers/fileformats.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QThreadPool>

namespace enginetool
{

namespace
{

constexpr int kLoadWaitMs = 60000;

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
    FolderLibrary library(trackFolder, databaseFolder, formats.get());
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
