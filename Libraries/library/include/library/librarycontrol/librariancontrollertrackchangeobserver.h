#pragma once
// The librarian controller's observer of the library's track changes (held
// weakly by the librarian). It keeps the decks' track and set names in step
// with edits of the library, keeps per device the universal ids of its
// tracks copied from another loaded library and changed since (shown as the
// device list's hasModifiedTracks), announces local changes of performance
// data to the peers through the broadcast channel, and passes the move of
// a track into the library on as a signal.
//
// Notifications arrive on the thread that changed the library; the deck
// properties are written there, the device list only on the observer's
// thread (the main thread). The map of modified tracks and the deck table
// share one mutex.

#include "library/libraryaccess/librarianpointers.h"

#include "library/clientpaths.h"

#include "librarian/tracks/trackchangeobserverinterface.h"

#include "state/property.h"
#include "state/translator.h"

#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace librarian
{
class DatabaseConnectionInterface;
class Device;
class Librarian;
class Track;
} // namespace librarian
class LibrarianController;
class StateMap;

class LibrarianControllerTrackChangeObserver : public QObject, public librarian::TrackChangeObserverInterface
{
    Q_OBJECT

public:
    // The universal ids of a device's modified tracks.
    using UniversalIds = std::set<long long>;
    static constexpr const char* kBroadcastPath = LibraryClientPaths::kBroadcastSend;

    // The deck properties, in the table's order ("%1" the deck, from 1).
    enum DeckSlot : int {
        kTrackName,
        kSongName,
        kArtistName,
        kGenre,
        kRating,
        kOriginalKey,
        kZirFilename,
        kZirSetName,
        kZirSetArtist,
        kSamplerFilename,
        kSamplerSetName,
        kSamplerSetArtist,
        kDeckSlotCount
    };
    static const std::array<const char*, kDeckSlotCount> kDeckPropertyPaths;

    // Made on the main thread; `map` outlives the observer.
    LibrarianControllerTrackChangeObserver(std::shared_ptr<librarian::Librarian> librarian,
        ulvo::weakptr<LibrarianController> controller, StateMap* map, unsigned numberOfDecks);
    // As the librarian holds it: a library thread may let the last reference
    // go while the main thread runs one of the observer's queued calls, so
    // the observer is then deleted on the main thread, after that call.
    static std::shared_ptr<LibrarianControllerTrackChangeObserver> create(
        std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<LibrarianController> controller, StateMap* map,
        unsigned numberOfDecks);

    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const librarian::Track& track, bool flag) override;
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;
    void notifyTracksAvailabilityChanged(const std::vector<long long>& universalIds, bool available) override;
    void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId) override;
    void notifyPerformanceDataChanged(long long universalId, bool changedRemotely) override;

    // A copy of the device's modified tracks (empty for a device never seen).
    UniversalIds modifiedTracksForDevice(const LibrarianDevicePointer& device) const;
    // Whether the device (or the device at the path) has modified tracks now.
    bool hasModifiedTracks(const LibrarianDevicePointer& device) const;
    bool hasModifiedTracks(const QString& devicePath) const;

    // The broadcast body of a performance-data change; empty unless `uuid`
    // has the canonical 36-character form.
    static QJsonObject performanceDataBroadcast(const QString& uuid, long long trackId);

public slots:
    // A check of the device's modified tracks found these (replacing what
    // the device had). Callable queued from any thread.
    void setModifiedTracksOfDevice(LibrarianDevicePointer device, const UniversalIds& universalIds);

signals:
    void trackMovedToLibrarian(qint64 universalIdOld, qint64 universalIdNew);

private slots:
    // Shows the device's state in the device list as it is when this runs.
    void updateDeviceModelHasModifiedTracks(LibrarianDevicePointer device);

