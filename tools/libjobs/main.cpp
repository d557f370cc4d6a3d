// libjobs: a developer tool for the library jobs.
//   libjobs --library DIR --device-roots DIR COMMAND
//     edit [--file] FILE FIELD VALUE   sets a field of the file's track ("song",
//                                      "artist", "rating", "key", ... or the role
//                                      number); --file writes the tag ("Title",
//                                      ... or its number) into the file instead
//     reimport [--take-key] FILE...    reads the tracks' tags again, keeping rating,
//                                      analysed tempo and length and the key
//     art                              fills missing album art from the files
//     missing [DRIVE]                  marks the tracks whose files are missing
// The computer's library is opened in DIR and the drives below the device roots
// with theirs. Each command runs its job on a real job controller and prints
// the job's messages ("message: TEXT"), its error ("error: JSON") and its end
// ("status: Success|Failed|Aborted"). Exit status 0 only on Success, 1 when
// the job did not succeed, 2 on wrong usage.

#include "jobrunner.h"
#include "librarianoptions.h"
#include "trackjobcommands.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<tools::LibrarianOptions> options = tools::parseLibrarianOptions(app.arguments());
    if (!options || !tools::isTrackJobCommand(options->command)) {
        std::fprintf(stderr, "usage: libjobs --library DIR --device-roots DIR edit|reimport|art|missing ...\n");
        return 2;
    }
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;
    QString title;
    Job* job = tools::makeTrackJob(options->command, options->rest, librarian, title);
    if (!job)
        return 2;
    return tools::runJobOnController(job, title) ? 0 : 1;
}
