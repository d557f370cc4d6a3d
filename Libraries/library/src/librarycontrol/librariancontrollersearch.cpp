// The search columns of the library browser: the track roles the user
// chose (or all of them), given to the librarian as its search columns and
// kept in the settings store between runs.

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/librarian.h"

#include "state/files/configuration.h"
#include "state/translator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/storedsetting.h"

#include <QDataStream>
#include <QSettings>

namespace
{

QList<int> allRoles()
{
    QList<int> roles;
    for (int role = int(AbstractCollectionModel::Roles::Song); role <= int(AbstractCollectionModel::Roles::FileBytes);
         ++role)
        roles.append(role);
    return roles;
}

bool searchAllIsOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    return twoState && twoState->state();
}

} // namespace

const QList<int> LibrarianController::kDefaultSearchConstraintRoles { 257, 258, 259, 264, 268 };
const QList<int> LibrarianController::kSearchAllConstraintRoles = allRoles();
const QString LibrarianController::kSearchConstraintRoleSettingsKey = QStringLiteral("SearchRestraintRoles");

std::vector<librarian::ETrackColumn> LibrarianController::createLibrarianSearchRoles() const
{
    const QList<int>& roles = searchAllIsOn(m_searchAll) ? kSearchAllConstraintRoles : m_searchConstraintRoles;
    std::vector<librarian::ETrackColumn> columns;
    columns.reserve(static_cast<std::size_t>(roles.size()));
    for (const int role : roles)
        columns.push_back(LibrarianCollectionModel::convertToLibrarianColumn(AbstractCollectionModel::Roles(role)));
    return columns;
}

void LibrarianController::updateLibrarianSearchRoles()
{
    if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock())
        librarian->setColumnsOfTrackToIncludeInSearch(createLibrarianSearchRoles());
}

void LibrarianController::onSearchAllChanged()
{
    const bool on = searchAllIsOn(m_searchAll);
    if (on == m_lastSearchAll)
        return;
    m_lastSearchAll = on;
    updateLibrarianSearchRoles();
    if (LibrarianCollectionController* collection = collectionController())
        collection->search();
}

void LibrarianController::setSearchConstraint(const QStringList& roles)
{
    m_searchConstraintRoles.clear();
    m_searchConstraintRoles.reserve(roles.size());
    for (const QString& name : roles)
        m_searchConstraintRoles.append(AbstractCollectionModel::keyForRole(name));
    updateLibrarianSearchRoles();
    const ulvo::refptr<StateMap> map = stateMap();
    if (map && Configuration::isEmbedded(map.get())) {
        const DevicesController* devices = devicesControllerPtr();
        if (!devices || devices->getCurrentDevicePath().isEmpty())
            return;
    }
    if (LibrarianCollectionController* collection = collectionController())
        collection->search();
}

void LibrarianController::changeSearchConstraint(const QString& role, bool search)
{
    const int key = AbstractCollectionModel::keyForRole(role);
    if (search)
        m_searchConstraintRoles.append(key);
    else
        m_searchConstraintRoles.removeAll(key);
    updateLibrarianSearchRoles();
    if (LibrarianCollectionController* collection = collectionController())
        collection->search();
}

QStringList LibrarianController::searchConstraintRolesList() const
{
    const LibrarianCollectionController* collection = collectionController();
    const QHash<int, QByteArray> names = collection && collection->collectionModel()
        ? collection->collectionModel()->roleNames()
        : QHash<int, QByteArray>();
    QStringList list;
    list.reserve(m_searchConstraintRoles.size());
    for (const int role : m_searchConstraintRoles) {
        const auto name = names.constFind(role);
        list.append(name == names.constEnd() ? QString() : QString::fromUtf8(*name));
    }
    return list;
}

void LibrarianController::restoreSearchConstraintRoles()
{
    const QVariant value = QSettings().value(kSearchConstraintRoleSettingsKey);
    if (value.userType() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        QDataStream stream(bytes);
        QList<int> roles;
        // A trailing part of a number reads as one more role 0. The list is
        // the settings file's: no more roles are taken than a search has
        // columns (a role may be listed more than once), however long it is.
        constexpr int kMostStoredRoles = 256;
        while (!stream.atEnd() && roles.size() < kMostStoredRoles) {
            qint32 role = 0;
            stream >> role;
            roles.append(stream.status() == QDataStream::Ok ? role : 0);
            if (stream.status() != QDataStream::Ok)
                break;
        }
        if (!roles.isEmpty())
            m_searchConstraintRoles = roles;
    }
    updateLibrarianSearchRoles();
}

void LibrarianController::storeSearchConstraintRoles() const
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        for (const int role : m_searchConstraintRoles)
            stream << qint32(role);
    }
    (void)ulvoUtils::storeSettingIfChanged(kSearchConstraintRoleSettingsKey, bytes);
}
