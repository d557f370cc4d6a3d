#pragma once
// Reading and saving the files a user may edit, copy or link by hand (state
// files, the configuration, debug switches, text dumps).
//
// Reading opens without blocking and reads only regular files: a FIFO, a
// device or a directory under the name costs one warning, never a hang.
// Saving writes a temporary file beside the target and renames it over the
// target only when the target is a regular file or absent; a symbolic link to
// a regular file is followed (the linked file is replaced), a link to anything
// else is refused. Messages name the file with the caller's noun ("State
// file") in the caller's category.

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

namespace RegularFile
{

// A logging category as Q_DECLARE_LOGGING_CATEGORY declares it (log_ulvo_statemap).
using Category = const QLoggingCategory& (*)();

enum class ReadResult {
    Read, // `out` holds the whole file
    Missing, // no such file (not logged)
    NotRegular, // a FIFO, device, directory or socket (logged)
    TooLarge, // more than the bound (logged)
    Failed, // any other error (logged)
};

// Reads the whole file into `out`, at most `maxBytes`. Qt resources (":/...")
// are part of the program and read through Qt, under the same bound.
ReadResult read(const QString& fileName, qint64 maxBytes, QByteArray& out, Category log, const char* noun);

// Replaces the file's contents with `bytes` as described above; false (logged,
// the old file untouched, no temporary left) when it refuses or fails.
bool save(const QString& fileName, const QByteArray& bytes, Category log, const char* noun);

} // namespace RegularFile
