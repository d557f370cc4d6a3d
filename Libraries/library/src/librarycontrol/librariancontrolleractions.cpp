// The librarian controller's reactions to its properties: the library
// node's actions, the preferences it follows and the decks' track changes.
#include "library/librarycontrol/librariancontroller.h"

#include "library/analysis/analysiscontroller.h"
#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/driveejection.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarylogging.h"
#include "propertyswitch.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <filesystem>

namespace
{

using librarycontrol::isOn;

StringListTranslator* stringList(const ulvo::refptr<Translator>& translator)
{
    return qobject_cast<StringListTranslator*>(translator.get());
}

QString stringOf(const ulvo::refptr<Property>& property)
{
    return property && property->stateType() == StringTranslator::kStateType
        ? StringTranslator::stringFromState(property->state())
        : QString();
}

std::size_t indexOf(const std::vector<ulvo::refptr<Property>>& properties, const Property* property)
{
    for (std::size_t i = 0; i < properties.size(); ++i)
        if (properties[i].get() == property)
            return i;
    return properties.size();
}

bool invokeBool(QObject* object, const char* name, bool fallback)
{
    const QByteArray signature = QByteArray(name) + "()";
    if (!object || object->metaObject()->indexOfMethod(signature.constData()) < 0)
        return fallback;
    bool result = fallback;
    QMetaObject::invokeMethod(object, name, Qt::DirectConnection, Q_RETURN_ARG(bool, result));
    return result;
}

void invokePlain(QObject* object, const char* name)
{
    const QByteArray signature = QByteArray(name) + "()";
    if (object && object->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection);
}

// The three operations of a foreign library's controller.
struct ForeignUpdate {
    const char* isUpdating;
    const char* update;
    const char* interrupt;
};

const ForeignUpdate kForeignUpdates[] = {
    { "isWorkerUpdatingITunesDatabase", "updateITunesDatabase", "interruptITunesDatabaseUpdate" },
    { "isWorkerUpdatingSeratoDatabase", "updateSeratoDatabase", "interruptSeratoDatabaseUpdate" },
    { "isWorkerUpdatingTraktorDatabase", "updateTraktorDatabase", "interruptTraktorDatabaseUpdate" },
    { "isWorkerUpdatingRekordBoxDatabase", "updateRekordBoxDatabase", "interruptRekordBoxDatabaseUpdate" },
};

} // namespace

void LibrarianController::stateChanged(Property* property)
{
    if (!property)
        return;
    if (QThread::currentThread() != thread()) {
        // Handled on the controller's thread, in the order of arrival.
        const QPointer<LibrarianController> self(this);
        const ulvo::refptr<Property> held(property);
        QMetaObject::invokeMethod(
            this,
            [self, held] {
                if (self)
                    self->stateChanged(held.get());
            },
            Qt::QueuedConnection);
        return;
    }
    {
        const ulvo::refptr<Translator> translator = property->translator();
        const auto* external = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
        if (external && external->lastChangeType() > 4)
            return;
    }
    if (handleExclusiveProperty(property))
        return;
    handleDeckProperty(property);
}

bool LibrarianController::handleExclusiveProperty(Property* property)
{
    if (property == m_supportedFileTypes.get()) {
        onSupportedFileTypesChanged();
        return true;
    }
    if (property == m_searchAll.get()) {
        onSearchAllChanged();
        return true;
    }
    if (property == m_importSelectedTracks.get()) {
        if (isOn(property))
            onImportSelectedTracks();
        return true;
    }
    if (property == m_resetPlayedTracks.get()) {
        if (isOn(property))
            onResetPlayedTracks();
        return true;
    }
    if (property == m_addToPrepareArea.get()) {
        if (isOn(property))
            onAddToPrepareArea();
        return true;
    }
    if (indexOf(m_integrationPreferences, property) < m_integrationPreferences.size()) {
        onIntegrationPreferencesChanged(property);
        return true;
    }
    if (property == m_focusArea.get()) {
        emit abstractCollectionControllerChanged();
        return true;
    }
    if (property == m_importKeys.get()) {
        onImportKeysChanged();
        return true;
    }
    if (property == m_syncModifiedTracks.get()) {
        if (isOn(property))
            syncModifiedTracks();
        return true;
    }
    return false;
}

