#pragma once
// Fills the track collection the library browser shows: the tracks of a
// crate, playlist, prepare or history list, a file listing sorted anew, or
// any of these narrowed to the tracks that contain the words of a search.
// Everything the job needs is one Settings value, which the browser also
// keeps as the key of its result cache: a finished result can be the base
// of a later, longer search with the same columns and filters, which then
// narrows that result instead of reading the list again.
//
// The result is `settings().resultCollection`, read once the job is done,
// with the type it is to take, `settings().resultCollectionType` (a crate's
// read hands it back: the job never writes the type of a collection the
// browser may be showing);
// the job ends Success only when that collection is complete, Failed when
// the library refused a read or the list is gone, else Aborted.

#include "jobs/framework/job.h"

#include "library/librarycontrol/collectionjobsettings.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/facade/filtervalues.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/listtype.h"
#include "librarian/tracks/trackcolumn.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Device;
class Librarian;
class List;
enum EDatabaseType : int;
} // namespace librarian

class CollectionJob : public Job
{
public:
    // The collection-type bit the browser adds to a search's settings.
    static constexpr int kSearchCollection = 0x400;

    using Settings = CollectionJobSettings;

    explicit CollectionJob(Settings settings);

    // The job's copy; its resultCollection is the result.
    const Settings& settings() const { return m_settings; }

    // Interrupts the running query, then sets the abort flag.
    void requestAbort() override;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    void lockResources(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread* thread);
    bool processCrate(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread* thread);
    void processResorting(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread* thread);
    bool processList(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread* thread);
    void processSearchString(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread* thread);
    // Retrieves what the collection type asks for; false when it failed.
    bool retrieve(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread* thread);
    // Whether the search narrows an earlier result of the same ordering.
    bool narrowsInBaseOrder() const;
    void narrowInBaseOrder();
    // The tracks of `searched` matching the words; null when the search did
    // not complete (interrupted).
    std::shared_ptr<librarian::TrackCollection> matchingTracks(librarian::TrackCollection& searched);
    // A playlist's search keeps the list and the matching entries (their
    // play-order ids), so that rows can be followed through it.
    void searchInList(const std::shared_ptr<librarian::List>& list);
    // The empty, complete collection of a crate whose library is missing.
    void completeEmpty(const std::shared_ptr<librarian::List>& list);

    Settings m_settings;
    // The search text's words; none when nothing is searched.
    const std::vector<std::string> m_words;
    std::shared_ptr<librarian::TrackCollection> m_workCollection;
    librarian::DatabaseInterruptor m_interruptor;
    // The library refused a read the job asked for.
    std::atomic<bool> m_readRefused { false };
};
