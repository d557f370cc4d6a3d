#pragma once
// A small library for the list trees' tests, made with tools/libjobs: a
// folder "Sets" with the playlists One (3 tracks), Two (1) and Three (0), a
// playlist "Root" (2) at the top and a crate "Box" (2); and helpers that walk
// a lists model and read the library file with sqlite3.

#include "testsupport/besideprogram.h"
#include "browser/browsertree.h"

#include "lists/ListsController.h"

#include "library/libraryaccess/listsmodel.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>

namespace listtreestest
{

class SmallLibrary
{
public:
    static SmallLibrary& get()
    {
        static SmallLibrary library;
        return library;
    }
    QString path() const { return folder.file(QStringLiteral("Library")); }
    QString roots() const { return folder.file(QStringLiteral("roots")); }
    QString database() const { return folder.file(QStringLiteral("Library/m.db")); }
    QString music(int n) const { return folder.file(QStringLiteral("Music/Song %1.wav").arg(n)); }
    QStringList common() const { return { "--library", path(), "--device-roots", roots() }; }
    void libjobs(const QStringList& arguments) const
    {
        browsertest::run(testsupport::besideProgram(LIBJOBS_PATH), common() + arguments);
    }

private:
    SmallLibrary()
    {
        QDir().mkpath(folder.file(QStringLiteral("Music")));
        QDir().mkpath(roots());
        for (int n = 1; n <= 6; ++n)
            browsertest::run(
                QStringLiteral("sox"), { "-n", "-r", "8000", "-c", "1", music(n), "synth", "1", "sine", "440" });
        browsertest::run(testsupport::besideProgram(LIBJOBS_PATH),
            QStringList { "--create" } + common()
                + QStringList { "add", "--folder", folder.file(QStringLiteral("Music")) });
        libjobs({ "mklist", "--folder", "Sets" });
        for (const char* title : { "Sets/One", "Sets/Two", "Sets/Three", "Root" })
            libjobs({ "mklist", title });
        libjobs({ "add", "--playlist", "Sets/One", music(1), music(2), music(3) });
        libjobs({ "add", "--playlist", "Sets/Two", music(4) });
        libjobs({ "add", "--playlist", "Root", music(5), music(6) });
        libjobs({ "add", "--crate", "Box", music(1), music(2) });
    }

    testsupport::TempFolder folder;
};

// sqlite3's rows of a query on the file, one text line each ("|" between values).
inline QStringList sqlite(const QString& database, const QString& query)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { database, query });
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The items below `parent` in pre-order, each as the texts of the roles given
// (the depth first, 0 for the children of `parent`).
inline QStringList walk(
    const ListsModel& model, const QModelIndex& parent, const std::vector<int>& roles, int depth = 0)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex child = model.index(row, 0, parent);
        QStringList values { QString::number(depth) };
        for (const int role : roles)
            values << model.data(child, role).toString();
        lines << values.join(QLatin1Char('|'));
        lines << walk(model, child, roles, depth + 1);
    }
    return lines;
}

inline ListsController* controllerOf(QObject* object)
{
    return qobject_cast<ListsController*>(object);
}

// Until the controller's model applied a tree and no job is left.
inline bool waitForTree(browsertest::Tree& tree, ListsController& lists)
{
    return testsupport::pumpUntil([&] { return !lists.listModel()->isReading() && !tree.jobs->hasJobs(); });
}

// Reads the tree again and waits until that read is applied: a read that
// ends without a tree is a failure, not an empty tree.
inline bool readTree(browsertest::Tree& tree, ListsController& lists)
{
    if (!waitForTree(tree, lists))
        return false;
    QSignalSpy updated(&lists, &ListsController::modelStructureUpdated);
    lists.reReadStructure();
    return testsupport::pumpUntil([&] { return updated.count() > 0; }) && waitForTree(tree, lists);
}

} // namespace listtreestest
