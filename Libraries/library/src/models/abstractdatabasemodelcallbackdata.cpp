#include "library/models/abstractdatabasemodelcallbackdata.h"

AbstractDatabaseModelCallbackData::AbstractDatabaseModelCallbackData(std::unique_ptr<ModelItem> structure)
    : m_structure(std::move(structure))
{
}

AbstractDatabaseModelCallbackData::AbstractDatabaseModelCallbackData(const QStringList& select)
    : m_select(select)
{
}

AbstractDatabaseModelCallbackData::AbstractDatabaseModelCallbackData(
    const QStringList& select, const QStringList& rename)
    : m_select(select)
    , m_rename(rename)
{
}

void AbstractDatabaseModelCallbackData::setId(int id)
{
    m_id = id;
    m_idValid = true;
}
