#pragma once
// enginetool render --library DIR: the audio files of a folder as a library
// list played on the zone output by the program's own zone controller.

#include "engine/mixer/zoneplayercontroller.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class MixerControl;
class StateMap;
class StateNode;
class ulvoFileFormats;
namespace librarian
{
class Librarian;
}

namespace enginetool
{

class ZoneLibrary
{
public:
    // The library's database is made in `databaseFolder`; the tracks are the
    // audio files of `trackFolder`, by name. The zone's nodes go under the
    // host's `client` node.
    ZoneLibrary(StateMap* map, StateNode* client, MixerControl* mixer, const QString& trackFolder,
        const QString& databaseFolder, std::shared_ptr<ulvoFileFormats> formats);
    ~ZoneLibrary();
    ZoneLibrary(const ZoneLibrary&) = delete;
    ZoneLibrary& operator=(const ZoneLibrary&) = delete;

    // False with the reason when the list could not be made or handed over.
    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // Switches the output on and starts playing the list's first track.
    // False when the zone's "Active" or "Play" button is missing.
    [[nodiscard]] bool start();
    // Offline the render outruns the background loads: a load in flight is
    // waited for (bounded) and its result handed over before the next block.
    // False when a load still runs after the bounded wait.
    [[nodiscard]] bool settle();
    // Before a block: while the zone plays or fades in, waits (bounded)
    // until its track is streamed around the play position, as real-time
    // play would leave it. False when it was not streamed in time; after
    // that the render goes on unwaited and every later call is false.
    [[nodiscard]] bool waitForStreamedPlayHead();
    // tracks, row, track (the path last asked for), playState.
    QJsonObject json() const;

private:
    MixerControl* m_mixer;
    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::refptr<StateNode> m_librarianNode;
    ulvo::refptr<ZonePlayerController> m_zone;
    int m_tracks = 0;
    QString m_error;
    bool m_streamGaveUp = false;
};

} // namespace enginetool
