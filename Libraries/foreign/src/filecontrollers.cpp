// The three file-based controllers: their traits and the iTunes import job.
#include "foreign/itunescontroller.h"
#include "foreign/itunesupdatejob.h"
#include "foreign/rekordboxcontroller.h"
#include "foreign/rekordboxupdatejob.h"
#include "foreign/traktorcontroller.h"
#include "foreign/traktorupdatejob.h"

#include "foreign/formats/ituneslibraryfiles.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"

#include "foreign/foreignlogging.h"

#include <QPointer>
#include <QSettings>

namespace
{

const ForeignFileController::Traits kITunes { "iTunes", ForeignPreference::ITunesLibraryXmlPath, "iTunes",
    "ColumnSortingITunesController", foreign::itunes::kITunesDatabaseAltFileName, true, &log_vantor_controller_itunes,
    "fileChanged notification received while iTunesDatabasePath is not constructed", "Import iTunes Library",
    JobController::kIconUpdateITunes };

const ForeignFileController::Traits kRekordBox { "rekordbox", ForeignPreference::RekordBoxXmlPath, "RekordBox",
    "ColumnSortingRekordBoxController", nullptr, false, &log_vantor_rekordbox,
    "fileChanged notification received while rekordBoxDatabasePath is not constructed", "Import Rekordbox Library",
    JobController::kIconUpdateRekordBox };

const ForeignFileController::Traits kTraktor { "traktor", ForeignPreference::TraktorNmlPath, "Traktor",
    "ColumnSortingTraktorController", nullptr, false, &log_vantor_traktor,
    "fileChanged notification received while traktorDatabasePath is not constructed", "Import Traktor Library",
    JobController::kIconUpdateTraktor };

// The Traktor import's settings: "TraktorVolumes" (volume name to folder)
// and "TraktorCompany" (the HEAD COMPANY a collection must name).
TraktorUpdateJob::Settings traktorSettings()
{
    TraktorUpdateJob::Settings settings;
    QSettings stored;
    settings.company = stored.value(QStringLiteral("TraktorCompany"), settings.company).toString();
    stored.beginGroup(QStringLiteral("TraktorVolumes"));
    for (const QString& volume : stored.childKeys())
        settings.volumes[volume] = stored.value(volume).toString();
    return settings;
}

} // namespace

const QString ITunesController::kColumnSortingSettingsKey = QStringLiteral("ColumnSortingITunesController");
const QString RekordBoxController::kColumnSortingSettingsKey = QStringLiteral("ColumnSortingRekordBoxController");
const QString TraktorController::kColumnSortingSettingsKey = QStringLiteral("ColumnSortingTraktorController");

ITunesController::ITunesController(StateNode* parentNode, StateMap* map, const ForeignPreferences& preferences,
    const QStringList& supportedFileTypes, std::shared_ptr<librarian::Librarian> librarian,
    const ulvo::refptr<LibrarianCollectionController>& collection, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : ForeignFileController(kITunes, parentNode, map, preferences, librarian, collection, jobController, parent)
{
    const std::weak_ptr<librarian::Librarian> weakLibrarian = librarian;
    const ulvo::refptr<StateMap> ownMap(map);
    setJobMaker([weakLibrarian, ownMap, supportedFileTypes](const QString& path) -> std::unique_ptr<Job> {
        const std::shared_ptr<librarian::Librarian> locked = weakLibrarian.lock();
        if (!locked)
            return nullptr;
        return std::make_unique<ITunesUpdateJob>(locked, path, ownMap, supportedFileTypes);
    });
}

ITunesController::~ITunesController() = default;

RekordBoxController::RekordBoxController(StateNode* parentNode, StateMap* map, const ForeignPreferences& preferences,
    const QStringList& supportedFileTypes, std::shared_ptr<librarian::Librarian> librarian,
    const ulvo::refptr<LibrarianCollectionController>& collection, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : ForeignFileController(kRekordBox, parentNode, map, preferences, librarian, collection, jobController, parent)
{
    const std::weak_ptr<librarian::Librarian> weakLibrarian = librarian;
    const ulvo::refptr<StateMap> ownMap(map);
    setJobMaker([weakLibrarian, ownMap, supportedFileTypes](const QString& path) -> std::unique_ptr<Job> {
        const std::shared_ptr<librarian::Librarian> locked = weakLibrarian.lock();
        if (!locked)
            return nullptr;
        return std::make_unique<RekordBoxUpdateJob>(locked, path, ownMap, supportedFileTypes);
    });
}

RekordBoxController::~RekordBoxController()
{
    storeSorting();
}

TraktorController::TraktorController(StateNode* parentNode, StateMap* map, const ForeignPreferences& preferences,
    const QStringList& supportedFileTypes, std::shared_ptr<librarian::Librarian> librarian,
    const ulvo::refptr<LibrarianCollectionController>& collection, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : ForeignFileController(kTraktor, parentNode, map, preferences, librarian, collection, jobController, parent)
{
    const std::weak_ptr<librarian::Librarian> weakLibrarian = librarian;
    const ulvo::refptr<StateMap> ownMap(map);
    const QPointer<TraktorController> self(this);
    setJobMaker([weakLibrarian, ownMap, self, supportedFileTypes](const QString& path) -> std::unique_ptr<Job> {
        const std::shared_ptr<librarian::Librarian> locked = weakLibrarian.lock();
        if (!locked)
            return nullptr;
        TraktorUpdateJob::Settings settings = traktorSettings();
        // The job runs on a worker: the signal goes out on the controller's thread.
        settings.versionRefused = [self] {
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        emit self->versionError();
                },
                Qt::QueuedConnection);
        };
        return std::make_unique<TraktorUpdateJob>(locked, path, ownMap, supportedFileTypes, std::move(settings));
    });
}

TraktorController::~TraktorController() = default;
