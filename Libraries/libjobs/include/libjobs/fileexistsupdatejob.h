#pragma once
// Checks, for every track of a collection the library browser shows, whether
// its file is still there, and stores the answer in the tracks' available
// mark so the browser can show missing files. Files of peers ("net:" paths)
// count as there. Writes at most every 256 tracks and, until the end, at
// most every five seconds: each write tells the library's observers once
// which tracks' marks changed (the browser redraws their rows in place).
// Tracks of a library let go meanwhile (a drive ejected while its tracks
// were shown) are passed over; a track the library cannot read otherwise
// ends the check Failed. The check of whole libraries reads their tracks when
// it runs: a library whose read fails ends it Failed, naming the library,
// and none of its tracks is marked; the other libraries' tracks are checked.

#include "jobs/framework/job.h"
#include "libjobs/libraryjobconventions.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Device;
class Librarian;
class TrackCollection;
} // namespace librarian

class FileExistsUpdateJob : public Job
{
public:
    // Tracks are checked and written in steps of this many.
    static constexpr std::size_t kStep = 256;
    // Until the end, at least this long lies between two writes.
    static constexpr int kWriteIntervalMs = 5000;

    FileExistsUpdateJob(
        std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::TrackCollection> collection);
    // The check of the tracks of every library of `device`, or of every
    // device's libraries when it is null.
    static std::unique_ptr<FileExistsUpdateJob> ofLibraries(
        std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Device> device);

    std::shared_ptr<librarian::TrackCollection> getCollection() const { return m_collection; }
    // The paths of the checked tracks whose files are missing, in collection order.
    const std::vector<std::string>& missingFiles() const { return m_missingFiles; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Fills the collection with the tracks of the libraries to check; false
    // after ending the job Failed when one of them could not be read.
    bool readLibraries();
    // Sets the mark of all the tracks in one library call; nothing for an
    // empty list or after an abort request.
    void updateTracksAvailabilityWithValue(
        const ThreadWeaver::JobPointer& self, const std::vector<long long>& universalIds, bool available);
    // Writes the pending lists (available first) and empties them.
    void flush(const ThreadWeaver::JobPointer& self);

    std::shared_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<librarian::TrackCollection> m_collection;
    // For the check of whole libraries: read when the job runs.
    bool m_readLibraries = false;
    std::shared_ptr<librarian::Device> m_device;
    std::vector<long long> m_becameAvailable;
    std::vector<long long> m_becameMissing;
    std::vector<std::string> m_missingFiles;
    // Tracks the library could not read or whose availability it refused to store.
    RefusedItems m_refused { QStringLiteral("Missing files check"),
        QStringLiteral("%1 tracks could not be checked or updated") };
};
