#include "engine/deck/autoplaycontrol.h"

#include "engine/clientpaths.h"
#include "engine/deck/autoplaysearch.h"
#include "engine/deck/trackloadsource.h"
#include "engine/preferences/enginepreferences.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "state/files/configuration.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>

#include <pthread.h>

#include <cstdint>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(log_autoplay, "ulvo.vantor.engine.autoplay")

namespace
{

constexpr const char* kBrowserIndexPath = EngineClientPaths::kCollectionCurrentIndex;
constexpr char kFocusAreaPath[] = "/Qml/ControlFocus/FocusArea";
const QString kPrepareFocusArea = QStringLiteral("Prepare");

template <class T> ulvo::refptr<T> translatorOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    return ulvo::refptr<T>(qobject_cast<T*>(t.get()));
}

bool onMainThread()
{
    const QCoreApplication* const app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs `call` on the main thread later; dropped without an application.
void postToMain(std::function<void()> call)
{
    if (QCoreApplication* const app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace

// What the control and its worker share: the load entries under their lock,
// and the worker's queue. The worker holds it too, so it outlives a control
// destroyed while a search runs.
struct AutoPlayControl::Shared {
    mutable std::mutex mutex;
    std::map<int, AutoPlayLoadEntry> pending; // an entry: waiting for that load
    std::map<int, AutoPlayLoadEntry> rejected;
    // A deck whose advance is queued or searching, by the ticket of that
    // advance: further advances are refused until it ends.
    std::map<int, std::uint64_t> searching;
    std::uint64_t lastTicket = 0;
    bool enabled = false;
    int advanceRequests = 0;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::atomic<bool> stop { false };
    bool finished = false; // under queueMutex: the worker has returned
    std::condition_variable finishedWake;

    // Under `mutex`.
    bool busy(int deckIndex) const { return pending.count(deckIndex) != 0 || searching.count(deckIndex) != 0; }

    bool inUse(const QString& path) const
    {
        const auto same
            = [&path](const std::pair<const int, AutoPlayLoadEntry>& e) { return e.second.trackPath == path; };
        const std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(pending.begin(), pending.end(), same) || std::any_of(rejected.begin(), rejected.end(), same);
    }
    static void run(const std::shared_ptr<Shared>& shared)
    {
        pthread_setname_np(pthread_self(), "AutoPlay");
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(shared->queueMutex);
                shared->wake.wait(lock, [&] { return shared->stop.load() || !shared->tasks.empty(); });
                if (shared->stop.load()) {
                    shared->finished = true;
                    shared->finishedWake.notify_all();
                    return;
                }
                task = std::move(shared->tasks.front());
                shared->tasks.pop_front();
            }
            task();
        }
    }
};

struct AutoPlayControl::Snapshot {
    int deckIndex = 0;
    bool forward = true;
    bool forcePlay = false;
    bool deckPlays = false;
    int currentIndex = kInvalidSelectionIndex;
    QString trackOnDeck;
    std::shared_ptr<librarian::TrackCollection> collection;
    // The list's Librarian, taken here: the worker never reaches it through
    // the list, whose library may be gone by the time the search starts.
    autoplay::LibrarianReference librarian;
    // The list's controller and whether the load's row is told to it: the
    // row belongs to this list, whatever is walked when the result arrives.
    QPointer<AbstractCollectionController> controller;
    bool tellsLoadingRow = false;
    bool givenList = false;
    std::uint64_t givenGeneration = 0;
};

namespace
{

struct Choice {
    QString path;
    int row = -1;
};

// The track to load, or an empty choice when there is none.
Choice searchTrack(const AutoPlayControl::Shared& shared, const librarian::TrackCollection& collection,
    const autoplay::SearchGuard& guard, int currentIndex, bool forward, const QString& trackOnDeck)
{
    int row = autoplay::startRow(currentIndex, collection.size());
    if (row < 0)
        return {};
    const std::shared_ptr<librarian::Track> first = autoplay::trackAt(collection, static_cast<std::size_t>(row), guard);
    if (!first)
        return {};
    QString candidate = autoplay::trackPath(*first);
    if (candidate.isEmpty() || shared.inUse(candidate) || candidate == trackOnDeck) {
        row = autoplay::incrementIndex(collection, row, forward ? 1 : -1, guard);
        const std::shared_ptr<librarian::Track> next
            = row >= 0 ? autoplay::trackAt(collection, static_cast<std::size_t>(row), guard) : nullptr;
        candidate = next ? autoplay::trackPath(*next) : QString();
    }
    if (candidate.isEmpty() || row < 0)
        return {};
    return { candidate, row };
}

// The worker's part of an advance: the track to load, recorded as the deck's
// pending load in place of the advance's own reservation; an empty choice
// when there is none, or when the reservation was dropped meanwhile.
Choice chooseTrack(AutoPlayControl::Shared& shared, const AutoPlayControl::Snapshot& snapshot, std::uint64_t ticket,
    bool playAfterLoad)
{
    const int deckIndex = snapshot.deckIndex;
    const Choice choice = snapshot.collection
        ? searchTrack(shared, *snapshot.collection, autoplay::SearchGuard(snapshot.librarian, &shared.stop),
            snapshot.currentIndex, snapshot.forward, snapshot.trackOnDeck)
        : Choice {};
    const std::lock_guard<std::mutex> lock(shared.mutex);
    const auto reserved = shared.searching.find(deckIndex);
    if (reserved == shared.searching.end() || reserved->second != ticket)
        return {};
    shared.searching.erase(reserved);
    if (choice.path.isEmpty() || shared.pending.count(deckIndex) != 0)
        return {};
    shared.pending[deckIndex] = AutoPlayControl::AutoPlayLoadEntry { choice.path, choice.row, playAfterLoad,
        snapshot.forward, snapshot.controller, snapshot.tellsLoadingRow, snapshot.givenList, snapshot.givenGeneration };
    return choice;
}

} // namespace

AutoPlayControl::AutoPlayControl(
    ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, LibrarianController* librarianController)
    : RefcountedStateNode(parent, "AutoPlayControl", map, false)
    , m_map(map)
    , m_librarianController(librarianController)
    , m_shared(std::make_shared<Shared>())
    , m_worker(&Shared::run, m_shared)
{
    if (!map)
        return;
    m_deckCount = Configuration::numberOfDecks(map);
    for (unsigned int deck = 1; deck <= m_deckCount; ++deck) {
        const std::string n = std::to_string(deck);
        m_progress.push_back(registerProperty("AdvanceProgress" + n,
            NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "%.0f", 0), Observe | Force));
        ulvo::refptr<Property> flash = map->getProperty("/Engine/Deck" + n + "/RejectedContentFlash");
        if (flash)
            flash->addObserver(this);
        m_rejectedFlashes.push_back(std::move(flash));
    }
    m_collections = map->getProperty(EngineClientPaths::kCollections);
    m_focusArea = map->getProperty(kFocusAreaPath);
    if (const ulvo::refptr<RedirectProperty> redirect = map->getRedirectProperty(kBrowserIndexPath))
        m_browserIndex = redirect;
    else
        m_browserIndex = map->getProperty(kBrowserIndexPath);
    if (m_browserIndex)
        m_browserIndex->addObserver(this);
    m_enablePreference = preferences.property(EnginePreference::AutoPlay);
    if (m_enablePreference)
        m_enablePreference->addObserver(this);
    refreshCollection();
}

