#include "export/packingdrivefacts.h"

#include "devices/ulvodevicehotplugger.h"

#include "ulvo/filelisting.h"

#include <QStorageInfo>

#include <algorithm>

#include <sys/statvfs.h>

SystemDriveFacts::SystemDriveFacts(std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger)
    : m_hotPlugger(std::move(hotPlugger))
{
}

SystemDriveFacts::~SystemDriveFacts() = default;

DriveSpace SystemDriveFacts::space(const QString& mountPoint) const
{
    DriveSpace space;
    const QStorageInfo storage(mountPoint);
    if (!storage.isValid() || !storage.isReady())
        return space;
    space.available = true;
    space.bytesFree = storage.bytesAvailable();
    struct statvfs facts {
    };
    const bool known = ::statvfs(mountPoint.toUtf8().constData(), &facts) == 0;
    if (known && facts.f_frsize > 0)
        space.blockSize = static_cast<std::int64_t>(facts.f_frsize);
    else if (storage.blockSize() > 0)
        space.blockSize = storage.blockSize();
    space.readOnly = known ? (facts.f_flag & ST_RDONLY) != 0 : storage.isReadOnly();
    return space;
}

std::int64_t SystemDriveFacts::fileSizeLimit(const QString& mountPoint) const
{
    const std::int64_t byType = fileSizeLimitOfType(fileSystemType(mountPoint));
    return m_hotPlugger ? std::min(byType, m_hotPlugger->fileSizeLimit(mountPoint)) : byType;
}

QByteArray SystemDriveFacts::fileSystemType(const QString& mountPoint) const
{
    return ulvoUtils::file::detail::fileSystemType(mountPoint);
}

std::optional<bool> SystemDriveFacts::isListed(const QString& mountPoint) const
{
    if (!m_hotPlugger)
        return std::nullopt;
    return m_hotPlugger->drivePaths().contains(mountPoint);
}

std::int64_t SystemDriveFacts::fileSizeLimitOfType(const QByteArray& type)
{
    return type == "vfat" || type == "msdos" || type == "fat" ? kFat32FileSizeLimit : kFileSizeLimit;
}

OverriddenDriveFacts::OverriddenDriveFacts(std::shared_ptr<const PackingDriveFacts> base,
    std::optional<std::int64_t> bytesFree, std::optional<QByteArray> fileSystemType)
    : m_base(std::move(base))
    , m_bytesFree(bytesFree)
    , m_fileSystemType(std::move(fileSystemType))
{
}

DriveSpace OverriddenDriveFacts::space(const QString& mountPoint) const
{
    DriveSpace space = m_base->space(mountPoint);
    if (space.available && m_bytesFree)
        space.bytesFree = *m_bytesFree;
    return space;
}

std::int64_t OverriddenDriveFacts::fileSizeLimit(const QString& mountPoint) const
{
    return m_fileSystemType ? SystemDriveFacts::fileSizeLimitOfType(*m_fileSystemType)
                            : m_base->fileSizeLimit(mountPoint);
}

QByteArray OverriddenDriveFacts::fileSystemType(const QString& mountPoint) const
{
    return m_fileSystemType ? *m_fileSystemType : m_base->fileSystemType(mountPoint);
}

std::optional<bool> OverriddenDriveFacts::isListed(const QString& mountPoint) const
{
    return m_base->isListed(mountPoint);
}
