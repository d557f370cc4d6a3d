// Every edit of a list acts on the library the list belongs to: the
// computer's tree on the computer's library, a drive's tree (and a drive's
// list shown in the track list) on the drive's, never on a list of the same
// path in the other library (a drive's track dropped onto the computer's
// crate joins the crate of that path in the drive's library, as every
// crate of one path is one crate). A table over the edits, each checked in
// both library files with sqlite3.
#include "lists/listtreesfixture.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "state/translators/stringlisttranslator.h"

#include "testsupport/sqlitecli.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/mimedata.h"
#include "ulvo/pathutils.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

using namespace listtreestest;

namespace
{

// A computer's library and a drive's, each with a crate and a playlist of
// every name below holding two of its own tracks.
class TwoLibraries
{
public:
    static TwoLibraries& get()
    {
        static TwoLibraries libraries;
        return libraries;
    }
    static const QStringList& names()
    {
        static const QStringList names { "Rename", "Remove", "Drop", "Shown", "Other", "Files", "Take", "Order" };
        return names;
    }
    QString computer() const { return folder.file(QStringLiteral("Library")); }
    QString roots() const { return folder.file(QStringLiteral("roots")); }
    QString drive() const { return folder.file(QStringLiteral("roots/USB")); }
    QString driveLibrary() const { return drive() + QStringLiteral("/Korvel Library"); }
    QString computerMusic(int n) const { return folder.file(QStringLiteral("Music/Song %1.wav").arg(n)); }
    QString driveMusic(int n) const { return drive() + QStringLiteral("/Music/Drive %1.wav").arg(n); }

private:
    TwoLibraries()
    {
        QDir().mkpath(folder.file(QStringLiteral("Music")));
        QDir().mkpath(drive() + QStringLiteral("/Music"));
        // Song 4 is in no library: it is dropped as a file.
        for (const QString& file : { computerMusic(1), computerMusic(2), computerMusic(3), computerMusic(4),
                 driveMusic(1), driveMusic(2), driveMusic(3) })
            browsertest::run(
                QStringLiteral("sox"), { "-n", "-r", "8000", "-c", "1", file, "synth", "1", "sine", "440" });
        fill(computer(), { computerMusic(1), computerMusic(2) }, computerMusic(3));
        fill(driveLibrary(), { driveMusic(1), driveMusic(2) }, driveMusic(3));
    }
    void fill(const QString& library, const QStringList& listed, const QString& loose) const
    {
        const QStringList common { "--library", library, "--device-roots", roots() };
        const auto libjobs = [&](const QStringList& arguments) {
            browsertest::run(testsupport::besideProgram(LIBJOBS_PATH), common + arguments);
        };
        browsertest::run(testsupport::besideProgram(LIBJOBS_PATH),
            QStringList { "--create" } + common + QStringList { "add", loose });
        for (const QString& name : names()) {
            libjobs(QStringList { "add", "--crate", name } + listed);
            libjobs({ "mklist", name });
            libjobs(QStringList { "add", "--playlist", name } + listed);
        }
    }

    testsupport::TempFolder folder;
};

// One library's lists, a line each: type, path, count and the entries'
// file names in their order.
QStringList listsOf(const QString& library)
{
    return testsupport::sqliteWaiting(library + QStringLiteral("/m.db"),
        QStringLiteral("SELECT l.type || ' ' || l.path || ' ' || l.trackCount || ' ' || ifnull((SELECT "
                       "group_concat(name, ',') FROM "
                       "(SELECT replace(t.path, rtrim(t.path, replace(t.path, '/', '')), '') AS name FROM "
                       "ListTrackList e JOIN Track "
                       "t ON t.id = e.trackId WHERE e.listId = l.id AND e.listType = l.type ORDER BY e.trackNumber)), "
                       "'') FROM List "
                       "l WHERE l.type IN (1, 4) ORDER BY l.type, l.path"))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The line of the list of that type and path ("" when none).
QString lineOf(const QStringList& lists, int type, const QString& path)
{
    const QString start = QStringLiteral("%1 %2; ").arg(type).arg(path);
    for (const QString& line : lists)
        if (line.startsWith(start))
            return line.mid(start.size());
    return {};
}

// One library's top-level lists of the type, "title count" each, sorted.
QStringList topListsOf(const QString& library, int type)
{
    QStringList rows = testsupport::sqliteWaiting(library + QStringLiteral("/m.db"),
        QStringLiteral("SELECT title || ' ' || trackCount FROM List WHERE type = %1 AND path = title || ';'").arg(type))
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    rows.sort();
    return rows;
}

// The rows below a tree item, "title count" each, sorted.
QStringList rowsBelow(const ListsModel& model, const QModelIndex& parent)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        rows.append(model.data(child, AbstractDatabaseModel::DisplayRole).toString() + QLatin1Char(' ')
            + model.data(child, ListsModel::TrackCountRole).toString());
    }
    rows.sort();
    return rows;
}

