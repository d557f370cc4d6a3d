#pragma once
// Names of the crate tables of schema 1.8.1. The compatibility views of the
// list tables still carry them; the records of that schema belong to the
// schema migrations.

#include <string>

namespace librarian
{

class Crate_1_8_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNameTitle;
    static const std::string kColumnNamePath;
};

class CrateHierarchy_1_8_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameCrateId;
    static const std::string kColumnNameCrateIdChild;
};

class CrateParentList_1_8_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameCrateOriginId;
    static const std::string kColumnNameCrateParentId;
};

class CrateTrackList_1_8_1
{
public:
    static const std::string kTableName;
    static const std::string kColumnNameCrateId;
    static const std::string kColumnNameTrackId;
};

} // namespace librarian
