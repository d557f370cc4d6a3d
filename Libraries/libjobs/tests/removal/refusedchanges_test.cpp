// Jobs whose changes the drive's library refuses end Failed with an error
// that counts the refusals, and leave the tracks and their files as they were.

#include "refusinglibrary.h"
#include "removalfixture.h"

#include "libjobs/fileexistsupdatejob.h"
#include "libjobs/removal/removetracksjob.h"
#include "libjobs/removal/resetplayedtracksjob.h"

#include "librarian/facade/trackcollection.h"

#include <functional>
#include <ostream>

namespace
{

using namespace libjobstest;
using Status = ThreadWeaver::JobInterface::Status;

class RefusedChangesTest;

struct RefusedCase {
    const char* name;
    // Stores what the job works on; the job to run on it.
    std::function<ThreadWeaver::JobPointer(RefusedChangesTest&)> prepare;
    // What must be unchanged afterwards, read after the job ran.
    std::function<void(RefusedChangesTest&)> expectUnchanged;
};

void PrintTo(const RefusedCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class RefusedChangesTest : public RemovalTest, public ::testing::WithParamInterface<RefusedCase>
{
public:
    using RemovalTest::addFileTrack;
    using RemovalTest::file;
    using RemovalTest::librarian;
    using RemovalTest::libraryFolder;
    using RemovalTest::query;

    static QString copiedFile(const RefusedChangesTest& test) { return test.libraryFolder() + "/Music/copy.mp3"; }
};

// The content that proves a file untouched.
const QByteArray kContent("not to be lost");

TEST_P(RefusedChangesTest, TheJobEndsFailedAndChangesNothing)
{
    const ThreadWeaver::JobPointer job = GetParam().prepare(*this);
    refuseChanges(drive() + librarian::Librarian::kLibraryDirectory + "/m.db", { "Track", "MetaData" });
    runAll({ job });
    EXPECT_EQ(job->status(), Status::Status_Failed);
    const QByteArray error = dynamic_cast<const Job&>(*job).error();
    EXPECT_TRUE(error.contains("1")) << error.toStdString();
    GetParam().expectUnchanged(*this);
}

std::shared_ptr<librarian::Track> storedTrack(RefusedChangesTest& test, const std::string& name, bool played)
{
    const std::shared_ptr<librarian::Track> track = test.addFileTrack(QString::fromStdString(test.file(name)));
    track->_trackPlayed.setValue(played);
    EXPECT_EQ(track->save(), librarian::Ok);
    return track;
}

std::string column(const RefusedChangesTest& test, int type)
{
    return test.query(
        "m.db", "SELECT group_concat(CAST(text AS INTEGER)) FROM MetaData WHERE type = " + std::to_string(type));
}

const RefusedCase kCases[] = {
    { "RemovingACopiedTrack",
        [](RefusedChangesTest& test) {
            const QString copy = RefusedChangesTest::copiedFile(test);
            const long long id = test.addFileTrack(copy, true)->getUniversalId();
            QFile written(copy);
            EXPECT_TRUE(written.open(QIODevice::WriteOnly));
            written.write(kContent);
            return ThreadWeaver::JobPointer(new RemoveTracksJob({ id }, test.librarian));
        },
        [](RefusedChangesTest& test) {
            EXPECT_EQ(test.query("m.db", "SELECT count(*) FROM Track"), "1");
            EXPECT_EQ(checksum(RefusedChangesTest::copiedFile(test)),
                QCryptographicHash::hash(kContent, QCryptographicHash::Sha1).toHex());
        } },
    { "ResettingThePlayedState",
        [](RefusedChangesTest& test) {
            storedTrack(test, "played.mp3", true);
            return ThreadWeaver::JobPointer(new ResetPlayedTracksJob(test.librarian));
        },
        [](RefusedChangesTest& test) { EXPECT_EQ(column(test, 12), "1"); } },
    { "MarkingAFileMissing",
        [](RefusedChangesTest& test) {
            const long long id = storedTrack(test, "gone.mp3", false)->getUniversalId();
            EXPECT_EQ(test.librarian->updateTracksByUniversalIdsToAvailablibilityState({ id }, true), librarian::Ok);
            QFile::remove(QString::fromStdString(test.file("gone.mp3")));
            auto collection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
                *test.librarian, librarian::TrackCollectionWholeDevice, false);
            EXPECT_EQ(collection->appendTracksByUniversalId({ id }, true, false), librarian::Ok);
            return ThreadWeaver::JobPointer(new FileExistsUpdateJob(test.librarian, collection));
        },
        [](RefusedChangesTest& test) { EXPECT_EQ(column(test, 16), "1"); } },
};

INSTANTIATE_TEST_SUITE_P(
    Jobs, RefusedChangesTest, ::testing::ValuesIn(kCases), [](const auto& info) { return info.param.name; });

} // namespace
