#include "ulvo/filefactory.h"

#include "ulvo/cachedfile.h"
#include "ulvo/stdfile.h"

#include <fcntl.h>
#include <unistd.h>

ulvoFileFactory::ulvoFileFactory(bool withCache)
    : m_cachedFileFactory(withCache ? ulvo::refptr<ulvoCachedFileFactory>(new ulvoCachedFileFactory()) : nullptr)
{
}

ulvoFileFactory::~ulvoFileFactory() = default;

ulvo::refptr<ulvoFile> ulvoFileFactory::createFile(const std::string& path, bool cache)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::shared_ptr<ulvoFileMasterLock>& master = m_masterLocks[path];
    if (!master)
        master = std::make_shared<ulvoFileMasterLock>();

    ulvo::refptr<ulvoFile> file(new ulvoStdFile(path, master->createFileLock()));
    if (m_cachedFileFactory && cache) {
        if (ulvo::refptr<ulvoFile> cached = cacheFile(file, false))
            return cached;
    }
    return file;
}

bool ulvoFileFactory::checkAccess(const std::string& path, ulvoFile::Access access)
{
    return mayAccess(path, access);
}

bool ulvoFileFactory::mayAccess(const std::string& path, ulvoFile::Access access)
{
    // Asks the system whether this process (its effective ids, its groups,
    // its privileges) may use the file, not just what the owner bits say.
    // One call: a missing file fails it as a stat would.
    int mode = F_OK;
    switch (access) {
    case ulvoFile::EXISTS:
        break;
    case ulvoFile::READ:
        mode = R_OK;
        break;
    case ulvoFile::READ_WRITE:
        mode = R_OK | W_OK;
        break;
    default:
        return false;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::int32_t ulvoFileFactory::deleteFile(const ulvo::refptr<ulvoFile>& file)
{
    return file ? file->remove() : -1;
}

ulvo::refptr<ulvoFile> ulvoFileFactory::cacheFile(const ulvo::refptr<ulvoFile>& file, bool prefetchOnly)
{
    if (!m_cachedFileFactory)
        return file;
    if (ulvo::refptr<ulvoFile> cached = m_cachedFileFactory->createCachedFile(file, shared_from_this(), prefetchOnly))
        return cached;
    return file;
}