QModelIndex childTitled(const ListsModel& model, const QModelIndex& parent, const QString& title)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        if (model.data(child, AbstractDatabaseModel::DisplayRole).toString() == title)
            return child;
    }
    return {};
}

class ListOwnersTest : public ::testing::Test
{
public:
    ListOwnersTest()
        : libraries(TwoLibraries::get())
        , tree(libraries.computer(), libraries.roots(), nullptr, false, true, [](StateMap& map) {
            // What the client supports, as it registers it.
            map.registerProperty("/Client/SupportedFileTypes",
                StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false),
                true);
        })
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ libraries.roots() });
        std::vector<std::string> drives = tree.librarian->getDrivePaths();
        drives.push_back(libraries.drive().toStdString());
        tree.librarian->setDrivePaths(drives);
        EXPECT_TRUE(tree.librarian->getOrCreateDatabaseForDatabaseRootPath(libraries.drive().toStdString()));
    }
    ~ListOwnersTest() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    ListsController& lists(int type)
    {
        return *controllerOf(type == librarian::Crate ? tree.controller->cratesControllerPtr()
                                                      : tree.controller->playlistsControllerPtr());
    }
    // The root of the computer's or the drive's part of a tree.
    QModelIndex rootOf(int type, bool onDrive)
    {
        ListsController& controller = lists(type);
        return onDrive ? controller.listModel()->indexForDevice(libraries.drive()) : controller.getRootModelIndex();
    }
    QModelIndex listOf(int type, bool onDrive, const QString& title)
    {
        return childTitled(*lists(type).listModel(), rootOf(type, onDrive), title);
    }
    qlonglong idOf(const QString& file) const
    {
        const std::shared_ptr<librarian::Track> track = tree.librarian->findTrackByPath(file.toStdString());
        return track ? track->getUniversalId() : -1;
    }
    // No job, no collection read and no library operation of the save pool
    // (renames, playlist inserts and moves run there) is left.
    bool settled()
    {
        const auto idle = [&] {
            return AsynchronousLibrarianRunner::getSavePool()->activeThreadCount() == 0 && !tree.jobs->hasJobs()
                && !tree.collection->hasCollectionJob();
        };
        return testsupport::pumpUntil(idle) && tree.waitForJobs() && testsupport::pumpUntil(idle);
    }
    // The list shown in the track list, as a click in its tree shows it,
    // with its `rows` rows.
    bool show(int type, bool onDrive, const QString& title, std::size_t rows = 2)
    {
        const QModelIndex list = listOf(type, onDrive, title);
        if (!list.isValid())
            return false;
        lists(type).select(QVariant::fromValue(list));
        return settled() && tree.collection->currentCollection()
            && tree.collection->currentCollection()->size() == rows;
    }
    void drop(int type, bool onDrive, const QString& title, const QString& file)
    {
        ulvoMimeData data;
        data.insert(
            QStringLiteral("semicolon-separated-list/Vantor/Browser"), QStringList { QString::number(idOf(file)) });
        lists(type).addTracksFromMimeData(QVariant::fromValue(listOf(type, onDrive, title)), &data);
    }

    TwoLibraries& libraries;
    browsertest::Tree tree;
};

} // namespace

