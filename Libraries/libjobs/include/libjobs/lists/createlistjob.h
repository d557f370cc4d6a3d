#pragma once
// Creates a playlist, crate, prepare list or folder in one library, below the
// parent folders of its path. With a unique title, a title already taken at
// that place becomes "Title 2", "Title 3" …; listPath() then holds the title
// the list was created with.

#include "jobs/framework/job.h"

#include "librarian/errorcode.h"
#include "librarian/listtype.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Database;
class Librarian;
} // namespace librarian

class CreateListJob : public Job
{
public:
    // Title of the error a failed creation reports.
    static const char* const kErrorTitle; // "Unable to create list"

    CreateListJob(std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Database> database,
        std::vector<std::string> listPath, librarian::EListType listType, bool isFolder, bool makeTitleUnique);

    // The parents first, the title last (UTF-8); after the run the title the
    // list got.
    const std::vector<std::string>& listPath() const { return m_listPath; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<librarian::Database> m_database;
    std::vector<std::string> m_listPath;
    librarian::EListType m_listType;
    bool m_isFolder;
    bool m_makeTitleUnique;
};
