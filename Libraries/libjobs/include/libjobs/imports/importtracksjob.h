#pragma once
// Imports tracks of any database (mirrors, other drives' libraries, other DJ
// programs) by universal id into the library of each file's drive, and puts
// them into a playlist of a device or a crate path. A file the library holds
// already is not moved again: its library track is used. The tracks are moved
// and placed into a crate in batches, each batch in one transaction per
// library; a playlist takes its entries in one write once every track was
// moved (an aborted or killed run leaves it as it was). A move or a placing
// the library refuses is skipped and makes the job end Failed.

#include "jobs/framework/job.h"

#include <QStringList>
#include <QVector>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace librarian
{
class Librarian;
class Track;
} // namespace librarian

class ImportTracksJob : public Job
{
public:
    // The tracks are moved (and go into a crate) in batches of this many, at most this long apart.
    static constexpr std::size_t kNumberOfTracksToAddAtOnceToDatabase = 50;
    static constexpr int kMaximumNumberOfMillisecondsWithoutDatabaseUpdate = 1000;

    // Serialises the look-up and move of one track of every running import,
    // so that no two imports move the same file at once.
    static std::mutex importTracksMutex;

    ImportTracksJob(QVector<qint64> universalIds, std::shared_ptr<librarian::Librarian> librarian);

    void setListPathToAppendTracksTo(std::vector<std::string> listPath);
    // 0 no list, 1 a playlist (3 a prepare list) on the device of
    // setDevicePathOfList, any
    // other a crate of the list path (in that device's library when one is
    // set, else in each track's own library).
    void setListType(int type);
    void setDevicePathOfList(const QString& path);
    // Where a playlist takes the tracks, in their order (-1: at its end).
    void setListPosition(int position);
    // The longest time the imported tracks wait for their move (and a crate write).
    void setMaximumTimeWithoutDatabaseUpdate(std::chrono::milliseconds interval);

    int getListType() const { return m_listType; }
    const std::vector<std::string>& cratePathToAppendTo() const { return m_listPath; }
    // The library's universal ids of the imported tracks, in order (what to
    // queue for analysis once the job is done).
    QVector<qint64> universalIdsOfImportedTracks() const;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Appends the tracks to the list of the job's list type and path; false
    // when the library refused it. A drive's playlist takes only the files
    // on that drive: the others are left out and added to `offDrive`.
    bool writeToList(librarian::Librarian& library, const std::vector<std::shared_ptr<librarian::Track>>& tracks,
        QStringList& offDrive);
    // The list named in messages: "playlist A/B" or "crate A/B".
    QString listName() const;

    const QVector<qint64> m_universalIds;
    const std::shared_ptr<librarian::Librarian> m_librarian;
    std::vector<std::string> m_listPath;
    int m_listType = 0;
    int m_listPosition = -1;
    std::string m_devicePathOfList;
    std::chrono::milliseconds m_maximumTimeWithoutUpdate { kMaximumNumberOfMillisecondsWithoutDatabaseUpdate };
    mutable std::mutex m_resultMutex;
    QVector<qint64> m_importedUniversalIds;
};
