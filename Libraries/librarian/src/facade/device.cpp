#include "librarian/facade/device.h"

#include "librarian/database.h"

namespace librarian
{

Device::Device(std::string path, bool isMain)
    : _path(std::move(path))
    , _isMain(isMain)
{
}

void Device::addDatabase(const std::shared_ptr<Database>& database)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _databases.push_back(database);
}

std::vector<std::shared_ptr<Database>> Device::getDatabases() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _databases;
}

bool Device::holdsDatabase(const Database& database) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& held : _databases)
        if (held.get() == &database)
            return true;
    return false;
}

} // namespace librarian
