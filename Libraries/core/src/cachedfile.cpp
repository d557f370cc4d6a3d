#include "ulvo/cachedfile.h"

#include "ulvo/filecachingthread.h"
#include "ulvo/filefactory.h"

#include <QDebug>

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

Q_LOGGING_CATEGORY(log_ulvo_file_caching, "ulvo.file.caching", QtWarningMsg)

using Status = ulvoFileCachingStatus;
using Exclusive = std::unique_lock<std::shared_mutex>;
using Shared = std::shared_lock<std::shared_mutex>;

namespace
{

QString qName(const ulvo::refptr<ulvoFile>& file)
{
    return file ? QString::fromStdString(file->fileName()) : QString();
}

} // namespace

// --- ulvoCachedFile ----------------------------------------------------------

ulvoCachedFile::ulvoCachedFile(
    const ulvo::refptr<ulvoFile>& file, std::shared_ptr<ulvoFileFactory> fileFactory, bool prefetchOnly)
    : m_active(file->clone())
    , m_source(m_active)
    , m_thread(new ulvoFileCachingThread(file, std::move(fileFactory), prefetchOnly))
{
    qCInfo(log_ulvo_file_caching) << "Cached file created:" << qName(file);
    const Shared lock(m_thread->accessLock());
    m_thread->addListener(this);
}

ulvoCachedFile::ulvoCachedFile(const ulvo::refptr<ulvoFileCachingThread>& thread)
    : m_thread(thread)
{
    const Shared lock(m_thread->accessLock());
    m_status.store(m_thread->status());
    m_source = m_thread->sourceFile()->clone();
    m_active = m_source;
    if (m_status.load() == Status::CACHED) {
        if (const ulvo::refptr<ulvoFile> copy = m_thread->cachedFile()) {
            m_cached = copy->clone();
            m_active = m_cached;
        }
    }
    m_thread->addListener(this);
}

ulvoCachedFile::~ulvoCachedFile()
{
    close();
    m_thread->removeListener(this);
}

const std::string& ulvoCachedFile::fileName() const
{
    return m_source->fileName();
}

bool ulvoCachedFile::open(OpenMode mode)
{
    if (mode & out)
        throw std::runtime_error("Writing is currently not supported for cached files");
    const Exclusive lock(m_thread->accessLock());
    // A clone made while the copy was complete starts on it; when that copy
    // has been deleted since (its last user closed), read the source again,
    // or the newer copy when one is complete. The thread deletes and replaces
    // copies only under this lock, so a CACHED status means its copy is there.
    if (m_cached) {
        const ulvo::refptr<ulvoFile> copy = m_thread->cachedFile();
        if (m_thread->status() != Status::CACHED || !copy) {
            m_cached.reset();
            m_active = m_source;
        } else if (copy->fileName() != m_cached->fileName()) {
            m_cached = copy->clone();
            m_active = m_cached;
        }
    }
    const bool opened = m_active->open(mode);
    m_mode = mode;
    if (!m_opened) {
        m_thread->notifyAboutFileOpen();
        m_opened = true;
    }
    return opened;
}

void ulvoCachedFile::close()
{
    const Exclusive lock(m_thread->accessLock());
    if (m_cached)
        m_cached->close();
    m_source->close();
    if (m_opened) {
        m_thread->notifyAboutFileClose();
        m_opened = false;
    }
    // The copy may be deleted once its last user has closed: a later open
    // reads the source again (and asks for a new copy).
    if (m_cached) {
        m_cached.reset();
        m_active = m_source;
    }
}

ulvo::refptr<ulvoFile> ulvoCachedFile::clone()
{
    return ulvo::refptr<ulvoFile>(new ulvoCachedFile(m_thread));
}

std::int64_t ulvoCachedFile::read(char* buffer, std::int64_t count)
{
    const Exclusive lock(m_thread->accessLock());
    if (!m_opened)
        return -1;
    return m_active->read(buffer, count);
}

std::int64_t ulvoCachedFile::write(const char*, std::int64_t)
{
    throw std::runtime_error("writing is currently not supported with cached files.");
}

