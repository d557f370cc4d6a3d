#pragma once
// Migration steps for tests of the migration machinery: 1.13.0 -> 1.13.1 ->
// 1.13.2 -> 1.14.0, each rewriting every row of Track and MetaData (m.db)
// and of PerformanceData (p.db), so that every step touches both files; the
// second also adds a MetaDataInteger row of category 990 per track with the
// batch insert, the third a column migrationMark (default 1.5) to
// PerformanceData with the alteration helper.

#include "librarian/migration/databasemigration.h"

#include <memory>
#include <vector>

namespace migratetool
{

// A failing step (1-based; 0: none) makes its writes and then fails with
// StepFailed. Steps beyond `to` are left out.
std::vector<std::shared_ptr<librarian::DatabaseMigrationBase>> testChain(
    int failingStep = 0, const librarian::DatabaseVersion& to = librarian::DatabaseVersion(1, 14, 0));

} // namespace migratetool
