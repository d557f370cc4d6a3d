// trackdata: a developer tool for the library track data.
//   trackdata --library DIR --device-roots DIR COMMAND
//     add FILE...                  adds the files to the libraries of their drives with the
//                                  title, artist, genre, key and tempo of their tags; prints
//                                  "<universal id> <path>" per file ("exists" when known)
//     show [--json] FILE           what the library holds for the file: track information,
//                                  analysis state, tempo, quick cues and loops
//     cue FILE --set INDEX POSITION
//                                  sets quick cue INDEX (0..7) to POSITION (sample frames)
//     play FILE                    records a play of the file now, in this run's history list
//     analyze FILE...              analyses the files of a library with two analyser
//                                  processes and stores the results; prints
//                                  "<tempo> <path>" per file ("not analysed" when it failed)
// At start the computer's library in DIR is opened and the drives below the
// device roots are added, as tools/librarian does. Edits are saved as in the
// program (shortly after, through "Saving track data" jobs); before it exits
// the tool stores every track data it loaded and waits for those saves, the
// history entries and every job they started (tools/common/pendingwork.h).
// Log lines go to the standard error stream. Exit status 0 on success, 1 on
// a failure (also of a save), 2 on wrong usage.
#include "trackdata/analysis/analysispreferences.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "trackdata/metadata/metadatareader.h"
#include "trackdata/readers/fileformats.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/file.h"
#include "librarianoptions.h"
#include "ulvo/filefactory.h"
#include "ulvo/key.h"
#include "ulvo/pathutils.h"

#include "intargument.h"
#include "pendingwork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{

using librarian::Librarian;

int usage()
{
    std::cerr << "usage: trackdata --library DIR --device-roots DIR "
                 "add FILE... | show [--json] FILE | cue FILE --set INDEX POSITION | play FILE | analyze FILE...\n";
    return 2;
}

QString absolute(const QString& file)
{
    return QDir::cleanPath(QDir(file).absolutePath());
}

// A new track record of the file with what its tags say.
librarian::Track trackFromTags(Librarian& librarian, const QString& path)
{
    librarian::Track track;
    track._path.setValue(path.toStdString());
    track._filename.setValue(QFileInfo(path).fileName().toStdString());
    MetaData tags;
    const ulvo::refptr<ulvoFile> file = librarian.getFileFactory()->createFile(path.toStdString(), false);
    if (!file->open(ulvoFile::binary | ulvoFile::in) || !MetaDataReader::loadMetadata(file, tags, 0)) {
        std::cerr << "warning: no tags read from " << path.toStdString() << '\n';
        return track;
    }
    track._title.setValue(tags.text(MetaData::Title).toStdString());
    track._artist.setValue(tags.text(MetaData::Artist).toStdString());
    track._genre.setValue(tags.text(MetaData::Genre).toStdString());
    if (!tags.text(MetaData::Key).isEmpty()) {
        const int key = Key::getIndex(tags.text(MetaData::Key), Key::Alphabetical);
        if (key >= 0)
            track._key.setValue(key);
    }
    bool ok = false;
    const double bpm = tags.text(MetaData::Bpm).toDouble(&ok);
    if (ok && std::isfinite(bpm) && bpm > 0.0 && bpm < 1000.0)
        track._bpm.setValue(static_cast<int>(std::lround(bpm)));
    const int seconds = tags.text(MetaData::Length).toInt(&ok);
    if (ok && seconds > 0)
        track._length.setValue(seconds);
    const qlonglong bytes = tags.text(MetaData::FileBytes).toLongLong(&ok);
    if (ok && bytes > 0)
        track._fileBytes.setValue(bytes);
    return track;
}

int add(Librarian& librarian, const QStringList& files)
{
    int status = 0;
    for (const QString& file : files) {
        const QString path = absolute(file);
        if (const auto known = librarian.findTrackByPath(path.toStdString())) {
            std::cout << known->getUniversalId() << ' ' << path.toStdString() << " exists\n";
            continue;
        }
        librarian::Track track = trackFromTags(librarian, path);
        const librarian::EErrorCode code = librarian.addTrack(track);
        if (code != librarian::Ok) {
            std::cout << "add refused: " << code << ' ' << path.toStdString() << '\n';
            status = 1;
            continue;
        }
        std::cout << track.getUniversalId() << ' ' << path.toStdString() << '\n';
    }
    return status;
}

