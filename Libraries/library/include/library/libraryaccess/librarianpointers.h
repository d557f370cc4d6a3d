#pragma once
// The names under which shared library records appear in the signatures of
// slots that receive library results.

#include <QMetaType>

#include <memory>

namespace librarian
{
class DatabaseConnectionInterface;
class Device;
class List;
class PerformanceData;
class Track;
class TrackCollection;
} // namespace librarian

using LibrarianTrackPointer = std::shared_ptr<librarian::Track>;
using LibrarianPerformanceDataPointer = std::shared_ptr<librarian::PerformanceData>;
using LibrarianTrackCollectionPointer = std::shared_ptr<librarian::TrackCollection>;
using LibrarianDatabaseConnectionInterfacePointer = std::shared_ptr<librarian::DatabaseConnectionInterface>;
using LibrarianListPointer = std::shared_ptr<librarian::List>;
using LibrarianDevicePointer = std::shared_ptr<librarian::Device>;

Q_DECLARE_METATYPE(LibrarianTrackPointer)
Q_DECLARE_METATYPE(LibrarianPerformanceDataPointer)
Q_DECLARE_METATYPE(LibrarianTrackCollectionPointer)
Q_DECLARE_METATYPE(LibrarianDatabaseConnectionInterfacePointer)
Q_DECLARE_METATYPE(LibrarianListPointer)
Q_DECLARE_METATYPE(LibrarianDevicePointer)
