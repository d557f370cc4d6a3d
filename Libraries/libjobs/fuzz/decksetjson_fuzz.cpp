// libFuzzer target: a deck-set state file read into a track record. Whatever
// the bytes, the reader returns, and only a well-formed set gives a set type.
#include "libjobs/adding/addtracksjob.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    static const auto library = std::make_shared<librarian::Librarian>();
    const QString path = folder.filePath(QStringLiteral("input.jdrumset"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();

    librarian::Track track;
    const bool read = AddTracksJob::fillTrackFromDeckSetJson(*library, track, path.toStdString());
    if (read && track._trackType.getValue() != 2)
        std::abort();
    return 0;
}
