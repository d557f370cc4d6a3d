// A drive's database as it may come, damaged in any way: its workspace files
// opened through the facade (made anew when they do not open), every track
// and information row read back, one track registered and removed again.
// Only results may come of it.
#include "packedfileset.h"

#include "legacy/database.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QbeDriver driver;
    static QTemporaryDir folder;
    if (!folder.isValid())
        return 0;
    const std::string root = folder.path().toStdString() + "/KESTROMDJ2/";
    static_cast<void>(Util::deleteDirectoryBytes(root));
    Util::createFoldersAlong(root + "qbeWork/");
    if (!fuzzing::unpackFileSet(data, size, root + "qbeWork"))
        return 0;
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    static_cast<void>(quiet);
    Legacy::Database db(Util::StringToWString(root), &driver, Util::StringToWString(folder.path().toStdString()), "3");
    if (!db.isDatabaseOpen())
        return 0;
    static_cast<void>(db.getSourceIdentifier());
    std::size_t read = 0;
    for (const unsigned id : db.getMasterKeys()) {
        if (++read > 64)
            break;
        if (const auto track = db.getTrack(id))
            static_cast<void>(db.getTrackID(track->getStringMetadataValue(Legacy::Track::Path) + track->fileName()));
    }
    Legacy::Track track;
    static_cast<void>(track.setStringMetadataValue(Legacy::Track::Path, L"KESTROMDJ2/ZDJ_MUSIC/"));
    track.setFileName(L"fuzz.mp3");
    const std::int64_t id = db.AddTrack(&track);
    if (id > 0)
        static_cast<void>(db.DeleteTrack(static_cast<unsigned>(id)));
    db.closeDatabase();
    return 0;
}
