#pragma once
// Recreates a list and the lists below it in another library and fills each
// copy with the tracks that stand for the source list's tracks there, in the
// source order. It copies no tracks: its user brings them over first and hands
// it the map from each source universal id to the track that now stands for it.
//
// Where the copy goes is relative to a reference list of the destination:
// before or after it (under its parent), or into it. Only the copied list's
// own name is used; its ancestors in the source are not recreated.

#include "library/models/insertlistoptions.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/listtype.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Database;
class DatabaseConnectionInterface;
class Librarian;
class List;
class Track;
enum EDatabaseType : int;
} // namespace librarian

class ListCopier
{
public:
    using Connections = std::vector<std::shared_ptr<librarian::DatabaseConnectionInterface>>;
    using DestinationTracks = std::map<long long, std::shared_ptr<librarian::Track>>;

    // `destinationRootPath`: a path of the destination library's drive.
    // `connections`: what the source lists and their tracks are read through.
    ListCopier(std::shared_ptr<librarian::Librarian> librarian, std::vector<std::string> sourceListPath,
        librarian::EListType sourceListType, librarian::EDatabaseType sourceDatabaseType,
        std::vector<std::string> destinationListPath, librarian::EListType destinationListType,
        librarian::EDatabaseType destinationDatabaseType, std::string destinationRootPath, Connections connections,
        InsertListOptions::Option option, librarian::DatabaseInterruptor interruptor);
    virtual ~ListCopier();
    ListCopier(const ListCopier&) = delete;
    ListCopier& operator=(const ListCopier&) = delete;

    void setUniversalIdToDestinationMapping(const DestinationTracks& mapping);
    // Called once the whole copy exists, with the copied list's name; and
    // when the copy failed. An unset callback is not called.
    void setFunctionToCallOnListCreated(std::function<void(const std::string&)> function);
    void setFunctionToCallOnListCreationFailed(std::function<void()> function);

    // Creates the copy once; 0 or the first error (the lists made before it
    // stay, the warning names the list that failed). Without a librarian or
    // destination library nothing is made, no callback runs and 0 is returned.
    librarian::EErrorCode createDestinationList();
    // The same in one transaction of the destination library (joined when
    // the caller holds one there): a copy cut short, by a failure or a
    // killed run, leaves none of its lists, reference rows or entries in
    // it; committed before this returns.
    librarian::EErrorCode createDestinationListInOneWrite();

    // The last name of a path of two or more names; shorter paths unchanged.
    static std::vector<std::string> truncate(const std::vector<std::string>& path);

private:
    librarian::EErrorCode createListStructure(const std::shared_ptr<librarian::Database>& database,
        librarian::List& sourceList, const std::vector<std::string>& parentPath);
    librarian::EErrorCode addTracks(librarian::List& sourceList, librarian::List& destinationList, bool flatten);
    librarian::EErrorCode findSourceList(librarian::List& out) const;

    const std::shared_ptr<librarian::Librarian> m_librarian;
    const std::vector<std::string> m_sourceListPath;
    const librarian::EListType m_sourceListType;
    const librarian::EDatabaseType m_sourceDatabaseType;
    std::vector<std::string> m_destinationListPath;
    const librarian::EListType m_destinationListType;
    const librarian::EDatabaseType m_destinationDatabaseType;
    const std::string m_destinationRootPath;
    DestinationTracks m_universalIdToDestinationTrack;
    const Connections m_sourceConnections;
    librarian::DatabaseInterruptor m_interruptor;
    int m_insertPosition = -1;
    std::function<void(const std::string&)> m_onListCreated;
    std::function<void()> m_onListCreationFailed;
    // The title of the list whose copy failed, for the warning.
    std::string m_failedList;
};
