#pragma once
// Auto play, one for the engine and its state node "AutoPlayControl" (under
// the engine, so its "AdvanceProgress<n>" lie under "/Engine/AutoPlayControl/"):
// loads the next (or previous) track of the
// browser's list into a deck, and plays it once loaded when asked to. A
// load it starts stays pending for that deck until the deck reports the
// file loaded or rejects it; while it is pending, further advances for that
// deck are refused. A rejected file is skipped by the next advance, which
// plays.
//
// Threads: the control lives on the main thread. The search for a track
// runs on its own worker thread ("AutoPlay") over a snapshot taken when the
// advance was queued; the load itself is written back on the main thread.
// Destroying the control stops the worker at the next row it reads and
// waits for it a bounded time only (it runs on the collector's thread).

#include "engine/transport/transportautoplay.h"

#include "state/property.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AbstractCollectionController;
class EnginePreferences;
class LibrarianCollectionController;
class LibrarianController;
class StateMap;
namespace librarian
{
class TrackCollection;
}
namespace ulvo
{
class INode;
}

class AutoPlayControl : public RefcountedStateNode, public TransportAutoPlay
{
public:
    static constexpr int kInvalidSelectionIndex = -1;
    // How long destroying the control waits for its worker to end.
    static constexpr int kWorkerStopWaitMs = 2000;

    // The load auto play started for a deck (an empty path: none).
    struct AutoPlayLoadEntry {
        QString trackPath;
        int index = 0;
        bool playAfterLoad = false;
        bool forward = false;
        // The list `index` is a row of (none: a given list), and whether
        // it keeps the rows decks load from it.
        QPointer<AbstractCollectionController> controller;
        bool tellsLoadingRow = false;
        // Found in the list given by setCollection: its selection follows
        // the load as a browser's does, while that list is still the one
        // given (the given list's generation then).
        bool givenList = false;
        std::uint64_t givenGeneration = 0;
    };

    // The node "AutoPlayControl" under `parent` (the engine); the caller adds
    // it to its children when it lists it. Follows the preference AutoPlay of
    // `preferences`.
    AutoPlayControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences,
        LibrarianController* librarianController);
    ~AutoPlayControl() override;
    AutoPlayControl(const AutoPlayControl&) = delete;
    AutoPlayControl& operator=(const AutoPlayControl&) = delete;
    LibrarianController* librarianController() const;

    // The enable preference as last seen (it does not gate advance).
    bool isAutoPlayEnabled() const override;
    void setAutoPlayEnabled(bool enabled);
    // Whether auto play waits for a load it asked of the deck, and whether
    // that load is `path` (any thread).
    bool isWaitingForFileLoad(int deckIndex) const override;
    bool isWaitingForFileLoad(int deckIndex, const QString& path) const override;
    void setWaitingForFileLoad(int deckIndex, const QString& path = QString());
    // Forgets the deck's pending and rejected loads.
    void resetWaitingForFileLoad(int deckIndex) override;
    // Main thread: a deck finished loading `path`. The pending load it names
    // is done: the browser selection moves to its row and, when asked, the
    // deck plays. Another path leaves a pending load alone.
    void fileLoaded(int deckIndex, const QString& path);
    // Runs `fileLoaded` later on the main thread; dropped if the control is
    // gone by then.
    void postFileLoaded(int deckIndex, const QString& path) override;
    // The list to walk when no browser is there to show one (tools), with
    // its selected row; the browser's list replaces it when there is one.
    // None: the given list is let go of, and without a browser nothing is walked.
    void setCollection(std::shared_ptr<librarian::TrackCollection> collection, int currentIndex);
    // Without a list: how many tracks the deck's list holds.
    void setCurrentCollectionSize(int tracks);
    // Main thread: the selected row of the walked list as last seen, where
    // the next search starts (-1: none).
    int currentIndex() const { return m_currentIndex; }
    // Main thread: a complete list of exactly one track.
    bool currentCollectionHasOneTrack() override;
    // Asks for the next (or previous) track of the list on a deck, playing it
    // once loaded when `forcePlay` (or the deck plays now). True when the
    // search was started; from another thread the call is posted to the main
    // thread and answers true.
    bool advance(int deckIndex, bool forward, bool forcePlay) override;
    // Forgets the rejected load and advances forward, playing when one had
    // been rejected.
    void advanceAndPlayNextTrack(int deckIndex);
    // How many advances were asked for (any thread).
    int advanceRequests() const;
    // 1 while an advance of the deck is under way, else 0 (main thread).
    float advanceProgress(int deckIndex) const;

    void stateChanged(Property* property) override;

    struct Shared;

    // Which of the browser's lists auto play walks.
    enum class BrowserList { Collection, Preparelist };
    // Players and consoles walk the prepare list while the "Hotlist" is the
    // collection shown; the pad-deck desktop while the focus is on the
    // prepare area ("Prepare"); every other case the track browser's list.
    static BrowserList chooseBrowserList(
        bool embedded, bool padDeckDesktop, const QString& collectionName, const QString& focusArea);

    // What a search reads, taken on the main thread when it is queued.
    struct Snapshot;

private:
    void refreshCollection();
    // The controller whose list auto play walks now (null: none).
    LibrarianCollectionController* chosenController(const LibrarianController& librarian) const;
    // Moves the browser selection of `controller`'s list to `row`.
    static void selectRow(const QPointer<AbstractCollectionController>& controller, int row);
    // The same for the given list, whose selection auto play keeps itself.
    void selectGivenRow(const AutoPlayLoadEntry& entry, int row);
    void onBrowserIndexChanged();
    void onRejected(int deckIndex);
    void setProgress(int deckIndex, float value);
    ulvo::refptr<Property> deckProperty(int deckIndex, const std::string& leaf) const;
    // Main thread: the advance itself, once counted.
    bool startAdvance(int deckIndex, bool forward, bool forcePlay);
    // Main thread: the worker's choice written as a load.
    void applyLoad(int deckIndex, const QString& path, int row);

    const ulvo::refptr<StateMap> m_map;
    const QPointer<QObject> m_librarianController;
    const std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    unsigned int m_deckCount = 0;
    std::vector<ulvo::refptr<Property>> m_progress;
    std::vector<ulvo::refptr<Property>> m_rejectedFlashes;
    ulvo::refptr<Property> m_enablePreference;
    ulvo::refptr<Property> m_collections;
    ulvo::refptr<Property> m_focusArea;
    // "/Client/Librarian/Collection/CurrentIndex": leads to the current
    // browser list's selected row.
    ulvo::refptr<Property> m_browserIndex;
    // The selected row property of the walked list's controller.
    ulvo::refptr<Property> m_controllerIndex;
    std::shared_ptr<librarian::TrackCollection> m_collection;
    std::shared_ptr<librarian::TrackCollection> m_givenCollection;
    // Raised whenever another list (or none) is given: a search or load
    // begun on an earlier one leaves the new one alone.
    std::uint64_t m_givenGeneration = 0;
    int m_givenIndex = kInvalidSelectionIndex;
    int m_currentIndex = kInvalidSelectionIndex;
    QString m_collectionName;
    QPointer<AbstractCollectionController> m_collectionController;
    // Whether the walked list is the prepare list's (its loading rows are told).
    bool m_walksPreparelist = false;
    int m_collectionSize = 0;
};