private:
    using DeckTable = std::array<std::vector<ulvo::refptr<Property>>, kDeckSlotCount>;

    // Looks up the slots that are not usable yet; a usable one is kept.
    // Paths that were missing are looked up again only once the state map
    // has gained properties since.
    void checkAndInitializeProperties();
    // The slot's property (null when not there), read under the mutex.
    ulvo::refptr<Property> deckProperty(DeckSlot slot, unsigned deck) const;
    static bool isUsable(const ulvo::refptr<Property>& property, DeckSlot slot);
    // The decks from `first` (at most kDecksPerPass) whose file slots show
    // `path`, three bits a deck in the file slots' order; and whether any
    // drive's set lists `universalId`. One pass under the mutex, reading the
    // file slots' states without copying texts.
    struct DeckMatches {
        std::uint64_t files = 0;
        bool listed = false;
    };
    static constexpr unsigned kDecksPerPass = 64 / 3;
    DeckMatches matchDecks(const std::string& path, unsigned first, long long universalId);
    // Whether a deck's file slot may show the track whose file is called
    // `name` (any loaded one when the name is not known); `listed` as above.
    bool mayShowTrack(std::string_view name, long long universalId, bool& listed);
    // The file name a track is looked for by in the decks' texts.
    struct FileName {
        explicit FileName(std::string_view name);
        std::string_view name;
        // Unknown, or one a text would read without its first bytes: any
        // text may show it.
        bool matchesAny;
        bool validUtf8;
        bool hasSlash;
    };
    // A file slot's text state as last read, and what the comparisons need
    // of it. Kept while its translator still holds that very state, which
    // the kept copy tells in one load.
    struct ShownFile {
        // Takes `read` and what it reads as.
        void read(State read);
        // Whether the text shows `path`, as the texts compare.
        bool shows(const std::string& path) const;

        State state;
        // The text's bytes, without a leading byte order mark, and their
        // last path element; empty when the state is no text or has none.
        std::string_view text;
        std::string_view lastElement;
        bool isText = false; // a text state with some bytes
        bool validUtf8 = true;
    };
    // A deck's file slot whose property is there, with its translator as
    // last taken (`text` null unless a text), kept while the property holds
    // it, and its text as last read. The deck table keeps the property.
    struct FileSlot {
        // Whether the property still holds `held`.
        bool holdsTranslator() const noexcept;
        // Whether `held` and `shown` are still what the slot holds and shows.
        bool isCurrent() const noexcept;

        unsigned deck = 0;
        unsigned file = 0;
        const Property* property = nullptr;
        ulvo::refptr<Translator> held;
        const Translator* text = nullptr;
        ShownFile shown;
        // A property of the base class answers holdsTranslator as the base
        // does: asked without a virtual call.
        bool plainProperty = false;
    };
    using Translators = std::vector<ulvo::refptr<Translator>>;
    // The file slot's text translator, taken again only when its property
    // no longer holds it; the one let go is added to `retired`. Under the
    // mutex.
    static const Translator* fileText(FileSlot& slot, Translators& retired);
    // The file slot's text now (null unless a text translator), read again
    // only when its translator has replaced its state. Under the mutex.
    const ShownFile* shownFile(FileSlot& slot, Translators& retired);
    const ShownFile* readShownFile(FileSlot& slot, Translators& retired);
    // The file slots' texts summed up, as last read.
    struct ShownFiles {
        // Whether a text may show the file (any file when the name is not
        // known), as the texts compare.
        bool mayShow(const FileName& file) const;

        bool anyText = false;
        // Some text is not valid UTF-8: it may read as any name.
        bool anyInvalid = false;
        // The texts of valid UTF-8 and their last elements, in step (views
        // into the file slots' states).
        std::vector<std::string_view> validTexts;
        std::vector<std::string_view> validLastElements;
    };
    // Sums up the file slots' texts as last read. Under the mutex.
    void sumUpShownFiles();
    // Lists the file slots whose property is there, in deck and file order,
    // keeping the translators taken (those of slots gone to `retired`).
    // Under the mutex.
    void collectFileSlots(Translators& retired);
    // Lets the translators go on the main thread. Outside the mutex.
    void release(Translators&& retired);
    bool isListed(long long universalId) const;
    // Writes the track's values to the deck's slots of the file slot that
    // shows it.
    void updateDeck(const librarian::Track& track, unsigned deck, DeckSlot file);
    static void checkDeck(const QString& text, const ulvo::refptr<Property>& property);
    static void checkDeck(int value, const ulvo::refptr<Property>& property);
    void requestDeviceModelUpdate(const LibrarianDevicePointer& device);
    // `listed`: whether a set listed the track when the decks were matched.
    void updateModifiedTracks(const librarian::Track& track, bool listed);

    std::shared_ptr<librarian::Librarian> m_librarian;
    StateMap* m_map = nullptr;
    ulvo::weakptr<LibrarianController> m_controller;
    unsigned m_numberOfDecks = 0;
    // Guards the deck table and the map of modified tracks.
    mutable std::mutex m_mutex;
    DeckTable m_deckProperties;
    std::array<std::vector<std::string>, kDeckSlotCount> m_deckPaths;
    std::array<std::vector<bool>, kDeckSlotCount> m_usable;
    std::vector<FileSlot> m_fileSlots;
    // The file slots' texts summed up, stale once a slot was read again.
    ShownFiles m_shownFiles;
    bool m_shownFilesStale = true;
    // The state map's table version at the last resolution, and whether a
    // slot holds a property still without its translator (checked each time).
    std::atomic<std::uint64_t> m_resolvedVersion { ~std::uint64_t(0) };
    std::atomic<bool> m_awaitingTranslator { false };
    std::atomic<bool> m_allUsable { false };
    std::map<std::weak_ptr<librarian::Device>, UniversalIds, std::owner_less<std::weak_ptr<librarian::Device>>>
        m_modifiedTracks;
    QMetaMethod m_updateMethod;
};

Q_DECLARE_METATYPE(LibrarianControllerTrackChangeObserver::UniversalIds)
