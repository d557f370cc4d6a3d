#pragma once
// The copy of one audio file onto a drive that never leaves a partial file
// under a real name: the bytes go to a temporary file beside the target (a
// hidden name with a fixed prefix), in chunks of at most 1 MiB with the abort
// flag tested before each one; the temporary file is checked for size,
// written out to the drive (fdatasync) and then renamed onto the target. An
// older file at the target is replaced only by that rename, so it stays whole
// until its replacement exists. Any failure removes the temporary file and
// names the system's reason.
//
// A process killed during a copy leaves at most a temporary file; packing
// removes those (removeLeftovers) before it lists the music folder.
//
// Many copies go in three steps with one wait for the drive: each is
// written (write: checked for size, its writing out started, not waited
// for), then all are waited for (sync: the file system written out once,
// each copy's own writing checked for an error, the drive's cache flushed
// once; copy by copy when the file system reports an error), then each is renamed
// onto its target (name). Until its rename a copy is only a temporary file,
// so a kill or a power loss at any step leaves no partial file under a real
// name.

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class SafeFileCopy
{
public:
    enum class Status {
        Copied,
        SourceMissing,
        // The target name was taken meanwhile (only when it was to be new).
        TargetTaken,
        Failed,
        Aborted,
    };

    struct Result {
        Status status = Status::Failed;
        // The system's reason ("No space left on device", ...), empty on success.
        QString error;
        std::int64_t bytes = 0;
    };

    static constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
    // The start of every temporary name.
    static const char* const kTemporaryPrefix;

    // Copies `source` to `destination`, whose folder must exist. With
    // `replace` an existing file at `destination` is replaced; without it the
    // name must stay free until the rename.
    static Result copy(const QString& source, const QString& destination, bool replace, const std::atomic<bool>& abort);

    // A copy written whole under its temporary name beside its target; its
    // temporary file goes with it unless it was named.
    class Pending
    {
    public:
        Pending() = default;
        ~Pending();
        Pending(Pending&& other) noexcept;
        Pending& operator=(Pending&& other) noexcept;
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;

        bool isEmpty() const { return m_temporary.isEmpty(); }
        const QString& destination() const { return m_destination; }
        std::int64_t bytes() const { return m_bytes; }

    private:
        friend class SafeFileCopy;
        void discard();

        QByteArray m_temporary;
        QString m_destination;
        bool m_replace = false;
        bool m_synced = false;
        std::int64_t m_bytes = 0;
        // The file system it was written on.
        std::uint64_t m_device = 0;
    };

    // The first step of copy: `source` written under a temporary name beside
    // `destination` and checked for size, not yet synced.
    static Result write(const QString& source, const QString& destination, bool replace, const std::atomic<bool>& abort,
        Pending& pending);
    // Writes the copies out to their drives at once; Failed with the
    // system's reason when one could not be (none of them is then named).
    static Result sync(std::vector<Pending*>& pending);
    // Renames a synced copy onto its target; on failure its temporary file goes.
    static Result name(Pending& pending);

    // Whether a file name is one of the temporary names.
    static bool isTemporaryName(const QString& fileName);
    // Removes the temporary files below `folder` (never following links);
    // how many were removed.
    static int removeLeftovers(const QString& folder);
};
