#include "libjobs/lists/removelistjob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include <string>
#include <vector>

RemoveListJob::RemoveListJob(std::shared_ptr<librarian::Librarian> librarian, const QStringList& listPath,
    librarian::EListType listType, librarian::EDatabaseType databaseType, const QString& devicePath)
    : m_librarian(std::move(librarian))
    , m_listPath(listPath)
    , m_listType(listType)
    , m_databaseType(databaseType)
    , m_devicePath(devicePath)
{
}

void RemoveListJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*)
{
    std::vector<std::string> path;
    for (const QString& element : m_listPath)
        path.push_back(element.toUtf8().toStdString());
    if (path.empty() || !m_librarian) {
        m_resultCode.store(path.empty() ? librarian::EmptyListPath : librarian::NoLibrarian);
        setStatus(Status_Failed);
        return;
    }
    librarian::EErrorCode result = librarian::Ok;
    if (!m_devicePath.isEmpty()) {
        const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceByPath(m_devicePath.toStdString());
        result = device
            ? m_librarian->removeListsByListPathFromDeviceAndDatabaseType(device, m_databaseType, m_listType, path)
            : librarian::NoDeviceGiven;
    } else {
        result = m_librarian->removeListsByListPath(m_listType, path, m_databaseType);
    }
    m_resultCode.store(result);
    setStatus(result == librarian::Ok ? Status_Success : Status_Failed);
}
