#pragma once
// Prepares the history lists of a device when it is found or becomes the
// current device: removes the empty history lists left from earlier sessions
// and, in the embedded configurations, gives the device its history list for
// this session (a network device takes over its newest list, a local drive
// gets a new "History n"). The computer's own library is never touched.

#include "jobs/framework/job.h"

#include <memory>
#include <string>

namespace librarian
{
class Device;
class Librarian;
} // namespace librarian

class CreateHistorylistJob : public Job
{
public:
    // The start of every generated history-list title: "History ".
    static const char* const kHistorylistPrefixForKP21;

    // Holds the librarian and the device weakly: a device removed before the
    // job runs makes it fail quietly.
    CreateHistorylistJob(
        std::weak_ptr<librarian::Librarian> librarian, std::weak_ptr<librarian::Device> device, bool isEmbedded);

    bool removeAllEmptyListsOfDevice(
        librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const;
    bool makeLatestHistorylistOfDeviceToHistoryListOfSession(
        librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const;
    bool getOrCreateHistorylistOfDevice(
        librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const;
    // "History n" with the lowest n no history list of the device's own
    // libraries is titled with.
    static std::string generateNextHistorylistNameForKP21(const librarian::Device& device);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Success when every step succeeded.
    bool prepare(librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const;

    const std::weak_ptr<librarian::Librarian> m_librarian;
    const std::weak_ptr<librarian::Device> m_device;
    const bool m_isEmbedded;
};
