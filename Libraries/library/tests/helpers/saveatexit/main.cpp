// Ends while saves of a track still wait on the library's save pool, as a
// program that quits right after a run of edits and never stops the pool
// itself: the track's tempo goes up to BPM in 20 saves.
//   saveatexit LIBRARY-FOLDER TRACK-PATH BPM
// The last save must still reach the library, and the program end cleanly.
#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <future>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: saveatexit LIBRARY-FOLDER TRACK-PATH BPM\n";
        return 2;
    }
    // Static, so that the library is still open after the application object.
    static const auto library = std::make_shared<librarian::Librarian>();
    const std::shared_ptr<librarian::Track> stored
        = library->addDefaultDevice(argv[1]) ? library->findTrackByPath(argv[2]) : nullptr;
    if (!stored) {
        std::cerr << "no such track in the library\n";
        return 1;
    }
    // The saves run only once main has returned.
    static std::promise<void> leaving;
    AsynchronousLibrarianRunner::getSavePool()->start([left = leaving.get_future().share()] { left.wait(); });
    constexpr int kSaves = 20;
    const int bpm = std::stoi(argv[3]);
    for (int save = kSaves - 1; save >= 0; --save) {
        auto edited = std::make_shared<librarian::Track>(*stored);
        edited->_bpm.setValue(bpm - save);
        AsynchronousLibrarianRunner::saveTrack(edited, true);
    }
    leaving.set_value();
    return 0;
}
