#pragma once
// Finds the packed copies on a drive that were edited there (either packed-
// copy mark set) and whose source track is still at hand, so that the drives
// view can offer to write the changes back (SyncModifiedTracksJob). A drive
// whose marks cannot be read fails the check: it never finds none.

#include "jobs/framework/job.h"

#include "librarian/databaseinterruptor.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <memory>
#include <mutex>
#include <set>

namespace librarian
{
class Database;
class DatabaseConnectionInterface;
class Device;
class Librarian;
class Track;
} // namespace librarian
class LibrarianController;
namespace PackedCopy
{
class SourceIndex;
} // namespace PackedCopy

class CheckForModifiedTracksJob : public Job
{
public:
    // The controller is optional (it only names the drive).
    CheckForModifiedTracksJob(std::shared_ptr<librarian::Device> device,
        std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<LibrarianController> librarianController);

    // Interrupts the running query, then sets the abort flag.
    void requestAbort() override;
    // The drive's display name, else its path.
    QString getDeviceName() const;
    // The source track of a packed copy, read on the drive library's
    // meta-data connection; empty when there is none at hand.
    std::shared_ptr<librarian::Track> getSourceTrackOfTrack(
        librarian::DatabaseConnectionInterface& connection, const librarian::Track& track) const;
    // The universal ids of the modified drive tracks (read once the job ended).
    std::set<long long> getModifiedTracks() const;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;
    void runInternal(const ThreadWeaver::JobPointer& self);

private:
    // Whether the drive track's source track is at hand.
    bool hasSource(librarian::DatabaseConnectionInterface& connection, librarian::Database* library,
        PackedCopy::SourceIndex& sources, long long universalId) const;

    const std::shared_ptr<librarian::Device> m_device;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    const ulvo::weakptr<LibrarianController> m_librarianController;
    librarian::DatabaseInterruptor m_interruptor;
    mutable std::mutex m_resultMutex;
    std::set<long long> m_modifiedTracks;
};
