#include "folderlibrary.h"

#include "engine/deck/autoplaysearch.h"
#include "engine/deck/padsetfiletypes.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace enginetool
{

namespace
{

// More files than any test folder holds: a folder beyond it is refused.
constexpr int kMaxFolderFiles = 10000;

// The library's track type of the file; 0 when the library leaves it out.
int trackTypeOf(const QFileInfo& file, const ulvoFileFormats* formats)
{
    // As the decks tell sets by name.
    if (PadSetFileTypes::isDrumSet(file.fileName()))
        return autoplay::kDrumSetTrackType;
    if (PadSetFileTypes::isClipSet(file.fileName()))
        return autoplay::kClipSetTrackType;
    const std::unique_ptr<ulvoAudioFormatReader> reader(
        formats ? formats->createAudioReaderFor(file.absoluteFilePath()) : nullptr);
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
    const QFileInfoList files = QDir(trackFolder).entryInfoList(QDir::Files, QDir::Name);
    if (files.size() > kMaxFolderFiles) {
        m_error = QStringLiteral("%1 holds more than %2 files").arg(trackFolder).arg(kMaxFolderFiles);
        return;
    }
    for (const QFileInfo& file : files) {
        const int type = trackTypeOf(file, formats);
        if (type == 0 || (contents == Contents::AudioOnly && type != autoplay::kAudioTrackType))
            continue;
        librarian::Track track;
        // The names' own bytes, also where they are not UTF-8.
        track._path.setValue(QFile::encodeName(file.absoluteFilePath()).toStdString());
        track._filename.setValue(QFile::encodeName(file.fileName()).toStdString());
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
