#pragma once
// The zone player: a second, independent player that plays tracks from the
// library to its own output (QML "ZoneOutController"). Made by the librarian
// controller it is the node "ZoneOut" under the librarian node, shared by
// reference count.

#include "engine/deck/trackdeckcontrolloadworker.h"
#include "library/librarycontrol/zoneplayerinterface.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DirectAccessSource;
class ulvoFileFormats;

// What a load of the zone player gave: whether a track was loaded, its path
// and its decoded audio, and the generation of the list it was asked for (a
// result of an earlier list is dropped).
struct ZonePlayerControllerLoadResult {
    bool loaded = false;
    QString path;
    std::shared_ptr<DirectAccessSource> source;
    std::uint64_t generation = 0;
};

class ZonePlayerController : public ZonePlayerInterface, public StateNode
{
    Q_OBJECT

public:
    explicit ZonePlayerController(QObject* parent = nullptr)
        : ZonePlayerInterface(parent)
        , StateNode(nullptr, "ZoneOut", nullptr, false)
    {
    }
    ZonePlayerController(const StateNodeDefinition& definition, QObject* parent = nullptr)
        : ZonePlayerInterface(parent)
        , StateNode(definition)
    {
    }

    // The size of a network file, as the peer serves it; none when it cannot
    // be opened.
    using NetworkFileSize = TrackDeckControlLoadWorker::NetworkFileSize;

    // Opens the track for the zone player, on a pool thread: a network file
    // above the deck's network size limit (exactly that size passes) or one
    // whose size is unknown is refused; a file no reader opens loads as an
    // empty source. Every failure gives a result that is not loaded.
    static ZonePlayerControllerLoadResult loadTrackAsynchonously(const QString& path,
        const std::shared_ptr<ulvoFileFormats>& fileFormats, std::uint64_t generation = 0,
        const NetworkFileSize& networkFileSize = {});

public slots:
    // A drive went: a track playing from it stops.
    void deviceRemoved(const QString& path)
    {
        const QString root = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        if (currentTrackPath().startsWith(root))
            setEmptyCollection();
    }

    // The file path of the track that plays (empty when none). Any thread.
    QString currentTrackPath() const override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_currentTrackPath;
    }
    void setCurrentTrackPath(const QString& path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_currentTrackPath = path;
    }
    // Gives the zone player an empty collection, so it plays nothing from the
    // previous one. Any thread.
    void setEmptyCollection() override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_currentTrackPath.clear();
        }
        emit collectionEmptied();
    }

signals:
    void collectionEmptied();

private:
    mutable std::mutex m_mutex;
    QString m_currentTrackPath;
};

Q_DECLARE_METATYPE(ZonePlayerControllerLoadResult)
