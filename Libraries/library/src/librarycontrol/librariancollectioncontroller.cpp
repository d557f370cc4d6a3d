#include "library/librarycontrol/librariancollectioncontroller.h"

#include "library/analysis/analysiscontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"

#include "state/files/configuration.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/urltranslator.h"

#include "ulvo/timeservice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QQmlEngine>
#include <QThread>

#include <algorithm>

namespace
{

std::string deckPath(unsigned deck, const char* rest)
{
    return "/Engine/Deck" + std::to_string(deck) + rest;
}

std::string padPath(unsigned deck, const char* area, unsigned pad)
{
    return "/Engine/Deck" + std::to_string(deck) + "/" + area + "/Pad" + std::to_string(pad) + "/SamplePath";
}

bool isOn(Property* property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    return twoState && twoState->state();
}

void setOff(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()); twoState && twoState->state())
        twoState->toggle(false);
}

State actionState()
{
    return ActionTriggerTranslator::createInitialState(false, false, "Off", "On");
}

bool isMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

} // namespace

LibrarianCollectionController::LibrarianCollectionController(QObject* parent)
    : AbstractCollectionController(nullptr, "Collection", nullptr)
    , m_cache(TrackCollectionCache::kDesktopMaximumCost)
{
    setParent(parent);
}

LibrarianCollectionController::LibrarianCollectionController(StateNode* parentNode, const std::string& nodeName,
    StateMap* map, const std::string& viewVisibilityPath, ulvo::TimeService* timer,
    AnalysisController* analysisController, std::shared_ptr<librarian::Librarian> librarian,
    LibrarianController* librarianController, const ulvo::weakptr<JobController>& jobController)
    : AbstractCollectionController(parentNode, nodeName, map)
    , m_librarianController(librarianController)
    , m_librarian(librarian)
    , m_timer(timer)
    , m_analysisController(analysisController)
    , m_jobController(jobController)
    , m_numberOfDecks(map ? Configuration::numberOfDecks(map) : 0)
    , m_cache(map && Configuration::isEmbedded(map) ? TrackCollectionCache::kEmbeddedMaximumCost
                                                    : TrackCollectionCache::kDesktopMaximumCost)
{
    m_model = std::make_shared<LibrarianCollectionModel>(m_librarianController);
    QQmlEngine::setObjectOwnership(m_model.get(), QQmlEngine::CppOwnership);
    m_model->setAppStartTime(QDateTime::currentSecsSinceEpoch());
    m_model->setLibrarian(librarian);
    collectionSelectionModelPtr()->setModel(m_model.get());

    m_isReordering
        = registerProperty("IsReordering", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), 0);
    if (map) {
        const bool deckSets = Configuration::isULVODJ(map);
        for (unsigned deck = 1; deck <= m_numberOfDecks; ++deck) {
            const ulvo::refptr<Property> addAndLoad
                = map->getProperty("/Client/Librarian/AddToDatabaseAndLoadToDeck" + std::to_string(deck));
            addAndLoad->addObserver(this);
            m_addAndLoad.push_back(addAndLoad);
            m_loadToDeck.push_back(map->getProperty(deckPath(deck, "/LoadToDeck")));
            m_deckContent.push_back(map->getProperty(deckPath(deck, "/Track/TrackName")));
            if (!deckSets)
                continue;
            m_patternFiles.push_back(map->getProperty(deckPath(deck, "/ZIR/ZIRFilename")));
            m_samplerFiles.push_back(map->getProperty(deckPath(deck, "/Sampler/SamplerFilename")));
            for (unsigned pad = 1; pad <= 8; ++pad)
                m_deckContent.push_back(map->getProperty(padPath(deck, "ZIR", pad)));
            for (unsigned pad = 1; pad <= 16; ++pad)
                m_deckContent.push_back(map->getProperty(padPath(deck, "Sampler", pad)));
        }
    }
    m_analyzeSelectedTracks = registerProperty("AnalyzeSelectedTracks", actionState(), Observe | AssignableInput);
    m_reAnalyzeSelectedTracks = registerProperty("ReAnalyzeSelectedTracks", actionState(), Observe | AssignableInput);
    m_reReadMetadata = registerProperty("ReReadMetadataOfSelectedTracks", actionState(), Observe | AssignableInput);
    if (map)
        m_analysisQueue = map->getProperty("/Client/Librarian/Analyzer/AddTrackToAnalysisQueue");
    if (librarian) {
        const QPointer<LibrarianCollectionController> self(this);
        m_databaseChangeToken = librarian->setFuctionToCallWhenDatabaseChanges([self] {
            if (self)
                self->onDatabaseChange();
        });
    }
    if (map) {
        m_collections = map->getProperty("/Client/Librarian/Collections");
        m_keyDisplayMode = map->getProperty("/Client/Preferences/Profile/Application/KeyDisplayMode");
        m_keyDisplayMode->addObserver(this);
        if (!viewVisibilityPath.empty()) {
            m_viewVisibility = map->getProperty(viewVisibilityPath);
            m_viewVisibility->addObserver(this);
        }
    }
}

