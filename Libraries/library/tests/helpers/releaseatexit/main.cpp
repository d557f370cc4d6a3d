// Ends with a track data's last reference still on its way to the main
// thread: another thread let it go after the main loop had run for the last
// time, as an analysis that ends while the program quits does, and an event
// for the track data itself is still posted too. The program must still end.
#include "trackdata/readers/fileformats.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatasignalmapper.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ulvo::refptr<ITrackData> trackData(
        new FileTrackData(QStringLiteral("/music/a.wav"), std::make_shared<ulvoFileFormats>()));
    ITrackData* const posted = trackData.get();
    std::thread other([held = std::move(trackData)]() mutable { ITrackDataSignalMapper::releaseOnMainThread(held); });
    other.join();
    // Still alive: the release posted above holds it.
    QCoreApplication::postEvent(posted, new QEvent(QEvent::User));
    return 0;
}
