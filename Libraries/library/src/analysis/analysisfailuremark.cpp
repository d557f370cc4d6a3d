#include "library/analysis/analysisfailuremark.h"

#include "library/librarylogging.h"

#include "librarian/database.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include <QFile>

#include <filesystem>
#include <memory>
#include <system_error>

namespace analysisfailuremark
{

namespace
{

constexpr librarian::MetaDataIntegerType kCategory = librarian::MetaDataIntegerAnalysisFailedFile;

// A 64-bit mixing step (SplitMix64's finaliser): every input bit reaches
// every output bit.
std::uint64_t mix(std::uint64_t value)
{
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27U)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31U);
}

std::shared_ptr<librarian::DatabaseConnectionInterface> connectionOf(const librarian::Track& track)
{
    const std::shared_ptr<librarian::Database> database = track.getDatabase().lock();
    return database ? database->getDatabaseConnectionMetaData() : nullptr;
}

bool warnUnless(librarian::EErrorCode result, const char* what, const librarian::Track& track)
{
    if (result == librarian::Ok)
        return true;
    qCWarning(log_vantor_analysis).noquote()
        << what << QString::fromStdString(track.getAbsoluteFilePath()) << "error:" << static_cast<int>(result);
    return false;
}

} // namespace

std::optional<std::int64_t> fingerprintOf(const QString& path)
{
    // File names are bytes: the path as the file system spells it.
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    std::error_code error;
    if (path.isEmpty() || !std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    const auto ticks = static_cast<std::uint64_t>(modified.time_since_epoch().count());
    return static_cast<std::int64_t>(mix(mix(static_cast<std::uint64_t>(size)) ^ ticks));
}

std::optional<std::int64_t> read(const librarian::Track& track)
{
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection = connectionOf(track);
    if (!connection || track._id.isNull())
        return std::nullopt;
    std::optional<long long> value;
    if (!warnUnless(librarian::MetaDataInteger::findValue(*connection, track._id.getValue(), kCategory, value),
            "Failed to read the analysis failure mark of", track))
        return std::nullopt;
    return value;
}

bool write(const librarian::Track& track, std::int64_t fingerprint)
{
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection = connectionOf(track);
    if (!connection || track._id.isNull())
        return warnUnless(librarian::NoDatabase, "Failed to mark the failed analysis of", track);
    return warnUnless(librarian::MetaDataInteger::saveValue(*connection, track._id.getValue(), kCategory, fingerprint),
        "Failed to mark the failed analysis of", track);
}

bool remove(const librarian::Track& track)
{
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection = connectionOf(track);
    if (!connection || track._id.isNull())
        return warnUnless(librarian::NoDatabase, "Failed to remove the analysis failure mark of", track);
    return warnUnless(librarian::MetaDataInteger::removeValue(*connection, track._id.getValue(), kCategory),
        "Failed to remove the analysis failure mark of", track);
}

} // namespace analysisfailuremark