AutoPlayControl::~AutoPlayControl()
{
    for (const ulvo::refptr<Property>& flash : m_rejectedFlashes) {
        if (flash)
            flash->removeObserver(this);
    }
    if (m_enablePreference)
        m_enablePreference->removeObserver(this);
    if (m_browserIndex)
        m_browserIndex->removeObserver(this);
    // The worker ends at the next row its search reads. It is joined when it
    // ends within the bound; else it is left to finish on its own (it holds
    // what it reads).
    std::unique_lock<std::mutex> lock(m_shared->queueMutex);
    m_shared->stop.store(true);
    m_shared->tasks.clear();
    m_shared->wake.notify_all();
    const bool ended = m_shared->finishedWake.wait_for(
        lock, std::chrono::milliseconds(kWorkerStopWaitMs), [this] { return m_shared->finished; });
    lock.unlock();
    if (ended)
        m_worker.join();
    else
        m_worker.detach();
}

LibrarianController* AutoPlayControl::librarianController() const
{
    return static_cast<LibrarianController*>(m_librarianController.data());
}

bool AutoPlayControl::isAutoPlayEnabled() const
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->enabled;
}

void AutoPlayControl::setAutoPlayEnabled(bool enabled)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->enabled = enabled;
}

bool AutoPlayControl::isWaitingForFileLoad(int deckIndex) const
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->pending.count(deckIndex) != 0;
}

