#include "library/models/databasecontrollerutils.h"

QVector<int64_t> DatabaseControllerUtils::universalIdsVectorFromMimeData(const QStringList& strings)
{
    QVector<int64_t> ids;
    ids.reserve(strings.size());
    for (const QString& text : strings) {
        bool converted = false;
        const qlonglong id = text.toLongLong(&converted, 10);
        if (converted)
            ids.append(id);
    }
    return ids;
}
