#pragma once
// Helpers shared by the collection and list controllers.

#include <QStringList>
#include <QVector>

#include <cstdint>

class DatabaseControllerUtils
{
public:
    // The universal ids of dragged tracks, one decimal id per string; strings
    // that are no base-10 signed 64-bit number are skipped, duplicates kept.
    static QVector<int64_t> universalIdsVectorFromMimeData(const QStringList& strings);
};
