#pragma once
// The libjobs tool's commands that edit, re-read and check tracks:
//   edit [--file] FILE FIELD VALUE   sets a field of the file's track (FIELD a
//                                    column name such as "song", "rating" or
//                                    "key", or its role number); with --file
//                                    writes the tag into the file instead
//                                    (FIELD a tag name such as "Title" or its number)
//   reimport [--take-key] FILE...    reads the tracks' tags again, keeping rating,
//                                    analysed tempo and length and the key
//   art                              fills missing album art from the files
//   missing [DRIVE]                  marks the tracks whose files are missing (of
//                                    one drive, or of every library)
// A file not yet in the library first becomes a bare record.

#include <QString>
#include <QStringList>

#include <memory>

class Job;

namespace librarian
{
class Librarian;
} // namespace librarian

namespace tools
{

bool isTrackJobCommand(const QString& command);
// The job of the command with its title; null after printing why (wrong
// arguments, a file without a track).
Job* makeTrackJob(const QString& command, const QStringList& arguments,
    const std::shared_ptr<librarian::Librarian>& librarian, QString& title);

} // namespace tools