bool ulvoCachedFile::seek(std::int64_t position)
{
    const Exclusive lock(m_thread->accessLock());
    return m_active->seek(position);
}

std::int32_t ulvoCachedFile::sync()
{
    const Shared lock(m_thread->accessLock());
    if (m_cached && m_cached != m_active)
        m_cached->sync();
    return m_active->sync();
}

std::int64_t ulvoCachedFile::position() const
{
    const Shared lock(m_thread->accessLock());
    return m_active->position();
}

std::int64_t ulvoCachedFile::length() const
{
    const Shared lock(m_thread->accessLock());
    return m_source->length();
}

bool ulvoCachedFile::canRead() const
{
    const Shared lock(m_thread->accessLock());
    return m_active->canRead();
}

bool ulvoCachedFile::canWrite() const
{
    const Shared lock(m_thread->accessLock());
    return m_active->canWrite();
}

bool ulvoCachedFile::truncate(std::int64_t length)
{
    const Exclusive lock(m_thread->accessLock());
    if (m_cached && m_cached != m_active)
        m_cached->truncate(length);
    return m_active->truncate(length);
}

std::int32_t ulvoCachedFile::remove()
{
    const Exclusive lock(m_thread->accessLock());
    if (m_cached && m_cached != m_active)
        m_cached->remove();
    return m_active->remove();
}

std::int32_t ulvoCachedFile::sectorSize() const
{
    return m_source->sectorSize();
}

ulvo::refptr<ulvoFile> ulvoCachedFile::activeFile() const
{
    const Shared lock(m_thread->accessLock());
    return m_active;
}

ulvo::refptr<ulvoFile> ulvoCachedFile::originalFile() const
{
    const Shared lock(m_thread->accessLock());
    return m_source;
}

ulvo::refptr<ulvoFile> ulvoCachedFile::cachedFile() const
{
    const Shared lock(m_thread->accessLock());
    return m_cached;
}

void ulvoCachedFile::disableCaching()
{
    m_thread->disableCaching();
}

void ulvoCachedFile::notifyAboutCache(Status status)
{
    if (status == Status::CACHED && m_opened && m_mode != 0) {
        const ulvo::refptr<ulvoFile> copy = m_thread->cachedFile();
        ulvo::refptr<ulvoFile> cached = copy ? copy->clone() : nullptr;
        if (!cached || !cached->open(m_mode) || !cached->seek(m_active->position())) {
            qCWarning(log_ulvo_file_caching) << "Failed to open cachend file: " << qName(m_active);
            if (cached)
                cached->close();
        } else {
            qCDebug(log_ulvo_file_caching)
                << "Switching to cached version of" << qName(m_active) << ", at:" << qName(cached);
            if (m_cached)
                m_cached->close();
            m_cached = cached;
            m_active = cached;
        }
    }
    m_status.store(status);
}

// --- ulvoCachedFileFactory ---------------------------------------------------

ulvoCachedFileFactory::ulvoCachedFileFactory()
{
    ulvoFileCachingUtils::getTempPathAndCreateIfNotExists();
}

ulvoCachedFileFactory::~ulvoCachedFileFactory()
{
    ulvoFileCachingUtils::deleteTempFolder();
}

ulvo::refptr<ulvoFile> ulvoCachedFileFactory::createCachedFile(
    const ulvo::refptr<ulvoFile>& file, const std::shared_ptr<ulvoFileFactory>& fileFactory, bool prefetchOnly)
{
    if (!file || !file->open(ulvoFile::in | ulvoFile::binary))
        return nullptr;
    const std::int64_t length = file->length();
    file->close();

    const std::string folder = ulvoFileCachingUtils::getTempPathAndCreateIfNotExists();
    const std::filesystem::space_info space = std::filesystem::space(folder);
    if (length >= 0 && space.available >= static_cast<std::uintmax_t>(length))
        return ulvo::refptr<ulvoFile>(new ulvoCachedFile(file, fileFactory, prefetchOnly));

    qInfo() << "Couldn't cache file" << qName(file);
    return nullptr;
}
