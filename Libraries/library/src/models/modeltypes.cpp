#include "library/models/modeltypes.h"

#include "library/models/abstractcollectionmodel.h"
#include "library/models/abstractdatabasemodelcallbackdata.h"
#include "library/models/hierarchyfiltermodel.h"
#include "library/models/humanizedsortmodel.h"

#include <QDataStream>
#include <QMetaType>
#include <QtQml>

#include <mutex>

namespace
{

template <typename Enum> void saveAsInt32(QDataStream& stream, const void* value)
{
    stream << static_cast<qint32>(*static_cast<const Enum*>(value));
}

template <typename Enum> void loadFromInt32(QDataStream& stream, void* value)
{
    qint32 number = 0;
    stream >> number;
    *static_cast<Enum*>(value) = static_cast<Enum>(number);
}

template <typename Enum> void registerInt32Streaming(const char* name)
{
    const int type = qRegisterMetaType<Enum>(name);
    QMetaType::registerStreamOperators(type, &saveAsInt32<Enum>, &loadFromInt32<Enum>);
}

} // namespace

void registerModelMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerInt32Streaming<AbstractCollectionModel::Roles>("AbstractCollectionModel::Roles");
        registerInt32Streaming<Qt::SortOrder>("Qt::SortOrder");
        qRegisterMetaType<AbstractCollectionModel::ColumnSorting>("AbstractCollectionModel::ColumnSorting");
        qRegisterMetaType<AbstractDatabaseModelCallbackData>("AbstractDatabaseModelCallbackData");
    });
}

void registerModelQmlTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<HierarchyFilterModel>("Vantor", 1, 0, "HierarchyFilterModel");
        qmlRegisterType<HumanizedSortModel>("Vantor", 1, 0, "HumanizedSortModel");
    });
}