QJsonObject describe(LibrarianTrackData& trackData)
{
    QJsonObject object;
    object["path"] = trackData.path();
    object["trackId"] = trackData.trackID();
    object["title"] = trackData.song();
    object["artist"] = trackData.artist();
    object["genre"] = trackData.genre();
    object["key"] = trackData.key();
    object["keyText"] = trackData.keyFormatted();
    object["rating"] = trackData.rating();
    object["tagBpm"] = trackData.metaDataBpm();
    object["lengthSeconds"] = trackData.lengthInSeconds();
    object["lastPlayed"] = static_cast<qint64>(trackData.lastPlayed());
    object["brightwhirlGuid"] = trackData.brightwhirlGuid();
    object["analyzed"] = trackData.isAnalyzed();
    object["rendered"] = trackData.isRendered();
    object["detectedKey"] = trackData.detectedKey();
    object["beatGridValid"] = trackData.beatGrid()->isValid();
    object["bpm"] = trackData.beatGrid()->isValid() ? trackData.beatGrid()->getMeanTempoInBpm() : 0.0;
    QJsonArray cues;
    const auto cueData = trackData.cueData();
    for (unsigned int i = 0; i < cueData->count(); ++i) {
        if (cueData->exists(i))
            cues.append(QJsonObject { { "index", int(i) }, { "position", cueData->quickCuePosition(i) } });
    }
    object["quickCues"] = cues;
    QJsonArray loops;
    const auto loopData = trackData.loopData();
    for (std::uint32_t i = 0; i < loopData->count(); ++i) {
        if (loopData->isFilled(i)) {
            loops.append(
                QJsonObject { { "index", int(i) }, { "in", loopData->loopIn(i) }, { "out", loopData->loopOut(i) } });
        }
    }
    object["loops"] = loops;
    return object;
}

void printText(const QJsonObject& object)
{
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (entry.value().isArray()) {
            for (const QJsonValue& item : entry.value().toArray()) {
                const QJsonObject fields = item.toObject();
                std::cout << entry.key().toStdString() << ' ' << fields["index"].toInt();
                for (const char* name : { "position", "in", "out" })
                    if (fields.contains(name))
                        std::cout << ' ' << fields[name].toDouble();
                std::cout << '\n';
            }
            continue;
        }
        std::cout << entry.key().toStdString() << ' ' << entry.value().toVariant().toString().toStdString() << '\n';
    }
}