void LibrarianController::handleDeckProperty(Property* property)
{
    if (const std::size_t deck = indexOf(m_trackTempo, property); deck < m_trackTempo.size())
        handleTempoChangeToTrackOfDeck(deck);
    const ulvo::refptr<StateMap> map = stateMap();
    if (map && Configuration::isULVODJ(map.get())) {
        for (std::size_t deck = 0; deck < m_drumSave.size(); ++deck) {
            if (m_drumSave[deck].get() == property && isOn(property))
                saveDeckSet(static_cast<unsigned>(deck), true);
            if (deck < m_samplerSave.size() && m_samplerSave[deck].get() == property && isOn(property))
                saveDeckSet(static_cast<unsigned>(deck), false);
        }
    }
    if (const std::size_t deck = indexOf(m_trackName, property); deck < m_trackName.size())
        updateLoadedTrack(static_cast<unsigned>(deck));
    if (const std::size_t deck = indexOf(m_loadToDeck, property); deck < m_loadToDeck.size() && isOn(property))
        onLoadToDeck(static_cast<unsigned>(deck));
}

void LibrarianController::resetAction(const ulvo::refptr<Property>& property)
{
    if (!property)
        return;
    if (auto* action = qobject_cast<TwoStateTranslator*>(property->translator().get()))
        action->toggle(false);
}

void LibrarianController::onSupportedFileTypesChanged()
{
    const ulvo::refptr<StateMap> map = stateMap();
    QStringList types;
    if (StringListTranslator* list = stringList(m_supportedFileTypes->translator()))
        types = list->getQStringList();
    if (!map || !Configuration::isDeckTypeLocked(map.get()))
        types << QStringLiteral(".clipset") << QStringLiteral(".drumset");
    m_fileTypes = types;
    if (m_librarianFileTypes)
        if (StringListTranslator* list = stringList(m_librarianFileTypes->translator()))
            list->setQStringList(types);
}

void LibrarianController::onImportSelectedTracks()
{
    if (LibrarianCollectionController* collection = collectionController()) {
        const std::vector<long long> selection = collection->getUniversalIdsOfSelection();
        if (!selection.empty()) {
            QString devicePath;
            if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock())
                if (const std::shared_ptr<librarian::Device> device = librarian->getDefaultDevice())
                    devicePath = QString::fromStdString(device->getPath());
            importTracks(QVector<int64_t>(selection.begin(), selection.end()), {}, 0, devicePath);
        }
    }
    resetAction(m_importSelectedTracks);
}

void LibrarianController::onResetPlayedTracks()
{
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (m_browserJobs && librarian)
        (void)enqueue(m_browserJobs->makeResetPlayedTracksJob(librarian), QStringLiteral("Reset played state"),
            JobController::kIconDefault, true);
    resetAction(m_resetPlayedTracks);
}

bool LibrarianController::ejectDevice(const QString& path)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!m_browserJobs || !map || path.isEmpty())
        return false;
    std::unique_ptr<ThreadWeaver::JobInterface> job = m_browserJobs->makeEjectDriveJob(
        path, ulvo::refptr<LibrarianController>(this), map, currentDevicePath() == path);
    if (!job)
        return false;
    const QString name = deviceName(path);
    const QString title = QStringLiteral("Ejecting %1").arg(name);
    if (QThread::currentThread() != thread())
        return enqueue(std::move(job), title, JobController::kIconDefault, false);
    // Once it has gone (released and unmounted, not given back), the drives
    // view says the drive may be pulled out. The job is alive while its end
    // is told.
    ThreadWeaver::JobInterface* const inner = job.get();
    return enqueueWithEnd(std::move(job), title, JobController::kIconDefault, false, [this, inner, name] {
        const Job* done = JobController::getJobPtr(inner);
        const auto* ejection = dynamic_cast<const DriveEjection*>(done);
        DevicesController* devices = devicesControllerPtr();
        if (devices && ejection && done->status() == ThreadWeaver::JobInterface::Status_Success
            && !ejection->shouldReAttachAfterFailure())
            emit devices->deviceEjected(name);
    });
}

void LibrarianController::onAddToPrepareArea()
{
    LibrarianCollectionController* collection = collectionController();
    QObject* preparelist = preparelistControllerObject();
    if (collection && preparelist
        && preparelist->metaObject()->indexOfMethod("insertTracks(QVector<int64_t>,int)") >= 0) {
        const std::vector<long long> selection = collection->getUniversalIdsOfSelection();
        const QVector<int64_t> ids(selection.begin(), selection.end());
        QMetaObject::invokeMethod(
            preparelist, "insertTracks", Qt::DirectConnection, Q_ARG(QVector<int64_t>, ids), Q_ARG(int, -1));
    }
    resetAction(m_addToPrepareArea);
}

