#include "trackdata/readers/audioinputfile.h"

#include <cstdio>

#include <sys/stat.h>

namespace
{

// Local paths that exist must be regular files; other paths (network, not
// yet present) are left to the file object.
bool isRefusedLocalPath(const std::string& path)
{
    struct stat status {
    };
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

} // namespace

AudioInputFile::AudioInputFile(ulvo::refptr<ulvoFile> file)
    : m_file(std::move(file))
{
}

AudioInputFile::~AudioInputFile()
{
    close();
}

bool AudioInputFile::open()
{
    if (!m_file || isRefusedLocalPath(m_file->fileName()))
        return false;
    if (!m_file->open(ulvoFile::in | ulvoFile::binary))
        return false;
    m_lock.reset();
    m_lock = std::make_unique<ulvoFileLocker>(m_file, ulvoFileLock::Level::SHARED);
    m_open = true;
    return true;
}

void AudioInputFile::close()
{
    m_open = false;
    // The level goes first: a peer's file takes no lock change once closed,
    // and would keep the level (and the peer's lock) for good.
    m_lock.reset();
    if (m_file)
        m_file->close();
}

void AudioInputFile::unlock()
{
    m_lock.reset();
}

ulvo::refptr<ulvoFile> AudioInputFile::cloneFile() const
{
    return m_file ? m_file->clone() : ulvo::refptr<ulvoFile>();
}

bool seekFrom(ulvoFile& file, std::int64_t offset, int whence)
{
    std::int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = file.position() + offset;
        break;
    case SEEK_END:
        target = file.length() + offset;
        break;
    default:
        return false;
    }
    return target >= 0 && file.seek(target);
}