// Analyses the files through their track data, all queued at once on the
// factory's analysers, and waits for every one to end.
int analyze(LibrarianTrackDataFactory& factory, const QStringList& files)
{
    int status = 0;
    std::vector<ulvo::refptr<LibrarianTrackData>> started;
    int ended = 0;
    QObject context;
    for (const QString& file : files) {
        const auto trackData = ulvo::dynamic_refptr_cast<LibrarianTrackData>(factory.getTrackData(absolute(file)));
        if (!trackData || trackData->trackID() < 0) {
            std::cerr << "not in a library: " << file.toStdString() << '\n';
            status = 1;
            continue;
        }
        QObject::connect(trackData.get(), &ITrackData::detectionFinished, &context, [&ended](double) { ++ended; });
        for (auto signal : { &ITrackData::detectionStopped, &ITrackData::detectionError })
            QObject::connect(trackData.get(), signal, &context, [&ended] { ++ended; });
        if (trackData->isAnalyzed()) {
            std::cout << trackData->beatGrid()->getMeanTempoInBpm() << ' ' << trackData->path().toStdString()
                      << " analysed already\n";
            continue;
        }
        if (!trackData->runBeatDetection(AnalysisPreferences())) {
            std::cout << "not analysed " << trackData->path().toStdString() << '\n';
            status = 1;
            continue;
        }
        started.push_back(trackData);
    }
    // Every analysis ends: an analyser that fails ends its job with an error.
    while (ended < static_cast<int>(started.size()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (const auto& trackData : started) {
        // Stored now: the track data goes with this function.
        if (trackData->isAnalyzed() && !trackData->updatePerformanceData())
            status = 1;
        if (trackData->isAnalyzed()) {
            std::cout << trackData->beatGrid()->getMeanTempoInBpm() << ' ' << trackData->path().toStdString() << '\n';
        } else {
            std::cout << "not analysed " << trackData->path().toStdString() << '\n';
            status = 1;
        }
    }
    return status;
}

// Lets background reads finish and their answers arrive.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const auto options = tools::parseLibrarianOptions(args);
    if (!options)
        return usage();
    const QString& command = options->command;
    QStringList rest = options->rest;

    const auto librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;

    // Saves go through a job queue as in the program.
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<JobController> jobs(new JobController(nullptr, map.get()));
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(librarian));
    controller->setJobController(jobs);
    // Analysers run only for "analyze".
    const int analyzers = command == "analyze" ? 2 : 0;
    const ulvo::refptr<LibrarianTrackDataFactory> factory(
        new LibrarianTrackDataFactory(librarian, std::make_shared<ulvoFileFormats>(), analyzers, { 78.0, 155.0 },
            LibrarianTrackDataEnums::AddToCurrentHistorylist));
    factory->setLibrarianController(controller);
    controller->setTrackDataFactory(factory);
    tools::PendingWork pending;
    pending.watch(jobs);
    pending.watch(controller);

    // The track data edited, held until it is stored at the end.
    ulvo::refptr<ITrackData> edited;
    int status = 0;
    if (command == "add") {
        if (rest.isEmpty())
            return usage();
        status = add(*librarian, rest);
    } else if (command == "show") {
        const bool json = rest.removeAll("--json") > 0;
        if (rest.size() != 1)
            return usage();
        const auto trackData
            = ulvo::dynamic_refptr_cast<LibrarianTrackData>(factory->getTrackData(absolute(rest.front())));
        if (!trackData)
            return 1;
        settle();
        const QJsonObject object = describe(*trackData);
        if (json)
            std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << '\n';
        else
            printText(object);
    } else if (command == "cue") {
        int index = -1;
        int at = 1;
        if (rest.size() != 4 || rest[1] != "--set" || !tools::intArgument(rest, at, index) || index < 0 || index > 7)
            return usage();
        bool ok = false;
        const double position = rest[3].toDouble(&ok);
        if (!ok || !std::isfinite(position) || position < 0.0)
            return usage();
        edited = factory->getTrackData(absolute(rest.front()));
        if (!edited || edited->trackID() < 0) {
            std::cerr << "not in a library: " << rest.front().toStdString() << '\n';
            return 1;
        }
        edited->cueData()->setQuickCuePosition(static_cast<unsigned int>(index), position);
        std::cout << "cue " << index << ' ' << position << '\n';
    } else if (command == "play") {
        if (rest.size() != 1)
            return usage();
        edited = factory->getTrackData(absolute(rest.front()));
        if (!edited || edited->trackID() < 0) {
            std::cerr << "not in a library: " << rest.front().toStdString() << '\n';
            return 1;
        }
        const long now = static_cast<long>(QDateTime::currentSecsSinceEpoch());
        edited->setLastPlayed(now);
        std::cout << "played " << now << '\n';
    } else if (command == "analyze") {
        if (rest.isEmpty())
            return usage();
        status = analyze(*factory, rest);
    } else {
        return usage();
    }

    // Whatever was edited is stored before the tool ends: the saves already
    // started (a save timer that fired queued a job), then every track data
    // still loaded, on this thread, then what that save started.
    bool saved = pending.finish();
    if (!factory->saveCacheEntries() && (command == "cue" || command == "analyze"))
        saved = false;
    saved = pending.finish() && saved;
    return saved ? status : 1;
}
