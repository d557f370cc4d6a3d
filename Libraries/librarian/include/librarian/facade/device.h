#pragma once
// A device that holds libraries: the computer itself (the main device) or a
// drive. Its path is the root its libraries' paths are shown under.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace librarian
{

class Database;

class Device
{
public:
    Device(std::string path, bool isMain);

    const std::string& getPath() const { return _path; }
    bool isMain() const { return _isMain; }

    void addDatabase(const std::shared_ptr<Database>& database);
    std::vector<std::shared_ptr<Database>> getDatabases() const;
    bool holdsDatabase(const Database& database) const;

private:
    const std::string _path;
    const bool _isMain;
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<Database>> _databases;
};

} // namespace librarian
