#include "library/librarytrack/librariantrackdataenums.h"

#include <QVector>

#include <cstdint>

void LibrarianTrackDataEnums::registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<LibrarianPerformanceDataPointer>("LibrarianPerformanceDataPointer");
        qRegisterMetaType<QVector<int64_t>>("QVector<int64_t>");
        qRegisterMetaType<int64_t>("int64_t");
        return true;
    }();
    (void)registered;
}
