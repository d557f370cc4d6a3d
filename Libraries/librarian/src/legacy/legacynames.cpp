#include "librarian/legacy/records_1_8_1.h"

namespace librarian
{

const std::string Crate_1_8_1::kTableName = "Crate";
const std::string Crate_1_8_1::kColumnNameId = "id";
const std::string Crate_1_8_1::kColumnNameTitle = "title";
const std::string Crate_1_8_1::kColumnNamePath = "path";
const std::string CrateHierarchy_1_8_1::kTableName = "CrateHierarchy";
const std::string CrateHierarchy_1_8_1::kColumnNameCrateId = "crateId";
const std::string CrateHierarchy_1_8_1::kColumnNameCrateIdChild = "crateIdChild";
const std::string CrateParentList_1_8_1::kTableName = "CrateParentList";
const std::string CrateParentList_1_8_1::kColumnNameCrateOriginId = "crateOriginId";
const std::string CrateParentList_1_8_1::kColumnNameCrateParentId = "crateParentId";
const std::string CrateTrackList_1_8_1::kTableName = "CrateTrackList";
const std::string CrateTrackList_1_8_1::kColumnNameCrateId = "crateId";
const std::string CrateTrackList_1_8_1::kColumnNameTrackId = "trackId";

} // namespace librarian
