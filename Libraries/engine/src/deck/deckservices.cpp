#include "engine/deck/deckservices.h"

#include "engine/deck/trackdeckcontrol.h"
#include "engine/transport/playcuecontrol.h"

#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"
#include "engine/sync/synccontrol.h"

#include <utility>

AutoPlayControl::AutoPlayControl(ulvo::INode*, StateMap*, LibrarianController* librarianController)
    : m_librarianController(librarianController)
{
}

AutoPlayControl::~AutoPlayControl() = default;

bool AutoPlayControl::isAutoPlayEnabled() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

void AutoPlayControl::setAutoPlayEnabled(bool enabled)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled = enabled;
}

bool AutoPlayControl::isWaitingForFileLoad(int deckIndex) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingDecks.count(deckIndex) != 0;
}

bool AutoPlayControl::isWaitingForFileLoad(int deckIndex, const QString& path) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto waiting = m_waitingDecks.find(deckIndex);
    return waiting != m_waitingDecks.end() && waiting->second == path;
}

void AutoPlayControl::setWaitingForFileLoad(int deckIndex, const QString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_waitingDecks[deckIndex] = path;
}

void AutoPlayControl::fileLoaded(int deckIndex, const QString& path)
{
    // Selection and starting join with the list handling; the pending entry
    // is cleared only by the load it names.
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto waiting = m_waitingDecks.find(deckIndex);
    if (waiting != m_waitingDecks.end() && waiting->second == path)
        m_waitingDecks.erase(waiting);
}

void AutoPlayControl::postFileLoaded(int deckIndex, const QString& path)
{
    const ulvo::weakptr<AutoPlayControl> weak(this);
    QMetaObject::invokeMethod(
        &m_context,
        [weak, deckIndex, path] {
            if (const ulvo::refptr<AutoPlayControl> self = weak.lock())
                self->fileLoaded(deckIndex, path);
        },
        Qt::QueuedConnection);
}

void AutoPlayControl::resetWaitingForFileLoad(int deckIndex)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_waitingDecks.erase(deckIndex);
}

void AutoPlayControl::setCurrentCollectionSize(int tracks)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_collectionSize = tracks;
}

bool AutoPlayControl::currentCollectionHasOneTrack() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_collectionSize == 1;
}

void AutoPlayControl::advance(int, bool, bool)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_advanceRequests;
}

int AutoPlayControl::advanceRequests() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_advanceRequests;
}

DeckDoubleControl::DeckDoubleControl(
    ulvo::INode*, StateMap*, ulvo::refptr<SyncControl> sync, std::vector<ulvo::refptr<DeckControl>> decks)
    : m_sync(std::move(sync))
    , m_decks(std::move(decks))
{
}

DeckDoubleControl::~DeckDoubleControl() = default;

LegacyControl::LegacyControl(ulvo::INode*, StateMap*) { }

LegacyControl::~LegacyControl() = default;

InstantDoubleControl::~InstantDoubleControl() = default;

void InstantDoubleControl::audio(long long renderStartNs) noexcept
{
    m_lastRenderStart = renderStartNs;
}

bool DeckDoubleControl::copyPlayState(const PlayCueControl& source, PlayCueControl& target)
{
    if (&source == &target)
        return false;
    return target.deserializeStateMachine(source.serializeStateMachine());
}

bool DeckDoubleControl::copyPlayState(
    const ulvo::refptr<TrackDeckControl>& source, const ulvo::refptr<TrackDeckControl>& target)
{
    const ulvo::refptr<PlayCueControl> from = source ? source->playCueControl() : nullptr;
    const ulvo::refptr<PlayCueControl> to = target ? target->playCueControl() : nullptr;
    return from && to && copyPlayState(*from, *to);
}
