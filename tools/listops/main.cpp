// listops: the library access's list operations on a real library.
//   listops --library DIR --device-roots DIR COMMAND
//     history FILE...           enters the files as played now in this run's history
//                               list, which is made when missing
//     crate-add PATH FILE...    adds the files to the crate of the path
//     rename TYPE PATH TITLE    renames the list of the type at the path on every device
//     move TYPE FROM TO         moves the list at FROM below TO ("" for the top) on
//                               every device
// TYPE is playlist, history, prepare or crate. A list path is written "A/B".
// Files not in a library yet are added to the library of their drive first.
// Each command prints its result as one JSON object on standard output; log
// lines go to the standard error stream. Before it exits the tool waits for
// what the operation started (tools/common/pendingwork.h). Exit status 0 when
// the operation succeeded, 1 when it failed, 2 on wrong usage.
#include "library/libraryaccess/asynchronouslibrarianrunner.h"

#include "library/libraryaccess/listsmodel.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "librarianoptions.h"
#include "pendingwork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <map>
#include <memory>
#include <optional>

namespace
{

using librarian::Librarian;
using Runner = AsynchronousLibrarianRunner;

int usage()
{
    std::cerr << "usage: listops --library DIR --device-roots DIR "
                 "history FILE... | crate-add PATH FILE... | rename TYPE PATH TITLE | move TYPE FROM TO\n";
    return 2;
}

// Waits in the event loop for the one result of an operation.
class Result : public QObject
{
    Q_OBJECT

public:
    bool flag = false;
    ListInformation list;
    QPair<ListInformation, ListInformation> lists;

    void wait() { m_loop.exec(); }

    void onBool(bool result)
    {
        flag = result;
        m_loop.quit();
    }
    void onList(ListInformation result)
    {
        list = result;
        m_loop.quit();
    }
    void onLists(QPair<ListInformation, ListInformation> result)
    {
        lists = result;
        m_loop.quit();
    }

private:
    QEventLoop m_loop;
};

std::optional<librarian::EListType> listType(const QString& name)
{
    static const std::map<QString, librarian::EListType> types { { "playlist", librarian::Playlist },
        { "history", librarian::HistoryList }, { "prepare", librarian::PrepareList }, { "crate", librarian::Crate } };
    const auto found = types.find(name);
    return found == types.end() ? std::nullopt : std::optional<librarian::EListType>(found->second);
}

// "A/B" gives A and B, "" none. Empty titles are kept (and refused).
QStringList listPath(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split('/');
}

QJsonObject json(const ListInformation& list)
{
    return { { "valid", list.isValid() }, { "source", list.getSource() },
        { "path", QJsonArray::fromStringList(list.getPath()) }, { "title", list.getTitle() } };
}

// The file's track (see tools::trackOfFile); null after saying why.
std::shared_ptr<librarian::Track> trackOf(Librarian& librarian, const QString& file)
{
    int code = librarian::Ok;
    auto track = tools::trackOfFile(librarian, file, code);
    if (!track)
        std::cerr << "cannot add " << file.toStdString() << " to the library, error code " << code << '\n';
    return track;
}

void print(const QJsonObject& object)
{
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << '\n';
}

int history(const std::shared_ptr<Librarian>& librarian, const QStringList& files)
{
    if (files.isEmpty())
        return usage();
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(librarian));
    QJsonArray results;
    bool all = true;
    for (const QString& file : files) {
        Result result;
        if (const auto track = trackOf(*librarian, file)) {
            Runner::addTrackToCurrentHistorylist(
                librarian, track, QDateTime::currentSecsSinceEpoch(), controller, { &result, &Result::onBool });
            result.wait();
        }
        all = all && result.flag;
        results.append(QJsonObject { { "file", file }, { "result", result.flag } });
    }
    const auto historylist = librarian->getCurrentHistorylist();
    print({ { "command", "history" }, { "results", results },
        { "historylist", historylist ? QString::fromStdString(historylist->getTitle()) : QString() } });
    return all ? 0 : 1;
}

int crateAdd(const std::shared_ptr<Librarian>& librarian, const QStringList& rest)
{
    if (rest.size() < 2)
        return usage();
    QVector<std::string> path;
    for (const QString& title : listPath(rest[0]))
        path.push_back(title.toStdString());
    AsynchronousLibrarianRunner::UniversalIds ids;
    for (const QString& file : rest.mid(1)) {
        const auto track = trackOf(*librarian, file);
        ids.push_back(track ? track->getUniversalId() : Librarian::kInvalidTrackId);
    }
    Result result;
    Runner::addTracksByUniversalIdToCrateByListPath(librarian, path, ids, { &result, &Result::onBool });
    result.wait();
    print({ { "command", "crate-add" }, { "path", QJsonArray::fromStringList(listPath(rest[0])) },
        { "result", result.flag } });
    return result.flag ? 0 : 1;
}

int rename(const std::shared_ptr<Librarian>& librarian, librarian::EListType type, const QStringList& rest)
{
    Result result;
    Runner::renameListByListPath(
        librarian, type, listPath(rest[0]), rest[1], librarian::NormalDatabase, { &result, &Result::onList });
    result.wait();
    print({ { "command", "rename" }, { "result", json(result.list) } });
    return result.list.isValid() ? 0 : 1;
}

int move(const std::shared_ptr<Librarian>& librarian, librarian::EListType type, const QStringList& rest)
{
    // Paths of the merged tree of every device.
    const QString merged = QString::fromUtf8(ListsModel::kRootCrateTitleIdOfMergedCrates);
    Result result;
    Runner::moveListByListPathToListPath(librarian, type, QStringList { merged } + listPath(rest[0]),
        QStringList { merged } + listPath(rest[1]), librarian::NormalDatabase, { &result, &Result::onLists });
    result.wait();
    print({ { "command", "move" },
        { "result",
            QJsonObject { { "source", json(result.lists.first) }, { "target", json(result.lists.second) } } } });
    return result.lists.first.isValid() && result.lists.second.isValid() ? 0 : 1;
}

int run(const std::shared_ptr<Librarian>& librarian, const QString& command, const QStringList& rest)
{
    if (command == "history")
        return history(librarian, rest);
    if (command == "crate-add")
        return crateAdd(librarian, rest);
    const std::optional<librarian::EListType> type = listType(rest.value(0));
    if (!type || rest.size() != 3)
        return usage();
    if (command == "rename")
        return rename(librarian, *type, rest.mid(1));
    if (command == "move")
        return move(librarian, *type, rest.mid(1));
    return usage();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Runner::registerMetaTypes();
    const auto options = tools::parseLibrarianOptions(application.arguments());
    if (!options)
        return usage();
    const auto librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;
    tools::PendingWork pending;
    const int status = run(librarian, options->command, options->rest);
    const bool settled = pending.finish();
    Runner::stopSavePool();
    return settled ? status : 1;
}

#include "main.moc"