LibrarianCollectionController::~LibrarianCollectionController()
{
    if (const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock(); librarian && m_databaseChangeToken)
        librarian->resetFuctionToCallWhenDatabaseChanges(m_databaseChangeToken);
    for (const ulvo::refptr<Property>& property : m_addAndLoad)
        property->removeObserver(this);
    if (m_keyDisplayMode)
        m_keyDisplayMode->removeObserver(this);
    if (m_viewVisibility)
        m_viewVisibility->removeObserver(this);
    if (m_model)
        storeColumnSorting();
}

void LibrarianCollectionController::setEmptyCollection(int collectionType)
{
    if (QThread::currentThread() != thread()) {
        const QPointer<LibrarianCollectionController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, collectionType] {
                if (self)
                    self->setEmptyCollection(collectionType);
            },
            Qt::QueuedConnection);
        return;
    }
    m_collectionType.store(collectionType);
    m_empty.store(true);
    emit currentCollectionTypeChanged();
}

void LibrarianCollectionController::stateChanged(Property* property)
{
    if (!property)
        return;
    {
        const ulvo::refptr<Translator> translator = property->translator();
        const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
        if (controller && controller->lastChangeType() > kHighestHandledChangeType)
            return;
    }
    if (!isMainThread()) {
        const QPointer<LibrarianCollectionController> self(this);
        const ulvo::refptr<Property> held(property);
        auto call = [self, held] {
            if (self)
                self->stateChanged(held.get());
        };
        if (m_timer)
            m_timer->scheduleCallForIdleThread(std::move(call));
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
        return;
    }
    // The track actions are carried out by the table's action handling; the
    // node resets each one it received.
    if (property == m_analyzeSelectedTracks.get() || property == m_reAnalyzeSelectedTracks.get()
        || property == m_reReadMetadata.get()) {
        if (isOn(property))
            setOff(ulvo::refptr<Property>(property));
        return;
    }
    if (property == m_keyDisplayMode.get()) {
        notifyModelAboutChangedKeyDisplayMode();
        return;
    }
    if (property == m_viewVisibility.get()) {
        onViewVisibilityChanged(property);
        return;
    }
    for (const ulvo::refptr<Property>& addAndLoad : m_addAndLoad) {
        if (addAndLoad.get() != property)
            continue;
        if (!UrlTranslator::urlFromState(property->state()).isEmpty())
            stateMap()->sendStateReplace(property, UrlTranslator::createInitialState(QUrl(), false));
        return;
    }
}

void LibrarianCollectionController::onViewVisibilityChanged(Property* property)
{
    if (!TwoStateTranslator::isTwoStateType(property->stateType()) || !isOn(property))
        return;
    if (m_deferredInvalidations.load() > 0 || m_invalidatedWhileHidden.load())
        clearTrackCollectionCache();
    m_invalidatedWhileHidden.store(false);
    m_deferredInvalidations.store(0);
}

void LibrarianCollectionController::deferInvalidation()
{
    ++m_deferredInvalidations;
    m_invalidatedWhileHidden.store(true);
}

void LibrarianCollectionController::onDatabaseChange()
{
    clearTrackCollectionCache();
}

void LibrarianCollectionController::clearTrackCollectionCache()
{
    m_cache.clear();
}

int LibrarianCollectionController::keyDisplayMode() const
{
    if (!m_keyDisplayMode)
        return 0;
    const ulvo::refptr<Translator> translator = m_keyDisplayMode->translator();
    if (qobject_cast<StringListTranslator*>(translator.get()))
        return std::max(StringListTranslatorUtils::currentIndexFromState(m_keyDisplayMode->state()), 0);
    if (const auto* integer = qobject_cast<IntegerTranslator*>(translator.get()))
        return integer->getUnnormalized();
    return 0;
}

void LibrarianCollectionController::notifyModelAboutChangedKeyDisplayMode()
{
    if (m_model)
        m_model->dataChangedForRole(kKeyRole);
}

void LibrarianCollectionController::sortColumn(QString role, Qt::SortOrder sortOrder, bool append)
{
    const int key = AbstractCollectionModel::keyForRole(role);
    if (!m_model || key == 0)
        return;
    ColumnSorting sorting = append ? m_model->sorting() : ColumnSorting();
    sorting.append({ static_cast<AbstractCollectionModel::Roles>(key), sortOrder });
    m_model->setSorting(sorting);
}

bool LibrarianCollectionController::isCurrentCollectionReorderable() const
{
    return hasType(16) && !hasType(64);
}

bool LibrarianCollectionController::canCurrentCollectionAddTracks() const
{
    return hasType(16 | 4 | 1);
}

QString LibrarianCollectionController::getItemPath(int row)
{
    if (!m_model)
        return {};
    return m_model->data(m_model->index(row, 0), static_cast<int>(AbstractCollectionModel::Roles::AbsolutePath))
        .toString();
}

void LibrarianCollectionController::abortCollectionJob(QString jobName)
{
    Q_UNUSED(jobName)
}

void LibrarianCollectionController::setClearing(bool clearing)
{
    if (m_isClearing == clearing)
        return;
    m_isClearing = clearing;
    emit isClearingChanged(clearing);
}

void LibrarianCollectionController::storeColumnSorting()
{
    if (m_model)
        AbstractCollectionController::storeColumnSorting(m_model->sorting());
}
