#pragma once
// The names under which shared library records appear in the signatures of
// slots that receive library results.

#include <QMetaType>

#include <memory>

namespace librarian
{
class PerformanceData;
class Track;
} // namespace librarian

using LibrarianTrackPointer = std::shared_ptr<librarian::Track>;
using LibrarianPerformanceDataPointer = std::shared_ptr<librarian::PerformanceData>;

Q_DECLARE_METATYPE(LibrarianTrackPointer)
Q_DECLARE_METATYPE(LibrarianPerformanceDataPointer)
