// The list commands of the libjobs tool. Lists are named by their path with
// "/" between the titles ("Sets/Friday"); a title's own ";" is stored as the
// look-alike the library uses for titles from outside.
//   tree [--type T] [--merged] [--drives-only] [--kind K]
//       prints the list tree of one list type: one line per item, indented
//       two spaces per level, "TITLE<tab>SUBTYPE<tab>TRACKS<tab>ORDER" and
//       "<tab>folder" for folders; devices show their name. The computer's
//       library comes first (not with --drives-only; "--internal", which
//       once added it, is still read), --merged puts the computer's tree
//       (its libraries' lists, as the window's crates show them) under
//       "Collection" before them. What is shown is
//       said on the standard error.
//   mklist [--type T] [--unique] [--folder] [--drive DRIVE] A/B
//       creates the list (in the computer's library, or the drive's);
//       prints "list: A/B" with the title it got
//   mvlist [--type T] [--before|--into|--after] [--ordering N] [--drive DRIVE] LIST [TARGET]
//       moves LIST before, into or after TARGET (none: the top level) to
//       position N (default: where it is); prints "moved: DRIVE<tab>A<tab>B"
//       or "unchanged"
//   rmlist [--type T] [--kind K] [--drive DRIVE] A/B
//       removes the lists at the path (of one drive, else every drive);
//       prints "code: N" when the library refused
//   renumber [--by COLUMN] [--desc] [--drive DRIVE] A/B
//       numbers the playlist's tracks in the order of the column (a track
//       column number, or "title", "artist", "filename"; default title)
// T: "playlist", "history", "prepare", "crate" or a number (default
// playlist); K: library kinds as bits (default 1, the libraries).
#include "listcommands.h"

#include "libjobs/lists/createlistjob.h"
#include "libjobs/lists/getliststructurejob.h"
#include "libjobs/lists/movelistjob.h"
#include "libjobs/lists/removelistjob.h"
#include "libjobs/lists/renumberlistjob.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/models/insertlistoptions.h"

