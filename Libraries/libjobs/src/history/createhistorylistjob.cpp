#include "libjobs/history/createhistorylistjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include <algorithm>
#include <set>
#include <utility>

const char* const CreateHistorylistJob::kHistorylistPrefixForKP21 = "History ";

namespace
{

bool isNetworkDevice(const librarian::Device& device)
{
    return librarian::Librarian::isNetworkPath(device.getPath());
}

} // namespace

CreateHistorylistJob::CreateHistorylistJob(
    std::weak_ptr<librarian::Librarian> librarian, std::weak_ptr<librarian::Device> device, bool isEmbedded)
    : m_librarian(std::move(librarian))
    , m_device(std::move(device))
    , m_isEmbedded(isEmbedded)
{
}

void CreateHistorylistJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    reportProgress(self, LibraryJobs::kIndeterminateProgress);
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const std::shared_ptr<librarian::Device> device = m_device.lock();
    if (!librarian || !device) {
        setStatus(Status_Failed);
        return;
    }
    const ScopedDriveUse drive(*this, self, device->getPath());
    setStatus(prepare(*librarian, device) ? Status_Success : Status_Failed);
}

bool CreateHistorylistJob::prepare(
    librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const
{
    return removeAllEmptyListsOfDevice(librarian, device)
        && makeLatestHistorylistOfDeviceToHistoryListOfSession(librarian, device)
        && getOrCreateHistorylistOfDevice(librarian, device);
}

bool CreateHistorylistJob::removeAllEmptyListsOfDevice(
    librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const
{
    if (device->isMain() || isNetworkDevice(*device) || device->hasHistorylistForCurrentSession())
        return true;
    const librarian::EErrorCode result = librarian.removeAllEmptyListsOfDevice(librarian::HistoryList, device);
    if (result == librarian::Ok)
        return true;
    qCWarning(log_libjobs).nospace().noquote()
        << "Failed to remove empty history lists of device " << QString::fromStdString(device->getPath())
        << ". Error code: " << static_cast<unsigned>(result);
    return false;
}

bool CreateHistorylistJob::makeLatestHistorylistOfDeviceToHistoryListOfSession(
    librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const
{
    if (!m_isEmbedded || device->isMain() || !isNetworkDevice(*device) || device->hasHistorylistForCurrentSession())
        return true;
    if (librarian.makeLatestHistorylistOfDeviceToHistoryListOfSession(device))
        return true;
    qCWarning(log_libjobs).nospace().noquote()
        << "Failed to create history list on device " << QString::fromStdString(device->getPath());
    return false;
}

bool CreateHistorylistJob::getOrCreateHistorylistOfDevice(
    librarian::Librarian& librarian, const std::shared_ptr<librarian::Device>& device) const
{
    if (!m_isEmbedded || device->isMain() || isNetworkDevice(*device) || device->hasHistorylistForCurrentSession())
        return true;
    if (librarian.getOrCreateHistorylistOfDevice(device, generateNextHistorylistNameForKP21(*device)))
        return true;
    qCWarning(log_libjobs).nospace().noquote()
        << "Failed to create history list on device " << QString::fromStdString(device->getPath());
    return false;
}

std::string CreateHistorylistJob::generateNextHistorylistNameForKP21(const librarian::Device& device)
{
    std::set<std::string> taken;
    for (const std::shared_ptr<librarian::List>& list :
        device.getLists(librarian::HistoryList, librarian::NormalDatabase))
        if (list)
            taken.insert(list->getTitle());
    // n titles can hold at most n numbers: one of 1 ... n + 1 is free.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = kHistorylistPrefixForKP21 + std::to_string(n);
        if (taken.count(candidate) == 0)
            return candidate;
    }
}