bool AutoPlayControl::isWaitingForFileLoad(int deckIndex, const QString& path) const
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    const auto waiting = m_shared->pending.find(deckIndex);
    return waiting != m_shared->pending.end() && waiting->second.trackPath == path;
}

void AutoPlayControl::setWaitingForFileLoad(int deckIndex, const QString& path)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    AutoPlayLoadEntry entry;
    entry.trackPath = path;
    m_shared->pending[deckIndex] = entry;
}

void AutoPlayControl::resetWaitingForFileLoad(int deckIndex)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->pending.erase(deckIndex);
    m_shared->searching.erase(deckIndex);
    m_shared->rejected.erase(deckIndex);
}

int AutoPlayControl::advanceRequests() const
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->advanceRequests;
}

ulvo::refptr<Property> AutoPlayControl::deckProperty(int deckIndex, const std::string& leaf) const
{
    return m_map ? m_map->getProperty("/Engine/Deck" + std::to_string(deckIndex + 1) + "/" + leaf)
                 : ulvo::refptr<Property>();
}

void AutoPlayControl::setProgress(int deckIndex, float value)
{
    if (deckIndex < 0 || static_cast<std::size_t>(deckIndex) >= m_progress.size())
        return;
    if (const auto t = translatorOf<NormalizedFloatTranslator>(m_progress[static_cast<std::size_t>(deckIndex)]))
        t->setValue(value);
}

float AutoPlayControl::advanceProgress(int deckIndex) const
{
    if (deckIndex < 0 || static_cast<std::size_t>(deckIndex) >= m_progress.size())
        return 0.0f;
    const auto t = translatorOf<NormalizedFloatTranslator>(m_progress[static_cast<std::size_t>(deckIndex)]);
    return t ? t->value() : 0.0f;
}

void AutoPlayControl::setCollection(std::shared_ptr<librarian::TrackCollection> collection, int currentIndex)
{
    if (collection != m_givenCollection)
        ++m_givenGeneration;
    m_givenCollection = std::move(collection);
    m_givenIndex = std::max(kInvalidSelectionIndex, currentIndex);
    // A given list taken back is walked no more (its library may be going).
    if (!m_givenCollection && !m_collectionController) {
        m_collection.reset();
        m_currentIndex = kInvalidSelectionIndex;
    }
    refreshCollection();
}

void AutoPlayControl::setCurrentCollectionSize(int tracks)
{
    m_collectionSize = tracks;
}

AutoPlayControl::BrowserList AutoPlayControl::chooseBrowserList(
    bool embedded, bool padDeckDesktop, const QString& collectionName, const QString& focusArea)
{
    if (embedded)
        return collectionName == LibrarianController::kCollectionNameHotlist ? BrowserList::Preparelist
                                                                             : BrowserList::Collection;
    return padDeckDesktop && focusArea == kPrepareFocusArea ? BrowserList::Preparelist : BrowserList::Collection;
}