#include "librarian/databaseinterruptor.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/trackcolumn.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace listcommands
{

namespace
{

// The switches and values of a command; the rest are its operands.
struct Arguments {
    std::map<QString, QString> values;
    QStringList switches;
    QStringList operands;

    bool has(const char* name) const { return switches.contains(QLatin1String(name)); }
    QString value(const char* name, const QString& fallback = {}) const
    {
        const auto found = values.find(QLatin1String(name));
        return found != values.end() ? found->second : fallback;
    }
};

// Empty when a switch is unknown or a value is missing.
std::optional<Arguments> parse(const QStringList& given, const QStringList& valued, const QStringList& flags)
{
    Arguments arguments;
    for (int i = 0; i < given.size(); ++i) {
        const QString& argument = given[i];
        if (valued.contains(argument)) {
            if (i + 1 >= given.size())
                return std::nullopt;
            arguments.values[argument] = given[++i];
        } else if (flags.contains(argument)) {
            arguments.switches.append(argument);
        } else if (argument.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else {
            arguments.operands.append(argument);
        }
    }
    return arguments;
}

std::optional<int> number(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<librarian::EListType> listType(const QString& text)
{
    static const std::map<QString, librarian::EListType> kNames { { "playlist", librarian::Playlist },
        { "history", librarian::HistoryList }, { "prepare", librarian::PrepareList }, { "crate", librarian::Crate } };
    const auto named = kNames.find(text);
    if (named != kNames.end())
        return named->second;
    const std::optional<int> value = number(text);
    return value ? std::optional<librarian::EListType>(static_cast<librarian::EListType>(*value)) : std::nullopt;
}

// "A/B" as the titles of a list path.
std::vector<std::string> listPath(const QString& text)
{
    std::vector<std::string> path;
    for (const QString& title : text.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path.push_back(librarian::List::replacePathSeperator(title.toUtf8().toStdString()));
    return path;
}

QString joined(const std::vector<std::string>& path)
{
    QStringList titles;
    for (const std::string& title : path)
        titles.append(QString::fromStdString(title));
    return titles.join(QLatin1Char('/'));
}

// The first library of the drive (the computer's without a drive), the
// drive's held for the run; null after printing why.
std::shared_ptr<librarian::Database> libraryOf(ToolContext& context, const QString& drive)
{
    librarian::Librarian& librarian = *context.librarian;
    const std::string drivePath = QFileInfo(drive).absoluteFilePath().toStdString();
    if (!drive.isEmpty() && !holdDriveLibrariesForRun(context, { drivePath }))
        return nullptr;
    const std::shared_ptr<librarian::Device> device
        = drive.isEmpty() ? librarian.getDefaultDevice() : librarian.getDeviceByPath(drivePath);
    const std::shared_ptr<librarian::Database> database
        = device ? device->getDatabase(librarian::NormalDatabase) : nullptr;
    if (!database)
        std::cerr << "no library on " << (drive.isEmpty() ? "the computer" : drive.toStdString()) << '\n';
    return database;
}

// The stored list at the path of the library; null after printing why.
std::shared_ptr<librarian::List> findList(
    const librarian::Database& database, librarian::EListType type, const QString& path)
{
    const auto connection = database.getDatabaseConnectionMetaData();
    auto list = std::make_shared<librarian::List>();
    if (!connection || librarian::List::findByPath(*connection, type, listPath(path), *list) != librarian::Ok) {
        std::cerr << "no list " << path.toStdString() << '\n';
        return nullptr;
    }
    return list;
}

// What a job prints, written on its worker thread and printed by the tool's
// report once the job ended: only the main thread writes to the output, so
// the progress messages it prints meanwhile cannot break into these lines.
using Printed = std::shared_ptr<std::ostringstream>;

Printed printedBy(ToolContext& context)
{
    auto printed = std::make_shared<std::ostringstream>();
    context.report = [printed] { std::cout << printed->str(); };
    return printed;
}

void printItem(std::ostream& out, const ModelItem& item, int depth)
{
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ')
        << item.data(GetListStructureJob::DisplayRole).toString().toStdString() << '\t'
        << item.data(GetListStructureJob::TypeRole).toInt() << '\t'
        << item.data(GetListStructureJob::TrackCountRole).toInt() << '\t'
        << item.data(GetListStructureJob::OrderRole).toInt()
        << (item.data(GetListStructureJob::IsFolderRole).toBool() ? "\tfolder" : "") << '\n';
    for (const ModelItem* child : item.children())
        printItem(out, *child, depth + 1);
}

// A list job that prints into `m_printed`.
template <typename ListJob> class Printing : public ListJob
{
public:
    template <typename... Arguments>
    explicit Printing(Printed printed, Arguments&&... arguments)
        : ListJob(std::forward<Arguments>(arguments)...)
        , m_printed(std::move(printed))
    {
    }

protected:
    const Printed m_printed;
};

// The tree job that prints its tree once read.
class PrintedTreeJob : public Printing<GetListStructureJob>
{
public:
    using Printing::Printing;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override
    {
        GetListStructureJob::run(self, thread);
        if (const std::shared_ptr<ModelItem> root = abstractDatabaseModelCallbackData().structure()) {
            // The columns printItem writes, each list indented under its parent.
            *m_printed << "title\ttype\ttracks\torder\tfolder\n";
            for (const ModelItem* child : root->children())
                printItem(*m_printed, *child, 0);
        }
    }
};

class PrintedCreateJob : public Printing<CreateListJob>
{
public:
    using Printing::Printing;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override
    {
        CreateListJob::run(self, thread);
        if (status() == Status_Success)
            *m_printed << "list: " << joined(listPath()).toStdString() << '\n';
    }
};

class PrintedMoveJob : public Printing<MoveListJob>
{
public:
    using Printing::Printing;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override
    {
        MoveListJob::run(self, thread);
        const Result moved = result();
        if (moved.success())
            *m_printed << "moved: " << moved.absolutePath().join(QLatin1Char('\t')).toStdString() << '\n';
        else
            *m_printed << "unchanged\n";
    }
};

class PrintedRemoveJob : public Printing<RemoveListJob>
{
public:
    using Printing::Printing;

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override
    {
        RemoveListJob::run(self, thread);
        if (resultCode() != librarian::Ok)
            *m_printed << "code: " << resultCode() << '\n';
    }
};

// "playlists", "crates", ...: what a tree of the type shows.
std::string listsOfType(librarian::EListType type)
{
    switch (type) {
    case librarian::Playlist:
        return "playlists";
    case librarian::HistoryList:
        return "history lists";
    case librarian::PrepareList:
        return "prepare lists";
    case librarian::Crate:
        return "crates";
    default:
        return "lists of type " + std::to_string(static_cast<int>(type));
    }
}

} // namespace

std::unique_ptr<Job> makeTree(ToolContext& context, const QStringList& given)
{
    const std::shared_ptr<librarian::Librarian>& librarian = context.librarian;
    const auto arguments = parse(given, { "--type", "--kind" }, { "--merged", "--internal", "--drives-only" });
    if (!arguments || !arguments->operands.isEmpty())
        return nullptr;
    const auto type = listType(arguments->value("--type", "playlist"));
    const auto kind = number(arguments->value("--kind", "1"));
    if (!type || !kind)
        return nullptr;
    // The job keeps the controller alive while it runs.
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(librarian));
    const Printed printed = std::make_shared<std::ostringstream>();
    auto job = std::make_unique<PrintedTreeJob>(printed, librarian, controller, AbstractDatabaseModelCallbackData());
    job->setListType(*type);
    job->setDatabaseTypeToInclude(static_cast<librarian::EDatabaseType>(*kind));
    const bool drivesOnly = arguments->has("--drives-only");
    job->setShowInternalDevices(!drivesOnly);
    const std::string shown = "tree: the " + listsOfType(*type)
        + (arguments->has("--merged") ? " of the computer's libraries under \"Collection\", then those" : "")
        + (drivesOnly ? " of every drive" : " of the computer's library and of every drive")
        + (arguments->value("--type").isEmpty() ? " (--type crate, history or prepare shows the others)" : "");
    context.report = [printed, shown] {
        std::cout << printed->str();
        std::cerr << shown << '\n';
    };
    if (arguments->has("--merged")) {
        job->setShowMergedLists(true);
        job->setMergedListRootItemData(
            { QStringLiteral("Collection"), QStringLiteral("Collection"), QString(), 0, qint64(-1), 3, -1, false, -1 });
    }
    return job;
}

std::unique_ptr<Job> makeCreate(ToolContext& context, const QStringList& given)
{
    const std::shared_ptr<librarian::Librarian>& librarian = context.librarian;
    const auto arguments = parse(given, { "--type", "--drive" }, { "--unique", "--folder" });
    if (!arguments || arguments->operands.size() != 1)
        return nullptr;
    const auto type = listType(arguments->value("--type", "playlist"));
    const std::vector<std::string> path = listPath(arguments->operands.first());
    if (!type || path.empty())
        return nullptr;
    std::shared_ptr<librarian::Database> database = libraryOf(context, arguments->value("--drive"));
    if (!database)
        return nullptr;
    return std::make_unique<PrintedCreateJob>(printedBy(context), librarian, std::move(database), path, *type,
        arguments->has("--folder"), arguments->has("--unique"));
}

std::unique_ptr<Job> makeMove(ToolContext& context, const QStringList& given)
{
    const std::shared_ptr<librarian::Librarian>& librarian = context.librarian;
    const auto arguments = parse(given, { "--type", "--ordering", "--drive" }, { "--before", "--into", "--after" });
    if (!arguments || arguments->operands.isEmpty() || arguments->operands.size() > 2)
        return nullptr;
    const auto type = listType(arguments->value("--type", "playlist"));
    if (!type)
        return nullptr;
    const std::shared_ptr<librarian::Database> database = libraryOf(context, arguments->value("--drive"));
    if (!database)
        return nullptr;
    const std::shared_ptr<librarian::List> list = findList(*database, *type, arguments->operands[0]);
    if (!list)
        return nullptr;
    long long targetId = librarian::Librarian::kInvalidListId;
    if (arguments->operands.size() == 2) {
        const std::shared_ptr<librarian::List> target = findList(*database, *type, arguments->operands[1]);
        if (!target)
            return nullptr;
        targetId = target->getUniqueId();
    }
    const InsertListOptions::Option option = arguments->has("--before") ? InsertListOptions::Before
        : arguments->has("--after")                                     ? InsertListOptions::After
                                                                        : InsertListOptions::Into;
    const auto ordering = number(arguments->value("--ordering", QString::number(list->_ordering.getValue())));
    if (!ordering)
        return nullptr;
    return std::make_unique<PrintedMoveJob>(
        printedBy(context), librarian, list->getUniqueId(), targetId, option, *ordering);
}

std::unique_ptr<Job> makeRemove(ToolContext& context, const QStringList& given)
{
    const std::shared_ptr<librarian::Librarian>& librarian = context.librarian;
    const auto arguments = parse(given, { "--type", "--kind", "--drive" }, {});
    if (!arguments || arguments->operands.size() != 1)
        return nullptr;
    const auto type = listType(arguments->value("--type", "playlist"));
    const auto kind = number(arguments->value("--kind", "1"));
    if (!type || !kind)
        return nullptr;
    QStringList path;
    for (const std::string& title : listPath(arguments->operands.first()))
        path.append(QString::fromStdString(title));
    const QString drive = arguments->value("--drive");
    // The lists go from the drive named, else from every drive.
    if (drive.isEmpty() ? !holdEveryDriveLibraryForRun(context)
                        : !holdDriveLibrariesForRun(context, { QFileInfo(drive).absoluteFilePath().toStdString() }))
        return nullptr;
    return std::make_unique<PrintedRemoveJob>(printedBy(context), librarian, path, *type,
        static_cast<librarian::EDatabaseType>(*kind), drive.isEmpty() ? drive : QFileInfo(drive).absoluteFilePath());
}

std::unique_ptr<Job> makeRenumber(ToolContext& context, const QStringList& given)
{
    const auto arguments = parse(given, { "--by", "--drive" }, { "--desc" });
    if (!arguments || arguments->operands.size() != 1)
        return nullptr;
    static const std::map<QString, int> kColumns { { "title", librarian::TrackColumnTitle },
        { "artist", librarian::TrackColumnArtist }, { "filename", librarian::TrackColumnFilename } };
    const QString by = arguments->value("--by", "title");
    const auto named = kColumns.find(by);
    const std::optional<int> column = named != kColumns.end() ? std::optional<int>(named->second) : number(by);
    if (!column)
        return nullptr;
    const std::shared_ptr<librarian::Database> database = libraryOf(context, arguments->value("--drive"));
    if (!database)
        return nullptr;
    const std::shared_ptr<librarian::List> list = findList(*database, librarian::Playlist, arguments->operands.first());
    if (!list)
        return nullptr;
    const librarian::TrackOrdering ordering { { static_cast<librarian::ETrackColumn>(*column),
        arguments->has("--desc") ? librarian::OrderDescending : librarian::OrderAscending } };
    return std::make_unique<RenumberListJob>(list->getTrackCollection(ordering, librarian::DatabaseInterruptor()));
}

} // namespace listcommands