void LibrarianController::onIntegrationPreferencesChanged(Property* property)
{
    bool current[4] = { false, false, false, false };
    for (std::size_t i = 0; i < m_integrationPreferences.size() && i < 4; ++i)
        current[i] = isOn(m_integrationPreferences[i]);
    if (std::equal(std::begin(current), std::end(current), std::begin(m_integrate)))
        return;
    const QString shown = currentCollectionText();
    const QStringList list = assembleCollectionList(current[0], current[1], current[2], current[3]);
    if (StringListTranslator* collections = m_collections ? stringList(m_collections->translator()) : nullptr) {
        if (shown == kCollectionNameITunes || shown == kCollectionNameSerato || shown == kCollectionNameTraktor
            || shown == kCollectionNameRekordBox) {
            collections->setQStringListWithIndex(list, 0, 0);
            invokePlain(cratesControllerPtr(), "selectRoot");
        } else {
            collections->setQStringListWithIndex(list, static_cast<int>(list.indexOf(shown)), 0);
        }
    }
    std::copy(std::begin(current), std::end(current), std::begin(m_integrate));
    const ulvo::refptr<StateMap> map = stateMap();
    if (map && map->isUpdatingObservers())
        return;
    // The Traktor switch only shows and hides its collection.
    QObject* const foreign[] = { m_iTunes.object(), m_serato.object(), nullptr, m_rekordBox.object() };
    const std::size_t changed = indexOf(m_integrationPreferences, property);
    if (changed >= 4 || !foreign[changed])
        return;
    const ForeignUpdate& operations = kForeignUpdates[changed];
    if (current[changed] && !invokeBool(foreign[changed], operations.isUpdating, false))
        invokePlain(foreign[changed], operations.update);
    else
        invokePlain(foreign[changed], operations.interrupt);
}

void LibrarianController::onImportKeysChanged()
{
    const StringListTranslator* list = m_importKeys ? stringList(m_importKeys->translator()) : nullptr;
    m_importKeysOn = list && list->currentIdx() != 0;
}

void LibrarianController::saveDeckSet(unsigned deck, bool drumDeck)
{
    const ulvo::refptr<Property> save = drumDeck ? m_drumSave[deck] : m_samplerSave[deck];
    const std::vector<ulvo::refptr<Property>>& names = drumDeck ? m_drumFileName : m_samplerFileName;
    const QString fileName = deck < names.size() ? stringOf(names[deck]) : QString();
    if (fileName.isEmpty()) {
        qCWarning(log_library) << "A deck set without a file name is not saved; deck" << deck + 1;
        return;
    }
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!m_browserJobs || !librarian)
        return;
    AddTracksRequest request = makeAddRequest({ QUrl::fromLocalFile(fileName) });
    std::unique_ptr<ThreadWeaver::JobInterface> job = m_browserJobs->makeAddTracksJob(librarian, request);
    if (!job)
        return;
    const ulvo::refptr<Translator> translator = save->translator();
    auto* const control = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    if (control)
        control->setEditable(false);
    const auto again = [translator, control] {
        if (control)
            control->setEditable(true);
    };
    // Usable again when the job has left the queue, run or not.
    if (!enqueueWithEnd(std::move(job),
            drumDeck ? QStringLiteral("Saving drum deck") : QStringLiteral("Saving clip deck"),
            JobController::kIconAddTracks, false, again))
        again(); // nothing will save it: the control stays usable
}

void LibrarianController::updateLoadedTrack(unsigned deck)
{
    // File names are bytes: the track of exactly the deck's path (another
    // spelling of the name may be another file).
    const QString path = stringOf(m_trackName[deck]);
    qint64 id = kInvalidTrackId;
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (librarian && !path.isEmpty()) {
        const QByteArray bytes = path.toUtf8();
        if (const std::shared_ptr<librarian::Track> track
            = librarian->findTrackByPath(std::filesystem::path(std::string(bytes.constData(), bytes.size())))) {
            AsynchronousLibrarianRunner::checkTrackIsAvailable(track);
            id = track->getUniversalId();
        }
    }
    if (deck < m_loadedTracks.size())
        m_loadedTracks[deck].exchange(id, std::memory_order_acq_rel);
    // A deck that loads or unloads lets go of a file it played.
    writeDeferredTags();
}

void LibrarianController::onLoadToDeck(unsigned deck)
{
    if (AbstractCollectionController* current = currentCollectionController()) {
        const QString path = current->getCurrentItemPath();
        std::vector<int> rows = current->getSelectedRowIndexes();
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (rows.size() == 1)
            loadToDeck(static_cast<int>(deck + 1), path,
                current == static_cast<AbstractCollectionController*>(preparelistController()));
    }
    resetAction(m_loadToDeck[deck]);
}