LibrarianCollectionController* AutoPlayControl::chosenController(const LibrarianController& librarian) const
{
    const auto names = translatorOf<StringListTranslator>(m_collections);
    const auto focus = translatorOf<StringListTranslator>(m_focusArea);
    const bool embedded = m_map && Configuration::isEmbedded(m_map.get());
    // Only the pad-deck desktop has a focus area to follow.
    const bool padDeckDesktop = !embedded && focus && m_map && Configuration::isULVODJ(m_map.get());
    const BrowserList list = chooseBrowserList(
        embedded, padDeckDesktop, names ? names->string() : QString(), focus ? focus->string() : QString());
    return list == BrowserList::Preparelist ? librarian.preparelistController() : librarian.collectionController();
}

void AutoPlayControl::refreshCollection()
{
    LibrarianController* const librarian = librarianController();
    LibrarianCollectionController* const controller = librarian ? chosenController(*librarian) : nullptr;
    const auto names = translatorOf<StringListTranslator>(m_collections);
    if (controller) {
        m_collection = controller->getDisplayedCollection();
        m_currentIndex = std::max(kInvalidSelectionIndex, controller->getCurrentIndex());
        m_collectionController = controller;
        m_walksPreparelist = controller == librarian->preparelistController();
        // The row property the controller's "CurrentIndex" leads to now.
        const std::string indexPath = controller->absolutePropertyPath("CurrentIndex");
        const ulvo::refptr<Property> index = m_map ? m_map->findProperty(indexPath) : ulvo::refptr<Property>();
        const auto* redirect = dynamic_cast<const RedirectProperty*>(index.get());
        const ulvo::refptr<Property> target = redirect ? redirect->target() : ulvo::refptr<Property>();
        m_controllerIndex = target ? target : index;
    } else if (m_givenCollection) {
        m_collection = m_givenCollection;
        m_currentIndex = m_givenIndex;
        m_collectionController.clear();
        m_controllerIndex.reset();
        m_walksPreparelist = false;
    }
    if (names)
        m_collectionName = names->string();
}

void AutoPlayControl::onBrowserIndexChanged()
{
    // Followed only while the browser shows the list auto play walks.
    const auto index = translatorOf<IntegerTranslator>(m_browserIndex);
    if (!index || !index->editable() || !m_controllerIndex || m_browserIndex->path() != m_controllerIndex->path())
        return;
    m_currentIndex = std::max(kInvalidSelectionIndex, index->getUnnormalized());
}

void AutoPlayControl::selectRow(const QPointer<AbstractCollectionController>& controller, int row)
{
    if (controller)
        controller->setCurrentIndex(row);
}

void AutoPlayControl::selectGivenRow(const AutoPlayLoadEntry& entry, int row)
{
    // Only while that list is still the one given (a browser's list would
    // have taken its place).
    if (!entry.givenList || !m_givenCollection || entry.givenGeneration != m_givenGeneration)
        return;
    m_givenIndex = std::max(kInvalidSelectionIndex, row);
    if (!m_collectionController && m_collection == m_givenCollection)
        m_currentIndex = m_givenIndex;
}

bool AutoPlayControl::currentCollectionHasOneTrack()
{
    refreshCollection();
    if (m_collection)
        return m_collection->isComplete() && m_collection->size() == 1;
    return m_collectionSize == 1;
}

bool AutoPlayControl::advance(int deckIndex, bool forward, bool forcePlay)
{
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        ++m_shared->advanceRequests;
    }
    if (!onMainThread()) {
        // Counted here once, not again when it runs.
        const ulvo::weakptr<AutoPlayControl> weak(this);
        postToMain([weak, deckIndex, forward, forcePlay] {
            if (const ulvo::refptr<AutoPlayControl> self = weak.lock())
                (void)self->startAdvance(deckIndex, forward, forcePlay);
        });
        return true;
    }
    return startAdvance(deckIndex, forward, forcePlay);
}

