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

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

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

    // Whether a file name is one of the temporary names.
    static bool isTemporaryName(const QString& fileName);
    // Removes the temporary files below `folder` (never following links);
    // how many were removed.
    static int removeLeftovers(const QString& folder);
};
