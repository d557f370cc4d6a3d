#include "folderlibrary.h"

#include "engine/deck/autoplaysearch.h"
#include "engine/deck/padsetfiletypes.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"
#include "ulvo/filelisting.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cstddef>
#include <vector>

namespace enginetool
{

namespace
{

// More files than any test folder holds: a folder beyond it is refused.
constexpr std::size_t kMaxFolderFiles = 10000;

// The library's track type of the file; 0 when the library leaves it out.
int trackTypeOf(const QString& path, const ulvoFileFormats* formats)
{
    // As the decks tell sets by name.
    if (PadSetFileTypes::isDrumSet(path))
        return autoplay::kDrumSetTrackType;
    if (PadSetFileTypes::isClipSet(path))
        return autoplay::kClipSetTrackType;
    const std::unique_ptr<ulvoAudioFormatReader> reader(formats ? formats->createAudioReaderFor(path) : nullptr);
    return reader ? autoplay::kAudioTrackType : 0;
}

} // namespace

FolderLibrary::FolderLibrary(
    const QString& trackFolder, const QString& databaseFolder, const ulvoFileFormats* formats, Contents contents)
{
    if (!QDir().mkpath(databaseFolder)) {
        m_error = QStringLiteral("cannot make %1").arg(databaseFolder);
        return;
    }
    m_librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    if (!m_librarian->addDefaultDevice(QDir(databaseFolder).absolutePath().toStdString())) {
        m_error = QStringLiteral("cannot open a library in %1").arg(databaseFolder);
        return;
    }
    std::vector<long long> ids;
    // The folder's own files, its names read as the bytes they are, one
    // more than allowed at most.
    ulvoUtils::file::WalkLimits limits;
    limits.maxFiles = kMaxFolderFiles + 1;
    const ulvoUtils::file::CollectedFiles listed = ulvoUtils::file::collectFiles({ QDir(trackFolder).absolutePath() },
        ulvoUtils::file::regularExpressionFromFileExtensions({}), false, {}, limits);
    if (listed.files.size() > kMaxFolderFiles) {
        m_error = QStringLiteral("%1 holds more than %2 files").arg(trackFolder).arg(kMaxFolderFiles);
        return;
    }
    for (const ulvoUtils::file::SkippedEntry& skipped : listed.skipped)
        qWarning().noquote() << "Left out of the list:"
                             << QString::fromLatin1(QByteArray::fromStdString(skipped.path).toPercentEncoding("/"))
                             << "(" << ulvoUtils::file::describe(skipped.reason) << ")";
    for (const ulvoUtils::file::CollectedFile& file : listed.files) {
        const int type = trackTypeOf(file.path, formats);
        if (type == 0 || (contents == Contents::AudioOnly && type != autoplay::kAudioTrackType))
            continue;
        librarian::Track track;
        // The walk's names are UTF-8: these are the bytes on disk.
        track._path.setValue(file.path.toUtf8().toStdString());
        track._filename.setValue(QFileInfo(file.path).fileName().toUtf8().toStdString());
        track._trackType.setValue(type);
        if (m_librarian->addTrack(track) == librarian::Ok)
            ids.push_back(track.getUniversalId());
    }
    m_tracks = static_cast<int>(ids.size());
    if (ids.empty()) {
        m_error = contents == Contents::AudioOnly
            ? QStringLiteral("no audio file in %1").arg(trackFolder)
            : QStringLiteral("no audio file, drum set or clip set in %1").arg(trackFolder);
        return;
    }
    auto collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *m_librarian, librarian::TrackCollectionCrate, false);
    if (collection->setData(std::move(ids), librarian::DatabaseInterruptor()) != librarian::Ok) {
        m_error = QStringLiteral("the list of %1 was not made").arg(trackFolder);
        return;
    }
    collection->setDevice(m_librarian->getDefaultDevice());
    m_collection = std::move(collection);
}

} // namespace enginetool
