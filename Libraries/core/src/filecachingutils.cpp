#include "ulvo/cachedfile.h"

#include <QDebug>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// A folder (not a link) that belongs to this user and nobody else can enter.
bool isPrivateFolder(const fs::path& path)
{
    struct stat status {
    };
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

void requirePrivateFolder(const fs::path& path)
{
    if (!isPrivateFolder(path))
        throw fs::filesystem_error(
            "not a private folder of this user", path, std::make_error_code(std::errc::permission_denied));
}

// Creates a folder of mode 0700; false when something was there already.
bool makePrivateFolder(const fs::path& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        throw fs::filesystem_error("cannot create folder", path, lastError());
    return false;
}

// The per-user folder below which temporary files live.
fs::path perUserFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivateFolder(runtime.constData()))
        return fs::path(runtime.constData());

    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temp.isEmpty())
        throw fs::filesystem_error("no temporary location", std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path folder = fs::path(temp.toStdString()) / ("ulvo-" + std::to_string(::geteuid()));
    makePrivateFolder(folder);
    requirePrivateFolder(folder);
    return folder;
}

std::string lastPathElement(const std::string& path)
{
    std::string trimmed = path;
    if (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "%%%%-%%%%-%%%%-%%%%" with every % a random hexadecimal digit.
std::string uniquePart()
{
    thread_local std::mt19937_64 engine { std::random_device {}() };
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string part = "%%%%-%%%%-%%%%-%%%%";
    for (char& c : part) {
        if (c == '%')
            c = kDigits[engine() & 0xF];
    }
    return part;
}

} // namespace

std::string ulvoFileCachingUtils::getTempFolder()
{
    try {
        return (perUserFolder() / kFolderName).string();
    } catch (const fs::filesystem_error& e) {
        qCCritical(log_ulvo_file_caching)
            << "Failed to get the tempFolder: " << QString::fromStdString(e.path1().string())
            << " because of: " << e.what();
    }
    return {};
}

std::string ulvoFileCachingUtils::getTempPathAndCreateIfNotExists()
{
    const std::string folder = getTempFolder();
    if (folder.empty())
        throw fs::filesystem_error("no temporary folder", std::make_error_code(std::errc::no_such_file_or_directory));
    struct stat status {
    };
    if (::lstat(folder.c_str(), &status) != 0) {
        qCInfo(log_ulvo_file_caching) << "Creating temp folder for temp files:" << QString::fromStdString(folder);
        if (!makePrivateFolder(folder))
            qCCritical(log_ulvo_file_caching)
                << "Failed to create temp files folder:" << QString::fromStdString(folder);
    }
    requirePrivateFolder(folder);
    return folder;
}

std::string ulvoFileCachingUtils::getTempFilename(const std::string& sourcePath)
{
    const fs::path folder = getTempPathAndCreateIfNotExists();
    const std::string name = lastPathElement(sourcePath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = folder / (uniquePart() + "_" + name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path.string();
        }
        if (errno != EEXIST)
            throw fs::filesystem_error("cannot create temporary file", path, lastError());
    }
    throw fs::filesystem_error("no unique temporary name", folder, std::make_error_code(std::errc::file_exists));
}

void ulvoFileCachingUtils::deleteTempFolder()
{
    try {
        const std::string folder = getTempFolder();
        if (folder.empty()) {
            qCCritical(log_ulvo_file_caching) << "Failed to delete tempFolder because it could not be found.";
            return;
        }
        std::error_code error;
        fs::remove_all(folder, error);
        if (error)
            qCCritical(log_ulvo_file_caching) << "Failed to delete tempFolder:" << QString::fromStdString(folder)
                                              << " because of: " << QString::fromStdString(error.message());
    } catch (const std::exception& e) {
        qCWarning(log_ulvo_file_caching) << e.what();
    }
}
