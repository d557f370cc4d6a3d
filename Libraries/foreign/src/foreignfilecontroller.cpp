#include "foreign/foreignfilecontroller.h"

#include "library/clientpaths.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/models/abstractcollectioncontroller.h"

#include "state/files/configuration.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

ForeignFileController::ForeignFileController(const Traits& traits, StateNode* parentNode, StateMap* map,
    const ForeignPreferences& preferences, std::shared_ptr<librarian::Librarian> librarian,
    const ulvo::refptr<LibrarianCollectionController>& collection, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : ForeignLibraryController(
        parentNode, traits.nodeName, map, std::move(librarian), collection, jobController, parent)
    , m_traits(traits)
{
    if (map)
        m_collections = map->getProperty(LibraryClientPaths::kCollections);
    m_pathProperty = preferences.property(traits.pathPreference);
    if (m_pathProperty)
        m_pathProperty->addObserver(this);
    restoreSorting();
}

ForeignFileController::~ForeignFileController()
{
    if (m_pathProperty)
        m_pathProperty->removeObserver(this);
}

void ForeignFileController::stateChanged(Property* property)
{
    if (!property || property != m_pathProperty.get())
        return;
    const bool hadPath = !m_databasePath.isEmpty();
    auto* text = qobject_cast<StringTranslator*>(property->translator().get());
    const QString cleaned
        = QDir::cleanPath(text ? text->string() : StringTranslator::stringFromState(property->state()));
    if (cleaned == m_databasePath)
        return;
    m_databasePath = cleaned;
    if (hadPath && m_traits.updateOnPathChange)
        requestUpdate();
}

void ForeignFileController::requestUpdate()
{
    QString candidate = m_databasePath;
    if (!candidate.isEmpty() && !QFile::exists(candidate)) {
        candidate.clear();
        if (m_traits.alternativeFileName) {
            const QString alternative = QDir::cleanPath(
                QFileInfo(m_databasePath).absoluteDir().absoluteFilePath(QLatin1String(m_traits.alternativeFileName)));
            if (QFile::exists(alternative))
                candidate = alternative;
        }
    }
    if (!candidate.isEmpty())
        QMetaObject::invokeMethod(this, "fileChanged", Qt::QueuedConnection, Q_ARG(QString, candidate));
    else if (!m_databasePath.isEmpty())
        emit databaseFileNotFound(QDir::toNativeSeparators(m_databasePath));
}

void ForeignFileController::fileChanged(const QString& filePath)
{
    if (m_databasePath.isEmpty()) {
        qCWarning(m_traits.logCategory) << m_traits.unsetPathWarning;
        return;
    }
    // Kept once and asked for again when workers are allowed.
    if (!isWorkerAllowed()) {
        m_heldBack = true;
        return;
    }
    if (!QFile::exists(filePath)) {
        emit databaseFileNotFound(QDir::toNativeSeparators(m_databasePath));
        return;
    }
    if (!librarian())
        return;
    startJob(filePath, QString::fromLatin1(m_traits.title), m_traits.icon, startedSlot(), finishedSlot());
}

void ForeignFileController::workersAllowed()
{
    if (!m_heldBack)
        return;
    m_heldBack = false;
    requestUpdate();
}

bool ForeignFileController::isBrowserVisible() const
{
    auto* list = m_collections ? qobject_cast<StringListTranslator*>(m_collections->translator().get()) : nullptr;
    return list && list->string() == QLatin1String(m_traits.collectionName);
}

void ForeignFileController::setColumnSorting(const ColumnSorting& sorting)
{
    m_sorting = LibrarianCollectionModel::convertToLibrarianSorting(sorting);
}

void ForeignFileController::restoreSorting()
{
    const ulvo::refptr<StateMap> map = stateMap();
    m_sorting = LibrarianCollectionModel::convertToLibrarianSorting(AbstractCollectionController::columnSorting(
        map && Configuration::isEmbedded(map.get()), QString::fromLatin1(m_traits.sortingKey)));
}

void ForeignFileController::storeSorting() const
{
    AbstractCollectionController::storeColumnSorting(
        LibrarianCollectionModel::convertFromLibrarianSorting(m_sorting, false),
        QString::fromLatin1(m_traits.sortingKey));
}