// Each edit on either side: the library of the side done on shows the
// change, the other library is as it was; only a drive's track dropped onto
// the computer's crate goes into the crate of that path on the drive.
TEST_F(ListOwnersTest, EachEditChangesOnlyTheLibraryOfTheListItIsDoneOn)
{
    struct Row {
        const char* what;
        int type;
        std::function<void(ListOwnersTest&, bool onDrive)> edit;
        // The changed list: its path after the edit and its line then
        // ("" for a list that is gone).
        const char* path;
        std::function<QString(bool onDrive)> line;
        // Done on the computer, the edit changes the drive's list instead:
        // a drive's track joins the crate of that path on its own drive.
        bool ontoTheTracksDrive = false;
    };
    const auto own = [](bool onDrive, const char* computer, const char* drive) {
        return QString::fromLatin1(onDrive ? drive : computer);
    };
    const std::vector<Row> rows {
        { "rename a crate", librarian::Crate,
            [](ListOwnersTest& t, bool d) {
                t.lists(librarian::Crate)
                    .renameList(
                        QVariant::fromValue(t.listOf(librarian::Crate, d, "Rename")), QStringLiteral("Renamed"));
            },
            "Renamed", [&](bool d) { return own(d, "2 Song 1.wav,Song 2.wav", "2 Drive 1.wav,Drive 2.wav"); } },
        { "rename a playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                t.lists(librarian::Playlist)
                    .renameList(
                        QVariant::fromValue(t.listOf(librarian::Playlist, d, "Rename")), QStringLiteral("Renamed"));
            },
            "Renamed", [&](bool d) { return own(d, "2 Song 1.wav,Song 2.wav", "2 Drive 1.wav,Drive 2.wav"); } },
        { "remove a crate", librarian::Crate,
            [](ListOwnersTest& t, bool d) {
                t.lists(librarian::Crate).removeList(QVariant::fromValue(t.listOf(librarian::Crate, d, "Remove")));
            },
            "Remove", [](bool) { return QString(); } },
        { "remove a playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                t.lists(librarian::Playlist)
                    .removeList(QVariant::fromValue(t.listOf(librarian::Playlist, d, "Remove")));
            },
            "Remove", [](bool) { return QString(); } },
        { "create a crate", librarian::Crate,
            [](ListOwnersTest& t, bool d) {
                t.lists(librarian::Crate).createList(QVariant::fromValue(t.rootOf(librarian::Crate, d)), false);
            },
            "Crate", [](bool) { return QStringLiteral("0 "); } },
        { "create a playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                t.lists(librarian::Playlist).createList(QVariant::fromValue(t.rootOf(librarian::Playlist, d)), false);
            },
            "Playlist", [](bool) { return QStringLiteral("0 "); } },
        // The other side's track: the computer's packed onto the drive's
        // crate; the drive's into the drive's crate of the computer's
        // crate's path; the drive's entered in the computer's playlist
        // through its reference.
        { "drop a track onto a crate", librarian::Crate,
            [](ListOwnersTest& t, bool d) {
                t.drop(librarian::Crate, d, "Drop", d ? t.libraries.computerMusic(3) : t.libraries.driveMusic(3));
            },
            "Drop",
            [&](bool d) {
                return own(
                    d, "3 Drive 1.wav,Drive 2.wav,Drive 3.wav", "4 Drive 1.wav,Drive 2.wav,Drive 3.wav,Song 3.wav");
            },
            true },
        { "drop a track onto a playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                t.drop(librarian::Playlist, d, "Drop", d ? t.libraries.computerMusic(3) : t.libraries.driveMusic(3));
            },
            "Drop",
            [&](bool d) {
                return own(d, "3 Song 1.wav,Song 2.wav,Drive 3.wav", "3 Drive 1.wav,Drive 2.wav,Song 3.wav");
            } },
        // Dropped onto the track list while it shows the list.
        { "drop a track onto a shown crate", librarian::Crate,
            [](ListOwnersTest& t, bool d) {
                // The drive's crate holds the drive's track dropped on the
                // computer's crate of its path.
                ASSERT_TRUE(t.show(librarian::Crate, d, "Shown", d ? 3 : 2));
                t.tree.collection->insertTracks(
                    { t.idOf(d ? t.libraries.computerMusic(3) : t.libraries.driveMusic(3)) }, 0);
            },
            "Shown",
            [&](bool d) {
                return own(
                    d, "3 Drive 1.wav,Drive 2.wav,Drive 3.wav", "4 Drive 1.wav,Drive 2.wav,Drive 3.wav,Song 3.wav");
            },
            true },
        // The other library's track at a place in the shown playlist: the
        // computer's playlist takes the computer's track for the drive's
        // file there; a drive's has the computer's packed at its end.
        { "drop the other library's track onto a shown playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                ASSERT_TRUE(t.show(librarian::Playlist, d, "Other"));
                t.tree.collection->insertTracks(
                    { t.idOf(d ? t.libraries.computerMusic(3) : t.libraries.driveMusic(3)) }, 1);
            },
            "Other",
            [&](bool d) {
                return own(d, "3 Song 1.wav,Drive 3.wav,Song 2.wav", "3 Drive 1.wav,Drive 2.wav,Song 3.wav");
            } },
        { "drop a track onto a shown playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                ASSERT_TRUE(t.show(librarian::Playlist, d, "Shown"));
                t.tree.collection->insertTracks({ t.idOf(t.libraries.computerMusic(3)) }, 1);
            },
            "Shown",
            [&](bool d) {
                // A drive's playlist takes the packed copy at its end.
                return own(d, "3 Song 1.wav,Song 3.wav,Song 2.wav", "3 Drive 1.wav,Drive 2.wav,Song 3.wav");
            } },
        // Files dropped onto the track list while it shows the list.
        { "drop a file onto a shown crate", librarian::Crate,
            [](ListOwnersTest& t, bool d) {
                ASSERT_TRUE(t.show(librarian::Crate, d, "Files"));
                t.tree.collection->addTracksFromFileSystem({ QUrl::fromLocalFile(t.libraries.computerMusic(4)) }, 0);
            },
            "Files",
            [&](bool d) {
                return own(d, "3 Song 1.wav,Song 2.wav,Song 4.wav", "3 Drive 1.wav,Drive 2.wav,Song 4.wav");
            } },
        { "drop a file onto a shown playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                ASSERT_TRUE(t.show(librarian::Playlist, d, "Files"));
                t.tree.collection->addTracksFromFileSystem({ QUrl::fromLocalFile(t.libraries.computerMusic(4)) }, 1);
            },
            "Files",
            [&](bool d) {
                return own(d, "3 Song 1.wav,Song 4.wav,Song 2.wav", "3 Drive 1.wav,Song 4.wav,Drive 2.wav");
            } },
        { "remove a row from a shown crate", librarian::Crate,
            [](ListOwnersTest& t, bool d) {
                ASSERT_TRUE(t.show(librarian::Crate, d, "Take"));
                t.tree.collection->removeTrackAt(0);
            },
            "Take", [&](bool d) { return own(d, "1 Song 2.wav", "1 Drive 2.wav"); } },
        { "remove a row from a shown playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                ASSERT_TRUE(t.show(librarian::Playlist, d, "Take"));
                t.tree.collection->removeTrackAt(0);
            },
            "Take", [&](bool d) { return own(d, "1 Song 2.wav", "1 Drive 2.wav"); } },
        { "reorder a shown playlist", librarian::Playlist,
            [](ListOwnersTest& t, bool d) {
                ASSERT_TRUE(t.show(librarian::Playlist, d, "Order"));
                t.tree.collection->moveTracksByIndex(0, { QStringLiteral("1") });
            },
            "Order", [&](bool d) { return own(d, "2 Song 2.wav,Song 1.wav", "2 Drive 2.wav,Drive 1.wav"); } },
    };
    const QString computer = libraries.computer();
    const QString drive = libraries.driveLibrary();
    for (const bool onDrive : { false, true }) {
        for (const Row& row : rows) {
            const std::string label = std::string(row.what) + (onDrive ? " on the drive" : " on the computer");
            ASSERT_TRUE(readTree(tree, lists(librarian::Crate))) << label;
            ASSERT_TRUE(readTree(tree, lists(librarian::Playlist))) << label;
            const QStringList before[] = { listsOf(computer), listsOf(drive) };
            row.edit(*this, onDrive);
            ASSERT_FALSE(HasFatalFailure()) << label;
            ASSERT_TRUE(settled()) << label;
            const QStringList after[] = { listsOf(computer), listsOf(drive) };
            const int changed = onDrive || row.ontoTheTracksDrive ? 1 : 0;
            EXPECT_EQ(after[1 - changed].join('\n').toStdString(), before[1 - changed].join('\n').toStdString())
                << label;
            EXPECT_EQ(lineOf(after[changed], row.type, QString::fromLatin1(row.path)).toStdString(),
                row.line(onDrive).toStdString())
                << label;
            // Each tree, read again, shows each library's own lists with
            // its own counts: the computer's under its root, the drive's
            // under the drive's item, none of one in the other.
            for (const int type : { int(librarian::Crate), int(librarian::Playlist) }) {
                ASSERT_TRUE(readTree(tree, lists(type))) << label;
                const ListsModel& model = *lists(type).listModel();
                EXPECT_EQ(rowsBelow(model, rootOf(type, false)).join(", ").toStdString(),
                    topListsOf(computer, type).join(", ").toStdString())
                    << label << ", the computer's tree of type " << type;
                EXPECT_EQ(rowsBelow(model, rootOf(type, true)).join(", ").toStdString(),
                    topListsOf(drive, type).join(", ").toStdString())
                    << label << ", the drive's tree of type " << type;
            }
            // A drive's lists hold the drive's own files (packed there), no
            // reference to a file elsewhere.
            EXPECT_EQ(testsupport::sqliteWaiting(drive + QStringLiteral("/m.db"),
                          QStringLiteral("SELECT count(*) FROM ListTrackList e JOIN Track t ON t.id = e.trackId "
                                         "WHERE t.isExternalTrack != 0 OR t.path LIKE '/%'"))
                          .trimmed()
                          .toStdString(),
                "0")
                << label;
        }
    }
}