bool AutoPlayControl::startAdvance(int deckIndex, bool forward, bool forcePlay)
{
    refreshCollection();
    if (!m_collection)
        return false;
    if (m_collection->size() == 0 && !m_collection->isComplete())
        return false;
    std::uint64_t ticket = 0;
    {
        // Reserved before the search is queued: a second advance is refused
        // from now on, not only once the worker has chosen.
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->busy(deckIndex))
            return false;
        ticket = ++m_shared->lastTicket;
        m_shared->searching[deckIndex] = ticket;
    }

    const auto led = translatorOf<TwoStateTranslator>(deckProperty(deckIndex, "Track/PlayPauseLEDState"));
    const auto name = translatorOf<StringTranslator>(deckProperty(deckIndex, "Track/TrackName"));
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->deckIndex = deckIndex;
    snapshot->forward = forward;
    snapshot->forcePlay = forcePlay;
    snapshot->deckPlays = led && led->state();
    snapshot->currentIndex = m_currentIndex;
    snapshot->trackOnDeck = name ? name->string() : QString();
    snapshot->collection = m_collection;
    snapshot->librarian = autoplay::LibrarianReference::of(*m_collection);
    snapshot->controller = m_collectionController;
    snapshot->tellsLoadingRow = m_walksPreparelist && m_collectionName == LibrarianController::kCollectionNameHotlist;
    snapshot->givenList = !m_collectionController && m_collection == m_givenCollection;
    snapshot->givenGeneration = m_givenGeneration;
    setProgress(deckIndex, 1.0f);

    const ulvo::weakptr<AutoPlayControl> weak(this);
    const std::weak_ptr<Shared> weakShared = m_shared;
    auto task = [weak, weakShared, snapshot, ticket] {
        const std::shared_ptr<Shared> shared = weakShared.lock();
        if (!shared)
            return;
        bool playAfterLoad = snapshot->deckPlays || snapshot->forcePlay;
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            const auto pending = shared->pending.find(snapshot->deckIndex);
            playAfterLoad = playAfterLoad || (pending != shared->pending.end() && pending->second.playAfterLoad);
        }
        const Choice choice = chooseTrack(*shared, *snapshot, ticket, playAfterLoad);
        if (shared->stop.load())
            return;
        const int deck = snapshot->deckIndex;
        postToMain([weak, deck, choice] {
            const ulvo::refptr<AutoPlayControl> self = weak.lock();
            if (!self)
                return;
            if (!choice.path.isEmpty()) {
                self->applyLoad(deck, choice.path, choice.row);
                return;
            }
            // Only this run's progress: a later advance may be under way.
            bool busy = false;
            {
                const std::lock_guard<std::mutex> lock(self->m_shared->mutex);
                busy = self->m_shared->busy(deck);
            }
            if (!busy)
                self->setProgress(deck, 0.0f);
        });
    };
    {
        const std::lock_guard<std::mutex> lock(m_shared->queueMutex);
        m_shared->tasks.push_back(std::move(task));
    }
    m_shared->wake.notify_one();
    return true;
}

