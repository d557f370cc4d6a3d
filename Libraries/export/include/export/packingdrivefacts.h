#pragma once
// What packing asks of the drive it packs onto: its free space and block
// size, whether it is mounted read-only, the largest file it takes, its
// file-system type (which decides whether names need the private-use
// mapping) and whether the hot plugger lists it (a drive it no longer lists
// was pulled out). SystemDriveFacts asks the system and the hot plugger; a
// caller may hand in its own facts (a tool that stands a folder in for a
// drive of another size or type).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class ulvoDeviceHotPlugger;

struct DriveSpace {
    // False when the drive is gone.
    bool available = false;
    std::int64_t bytesFree = 0;
    // The unit the drive allocates files in.
    std::int64_t blockSize = 4096;
    // Mounted read-only: nothing can be written to it.
    bool readOnly = false;
};

class PackingDriveFacts
{
public:
    virtual ~PackingDriveFacts() = default;
    virtual DriveSpace space(const QString& mountPoint) const = 0;
    virtual std::int64_t fileSizeLimit(const QString& mountPoint) const = 0;
    // As the system names it ("vfat", "exfat", "ext4", ...); empty when unknown.
    virtual QByteArray fileSystemType(const QString& mountPoint) const = 0;
    // Whether the hot plugger lists a drive at the mount point; empty where
    // none tells (no hot plugger: a tool, or the computer's own disks).
    virtual std::optional<bool> isListed(const QString& /*mountPoint*/) const { return std::nullopt; }
};

class SystemDriveFacts : public PackingDriveFacts
{
public:
    // The largest file of a FAT32 drive, and of any other.
    static constexpr std::int64_t kFat32FileSizeLimit = 0xFFFFFFFFLL;
    static constexpr std::int64_t kFileSizeLimit = 0x7FFFFFFFFFFFFFFFLL;

    // `hotPlugger` may be empty: the mount table alone then tells the type.
    explicit SystemDriveFacts(std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = {});
    ~SystemDriveFacts() override;

    DriveSpace space(const QString& mountPoint) const override;
    // The smaller of the hot plugger's limit and that of the file-system type.
    std::int64_t fileSizeLimit(const QString& mountPoint) const override;
    QByteArray fileSystemType(const QString& mountPoint) const override;
    std::optional<bool> isListed(const QString& mountPoint) const override;

    // The limit a file-system type puts on one file.
    static std::int64_t fileSizeLimitOfType(const QByteArray& type);

private:
    std::shared_ptr<ulvoDeviceHotPlugger> m_hotPlugger;
};

// Another drive's facts with some of them replaced.
class OverriddenDriveFacts : public PackingDriveFacts
{
public:
    OverriddenDriveFacts(std::shared_ptr<const PackingDriveFacts> base, std::optional<std::int64_t> bytesFree,
        std::optional<QByteArray> fileSystemType);

    DriveSpace space(const QString& mountPoint) const override;
    std::int64_t fileSizeLimit(const QString& mountPoint) const override;
    QByteArray fileSystemType(const QString& mountPoint) const override;
    std::optional<bool> isListed(const QString& mountPoint) const override;

private:
    std::shared_ptr<const PackingDriveFacts> m_base;
    std::optional<std::int64_t> m_bytesFree;
    std::optional<QByteArray> m_fileSystemType;
};
