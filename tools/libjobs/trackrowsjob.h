#pragma once
// Reads the tracks of a device's whole collection (what a crate without a
// path shows: every track of the device's own libraries) in an ordering,
// from one ordered statement that carries the row of each track, and hands
// each track to `row` on the job's thread as it is read: the listing
// writes it out without holding the collection or reading it twice.
// Success when every track was handed on, Failed when the library refused
// the read, Aborted when the job was asked to stop.

#include "jobs/framework/job.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/trackcolumn.h"

#include <functional>
#include <memory>

namespace librarian
{
class Device;
class Librarian;
} // namespace librarian

class TrackRowsJob : public Job
{
public:
    using Row = std::function<void(const librarian::Track& track)>;

    struct Settings {
        std::shared_ptr<librarian::Librarian> librarian;
        std::shared_ptr<librarian::Device> device;
        librarian::TrackOrdering ordering;
        librarian::Track::RowParts parts;
    };

    TrackRowsJob(Settings settings, Row row);

    // Interrupts the running query, then sets the abort flag.
    void requestAbort() override;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    librarian::EErrorCode read();

    const Settings m_settings;
    const Row m_row;
    librarian::DatabaseInterruptor m_interruptor;
};