void AutoPlayControl::applyLoad(int deckIndex, const QString& path, int row)
{
    AutoPlayLoadEntry entry;
    bool stale = false;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        const auto waiting = m_shared->pending.find(deckIndex);
        if (waiting == m_shared->pending.end() || waiting->second.trackPath != path)
            return;
        entry = waiting->second;
        // Found in a given list that was taken back or replaced since: the
        // choice is dropped, and nothing loads.
        if (entry.givenList && entry.givenGeneration != m_givenGeneration) {
            m_shared->pending.erase(waiting);
            stale = true;
        }
    }
    if (stale) {
        setProgress(deckIndex, 0.0f);
        return;
    }
    // The list the row was found in, not the one walked now.
    selectRow(entry.controller, row);
    selectGivenRow(entry, row);
    // The prepare list keeps the row each deck loads from it.
    QObject* const list = entry.controller.data();
    if (entry.tellsLoadingRow && list && list->metaObject()->indexOfMethod("setIndexForLoadingDeck(int,int)") >= 0
        && !QMetaObject::invokeMethod(
            list, "setIndexForLoadingDeck", Qt::DirectConnection, Q_ARG(int, row), Q_ARG(int, deckIndex + 1)))
        qCWarning(log_autoplay) << "The prepare list did not take the row loaded by auto play";
    if (const auto source = translatorOf<IntegerTranslator>(deckProperty(deckIndex, "Track/TrackLoadSource")))
        source->setUnnormalized(static_cast<int>(TrackLoadSource::AutoPlay));
    const auto name = translatorOf<StringTranslator>(deckProperty(deckIndex, "Track/TrackName"));
    if (!name || name->string() == path) {
        // The file is on the deck already: nothing to load.
        {
            const std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->pending.erase(deckIndex);
        }
        setProgress(deckIndex, 0.0f);
        return;
    }
    name->setString(path);
}

void AutoPlayControl::fileLoaded(int deckIndex, const QString& path)
{
    AutoPlayLoadEntry done;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        const auto waiting = m_shared->pending.find(deckIndex);
        if (waiting == m_shared->pending.end() || waiting->second.trackPath != path)
            return;
        done = waiting->second;
        m_shared->pending.erase(waiting);
    }
    // Outside the lock: the press reaches the transport, which asks again.
    selectRow(done.controller, done.index);
    selectGivenRow(done, done.index);
    if (done.playAfterLoad) {
        if (const auto play = translatorOf<TwoStateTranslator>(deckProperty(deckIndex, "Play")))
            play->toggle(true);
    }
    setProgress(deckIndex, 0.0f);
}

void AutoPlayControl::postFileLoaded(int deckIndex, const QString& path)
{
    const ulvo::weakptr<AutoPlayControl> weak(this);
    postToMain([weak, deckIndex, path] {
        if (const ulvo::refptr<AutoPlayControl> self = weak.lock())
            self->fileLoaded(deckIndex, path);
    });
}

void AutoPlayControl::onRejected(int deckIndex)
{
    AutoPlayLoadEntry rejected;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        const auto waiting = m_shared->pending.find(deckIndex);
        if (waiting == m_shared->pending.end())
            return;
        rejected = waiting->second;
        m_shared->rejected[deckIndex] = rejected;
        m_shared->pending.erase(waiting);
    }
    setProgress(deckIndex, 0.0f);
    // The rejected file now counts as in use: the next advance moves past it, and plays.
    const ulvo::weakptr<AutoPlayControl> weak(this);
    const bool forward = rejected.forward;
    postToMain([weak, deckIndex, forward] {
        if (const ulvo::refptr<AutoPlayControl> self = weak.lock())
            (void)self->advance(deckIndex, forward, true);
    });
}

void AutoPlayControl::advanceAndPlayNextTrack(int deckIndex)
{
    bool play = false;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        const auto rejected = m_shared->rejected.find(deckIndex);
        if (rejected != m_shared->rejected.end()) {
            play = !rejected->second.trackPath.isEmpty() || rejected->second.playAfterLoad;
            m_shared->rejected.erase(rejected);
        }
    }
    resetWaitingForFileLoad(deckIndex);
    (void)advance(deckIndex, true, play);
}

void AutoPlayControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_browserIndex.get()) {
        onBrowserIndexChanged();
        return;
    }
    if (property == m_enablePreference.get()) {
        if (const auto t = translatorOf<TwoStateTranslator>(m_enablePreference))
            setAutoPlayEnabled(t->state());
        return;
    }
    for (std::size_t deck = 0; deck < m_rejectedFlashes.size(); ++deck) {
        if (m_rejectedFlashes[deck].get() != property)
            continue;
        const auto flash = translatorOf<TwoStateTranslator>(m_rejectedFlashes[deck]);
        if (flash && flash->state())
            onRejected(static_cast<int>(deck));
        return;
    }
}
