#include "trackjobcommands.h"

#include "libjobs/fileexistsupdatejob.h"
#include "libjobs/metadataupdatejob.h"
#include "libjobs/populatemissingalbumartjob.h"
#include "libjobs/reimporttrackmetadatajob.h"

#include "jobs/libraryaccess/databaseutilities.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "trackdata/metadata/metadata.h"

#include <QFileInfo>
#include <QMetaEnum>

#include <cstdio>
#include <map>

namespace tools
{
namespace
{

const std::map<QString, int> kTrackFields {
    { "song", MetaDataUpdateJob::Song },
    { "artist", MetaDataUpdateJob::Artist },
    { "album", MetaDataUpdateJob::Album },
    { "key", MetaDataUpdateJob::Key },
    { "rating", MetaDataUpdateJob::Rating },
    { "comment", MetaDataUpdateJob::Comment },
    { "track", MetaDataUpdateJob::TrackNumber },
    { "genre", MetaDataUpdateJob::Genre },
    { "year", MetaDataUpdateJob::Year },
    { "label", MetaDataUpdateJob::Label },
    { "composer", MetaDataUpdateJob::Composer },
    { "remixer", MetaDataUpdateJob::Remixer },
    { "fileBytes", MetaDataUpdateJob::FileBytes },
};

Job* refuse(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    return nullptr;
}

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The file's track; a file not yet in the library first becomes a bare record.
std::shared_ptr<librarian::Track> trackOfFile(const QString& file, librarian::Librarian& librarian)
{
    const QString path = absolute(file);
    if (std::shared_ptr<librarian::Track> track = librarian.findTrackByPath(path.toStdString()))
        return track;
    std::vector<librarian::Database::TrackWithPerformanceData> added {
        DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(path)
    };
    if (librarian.addTracksWithPerformanceData(
            added, librarian::NormalDatabase, librarian::DatabaseInterruptor(), false)
        != librarian::Ok)
        return nullptr;
    return librarian.findTrackByPath(path.toStdString());
}

// A number, or a name of the table (or of the tag fields).
int fieldNumber(const QString& text, bool tagField)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number;
    if (tagField) {
        const int value = QMetaEnum::fromType<MetaData::MetaDataField>().keyToValue(text.toLatin1().constData(), &ok);
        return ok ? value : -1;
    }
    const auto found = kTrackFields.find(text);
    return found != kTrackFields.end() ? found->second : -1;
}

Job* makeEditJob(QStringList arguments, const std::shared_ptr<librarian::Librarian>& librarian)
{
    const bool fileTarget = !arguments.isEmpty() && arguments.first() == "--file";
    if (fileTarget)
        arguments.removeFirst();
    if (arguments.size() != 3)
        return refuse("usage: edit [--file] FILE FIELD VALUE");
    const QString path = absolute(arguments[0]);
    const int field = fieldNumber(arguments[1], fileTarget);
    if (field < 0)
        return refuse("unknown field");
    if (fileTarget)
        return new MetaDataUpdateJob(librarian->getFileFactory(), librarian, path, field, arguments[2]);
    const std::shared_ptr<librarian::Track> track = trackOfFile(path, *librarian);
    if (!track)
        return refuse("the file cannot be entered in a library");
    return new MetaDataUpdateJob(librarian->getFileFactory(), librarian, track->getUniversalId(), field, arguments[2]);
}

Job* makeReimportJob(QStringList arguments, const std::shared_ptr<librarian::Librarian>& librarian)
{
    const bool takeKey = !arguments.isEmpty() && arguments.first() == "--take-key";
    if (takeKey)
        arguments.removeFirst();
    if (arguments.isEmpty())
        return refuse("usage: reimport [--take-key] FILE...");
    std::vector<long long> ids;
    for (const QString& file : arguments) {
        const std::shared_ptr<librarian::Track> track = trackOfFile(file, *librarian);
        if (!track)
            return refuse("a file cannot be entered in a library");
        ids.push_back(track->getUniversalId());
    }
    return new ReimportTrackMetadataJob(std::move(ids), librarian, takeKey);
}

Job* makeMissingJob(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian)
{
    if (arguments.size() > 1)
        return refuse("usage: missing [DRIVE]");
    if (arguments.isEmpty())
        return new FileExistsUpdateJob(
            librarian, librarian->getAllTracks(librarian::NormalDatabase, librarian::TrackCollectionWholeDatabase));
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(absolute(arguments[0]).toStdString());
    if (!device)
        return refuse("no such drive");
    auto collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *librarian, librarian::TrackCollectionWholeDevice, false);
    collection->setDevice(device);
    librarian->getAllTracksOfDevice(
        device, librarian::TrackOrdering(), librarian::NormalDatabase, collection, librarian::DatabaseInterruptor());
    return new FileExistsUpdateJob(librarian, collection);
}

} // namespace

bool isTrackJobCommand(const QString& command)
{
    return command == "edit" || command == "reimport" || command == "art" || command == "missing";
}

Job* makeTrackJob(const QString& command, const QStringList& arguments,
    const std::shared_ptr<librarian::Librarian>& librarian, QString& title)
{
    if (command == "edit") {
        title = QStringLiteral("Metadata update");
        return makeEditJob(arguments, librarian);
    }
    if (command == "reimport") {
        title = QStringLiteral("Reimport metadata");
        return makeReimportJob(arguments, librarian);
    }
    if (command == "art") {
        title = QStringLiteral("Populate missing album art");
        return arguments.isEmpty() ? new PopulateMissingAlbumArtJob(librarian) : refuse("usage: art");
    }
    if (command == "missing") {
        title = QStringLiteral("Check for missing files");
        return makeMissingJob(arguments, librarian);
    }
    return refuse("unknown command");
}

} // namespace tools
