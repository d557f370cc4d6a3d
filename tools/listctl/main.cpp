// listctl [--verbose] --library DIR --device-roots DIR COMMAND ...
// The list trees' controllers as the client makes them, on the headless
// client tree of browsertool (folder-backed drives below the device roots).
//   tree --kind crates|playlists|history [--json]
//       reads the tree and prints whether it is empty ("isEmpty true|false",
//       with --json {"isEmpty":...}), then each item in pre-order: its depth
//       and the model's values (with --json one object a line, the role names
//       as keys; else depth, title, track count, unique id, "folder")
//   follow --kind K --rename A/B TITLE
//       renames the list A/B (titles joined by "/") through a job on the job
//       queue and prints the milliseconds until the tree shows the new title
//   sorting --kind K [--store ROLE:asc|desc,...]
//       prints the tree's column sorting as restored ("ROLE:asc|desc" each,
//       comma-separated, "-" for none); with --store the tree keeps the
//       given one, which is written to the settings store at the end
//   select --kind K A/B
//       selects the list A/B (titles below the tree's top item joined by "/";
//       "" for the top item itself) as a click does and prints, as JSON, the
//       published selectedPath and selectedTitle, the shown collection's
//       collectionType and its tracks (file paths in shown order)
//   filter --kind K A/B [--bpm-tolerance I] [--key-compatibility I]
//          [--select COLUMN=TEXT ...] [--json]
//       shows the list as select does, then makes each selection in the box
//       of COLUMN (genre, artist, album, bpm, key) on the row drawn as TEXT
//       once the previous search completed, and prints the boxes (column,
//       rows as drawn, selected rows), the filters (column: values) and the
//       tracks; without --json one "key value" line each
//   create [--folder] [UNDER] | rename A/B TITLE | move SRC DST --option
//   before|into|after | remove A/B | export A/B FILE | drop A/B (--files
//   PATH... | --tracks ID...) | renumber A/B  (each with --kind K)
//       changes the tree as its buttons, drops and menus do, waits for the
//       jobs started and prints the tree as `tree` does
//   prepare [--device PATH] steps...
//       the drive's prepare list (four decks); the steps run in the order
//       given: --add FILE..., --insert ROW FILE..., --load ROW --deck N,
//       --complete N and --fail N (the deck's trigger set from a worker
//       thread); the list is printed first and after each step (paths, "--")
// Settings are kept under the program's organisation and application names.
#include "librarianoptions.h"
#include "pendingwork.h"

#include "VantorIdentity.h"
#include "client/VantorLibrarianChildren.h"
#include "lists/FilterBoxController.h"
#include "lists/ListsController.h"
#include "lists/PreparelistController.h"

#include "preferences/PreferencePaths.h"
#include "preferences/PreferencesControl.h"
#include "preferences/ProfilePreferencesControl.h"

#include "libjobs/browser/librarybrowserjobs.h"
#include "libjobs/calltask.h"
#include "libjobs/collection/collectionjob.h"
#include "libjobs/lists/getliststructurejob.h"

#include "library/libraryaccess/listsmodel.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/models/abstractcollectionmodel.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/stringtranslator.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/mimedata.h"
#include "ulvo/wallclocktimeservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace
{

int usage()
{
    std::cerr << "usage: listctl [--verbose] --library DIR --device-roots DIR\n"
                 "         tree --kind crates|playlists|history [--json]\n"
                 "       | follow --kind crates|playlists|history --rename A/B TITLE\n"
                 "       | sorting --kind crates|playlists|history [--store ROLE:asc|desc,...]\n"
                 "       | select --kind crates|playlists|history A/B\n"
                 "       | filter --kind crates|playlists|history A/B [--bpm-tolerance I] [--key-compatibility I]\n"
                 "              [--select COLUMN=TEXT ...] [--json]\n"
                 "       | create --kind K [--folder] [UNDER] | rename --kind K A/B TITLE\n"
                 "       | move --kind K SRC DST --option before|into|after | remove --kind K A/B\n"
                 "       | export --kind K A/B FILE | drop --kind K A/B (--files PATH... | --tracks ID...)\n"
                 "       | renumber --kind K A/B\n"
                 "       | prepare [--device PATH] [--add FILE...] [--insert ROW FILE...] [--load ROW --deck N]\n"
                 "              [--complete N] [--fail N] ...\n";
    return 2;
}

const QStringList& editCommands()
{
    static const QStringList commands { QStringLiteral("create"), QStringLiteral("rename"), QStringLiteral("move"),
        QStringLiteral("remove"), QStringLiteral("export"), QStringLiteral("drop"), QStringLiteral("renumber") };
    return commands;
}

int fail(const std::string& why)
{
    std::cerr << "error: " << why << '\n';
    return 1;
}

// Runs the event loop until the condition holds; false after the limit.
bool pumpUntil(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

QJsonValue jsonValue(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QJsonValue(static_cast<qint64>(value.toLongLong()));
    default:
        return value.toString();
    }
}

void print(const ListsModel& model, const QModelIndex& parent, int depth, bool json)
{
    const QHash<int, QByteArray> names = model.roleNames();
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex item = model.index(row, 0, parent);
        if (json) {
            QJsonObject object { { QStringLiteral("depth"), depth } };
            for (int role = 0; role < ListsModel::LastAdditionalRole; ++role)
                if (names.contains(role) && model.hasData(item, role))
                    object.insert(QString::fromLatin1(names.value(role)), jsonValue(model.data(item, role)));
            std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << '\n';
        } else {
            std::cout << depth << '\t' << model.data(item, AbstractDatabaseModel::DisplayRole).toString().toStdString()
                      << '\t' << model.data(item, ListsModel::TrackCountRole).toString().toStdString() << '\t'
                      << model.data(item, ListsModel::UniqueIdRole).toString().toStdString()
                      << (model.data(item, ListsModel::IsFolderRole).toBool() ? "\tfolder" : "") << '\n';
        }
        print(model, item, depth + 1, json);
    }
}

// The headless client tree of browsertool with the desktop's configuration.
class ClientTree
{
public:
    ClientTree(const tools::LibrarianOptions& options, std::shared_ptr<librarian::Librarian> librarian)
        : m_librarian(std::move(librarian))
        , m_map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        m_map->captureIdleThreadId();
        m_map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
        // What the four decks report about a load.
        for (int deck = 1; deck <= 4; ++deck)
            for (const char* name : { "SongLoadingComplete", "SongLoadingFailed" })
                m_map->registerProperty("/Engine/Deck" + std::to_string(deck) + "/Track/" + name,
                    ActionTriggerTranslator::createInitialState(), true);
        m_client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", m_map.get(), false));
        m_preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(m_client.get(), m_map.get(), nullptr));
        m_client->addChildNode(m_preferences.get());
        (void)m_client->registerProperty("SupportedFileTypes",
            StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false),
            StateNode::Force);
        m_jobs = ulvo::refptr<JobController>(new JobController(nullptr, m_map.get()));
        m_devices = ulvo::refptr<ulvoDeviceManager>(new ulvoDeviceManager(nullptr, true));
        for (const std::string& drive : tools::drivesBelow(QDir(options.roots).absolutePath()))
            m_devices->hotPlugger()->addFolderDrive(QString::fromStdString(drive));
        m_children = std::make_unique<VantorLibrarianChildren>(m_map.get(), &m_timer, m_librarian, m_jobs);
        LibrarianControllerSetup setup;
        setup.timer = &m_timer;
        setup.librarian = m_librarian;
        setup.deviceManager = m_devices;
        setup.jobController = m_jobs;
        setup.defaultDevicePath = QDir(options.library).absolutePath().toStdString();
        setup.children = m_children.get();
        setup.preferences = PreferencePaths::library(m_map.get());
        setup.browserJobs = std::make_shared<LibraryBrowserJobs>();
        m_controller = ulvo::refptr<LibrarianController>(new LibrarianController(m_client.get(), m_map.get(), setup));
        // Keys are named in the key display mode, as the client does it.
        const QPointer<LibrarianCollectionController> collection(
            qobject_cast<LibrarianCollectionController*>(m_controller->collectionControllerObject()));
        m_librarian->setFunctionToGetKeyDisplayMode(
            [collection] { return collection ? collection->keyNotation() : 0; });
        m_map->updateObservers();
        QCoreApplication::processEvents();
    }
    ~ClientTree()
    {
        m_controller->prepareExit();
        LibrarianController* const held = m_controller.detach();
        held->releaseNow();
        QCoreApplication::processEvents();
    }
    ClientTree(const ClientTree&) = delete;
    ClientTree& operator=(const ClientTree&) = delete;

    ListsController* lists(const QString& kind) const
    {
        QObject* object = nullptr;
        if (kind == QLatin1String("crates"))
            object = m_controller->cratesControllerPtr();
        else if (kind == QLatin1String("playlists"))
            object = m_controller->playlistsControllerPtr();
        else if (kind == QLatin1String("history"))
            object = m_controller->historylistsControllerPtr();
        return qobject_cast<ListsController*>(object);
    }
    // Reads the tree again and waits until this read is applied; false (and
    // said why) when it was not, or a job of it ended without success.
    [[nodiscard]] bool read(ListsController& lists) const
    {
        // The first reads of the client tree end before: replaced by this
        // one, they would end aborted.
        if (!pumpUntil([this] { return !m_jobs->hasJobs(); }, 60000)) {
            std::cerr << "not done: the first reads did not end within 60 s\n";
            return false;
        }
        bool updated = false;
        const QMetaObject::Connection connection
            = QObject::connect(&lists, &ListsController::modelStructureUpdated, [&updated] { updated = true; });
        tools::PendingWork work;
        work.watch(m_jobs);
        lists.reReadStructure();
        const bool finished = work.finish();
        QObject::disconnect(connection);
        if (finished && !updated)
            std::cerr << "not done: the tree was not read\n";
        return finished && updated;
    }
    // Waits for every job and edit started; false when one did not succeed.
    // The reads of the shown list and of the tree are not the change: one
    // that a newer read replaced ends aborted, as in the program (`read`
    // checks the last read of the tree).
    [[nodiscard]] bool finish() const
    {
        tools::PendingWork work;
        work.watch(m_jobs, [](const ThreadWeaver::JobInterface& job) {
            return dynamic_cast<const CollectionJob*>(&job) || dynamic_cast<const GetListStructureJob*>(&job);
        });
        work.watch(m_controller);
        return work.finish();
    }
    JobController& jobs() const { return *m_jobs; }
    librarian::Librarian& librarian() const { return *m_librarian; }
    LibrarianController& controller() const { return *m_controller; }
    StateMap& map() const { return *m_map; }

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::refptr<StateMap> m_map;
    ulvo::refptr<RefcountedStateNode> m_client;
    ulvo::refptr<PreferencesControl> m_preferences;
    ulvo::refptr<JobController> m_jobs;
    ulvo::refptr<ulvoDeviceManager> m_devices;
    ulvo::WallClockTimeService m_timer;
    std::unique_ptr<VantorLibrarianChildren> m_children;
    ulvo::refptr<LibrarianController> m_controller;
};

// "--kind K" and the other options: the kind and the remaining words.
std::optional<QString> option(QStringList& words, const QString& name)
{
    const int at = words.indexOf(name);
    if (at < 0 || at + 1 >= words.size())
        return std::nullopt;
    const QString value = words.at(at + 1);
    words.removeAt(at);
    words.removeAt(at);
    return value;
}

int tree(ClientTree& client, ListsController& lists, QStringList words)
{
    const bool json = words.removeAll(QStringLiteral("--json")) > 0;
    if (!words.isEmpty())
        return usage();
    if (!client.read(lists))
        return fail("the tree was not read");
    if (json)
        std::cout << "{\"isEmpty\":" << (lists.getIsEmpty() ? "true" : "false") << "}\n";
    else
        std::cout << "isEmpty " << (lists.getIsEmpty() ? "true" : "false") << '\n';
    print(*lists.listModel(), QModelIndex(), 0, json);
    return 0;
}

int follow(ClientTree& client, ListsController& lists, QStringList words)
{
    const std::optional<QString> path = option(words, QStringLiteral("--rename"));
    if (!path || words.size() != 1)
        return usage();
    const QString title = words.front();
    if (!client.read(lists))
        return fail("the tree was not read");
    std::vector<std::string> titles;
    for (const QString& part : path->split(QLatin1Char('/'), Qt::SkipEmptyParts))
        titles.push_back(part.toStdString());
    auto list = std::make_shared<librarian::List>();
    if (titles.empty()
        || client.librarian().getListByListPath(
               static_cast<librarian::EListType>(lists.getListType()), titles, lists.getDatabaseType(), *list)
            != librarian::Ok)
        return fail("no list " + path->toStdString());
    // Where the renamed list shows: the first element of the shown path is
    // the tree's root item.
    const QStringList rootPath = lists.getListPathStringList(lists.getRootModelIndex());
    if (rootPath.isEmpty())
        return fail("the tree has no root");
    QStringList shown = rootPath + path->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    shown.back() = title;
    // -1 until the job has run, then the library's answer.
    auto result = std::make_shared<std::atomic<int>>(-1);
    QElapsedTimer clock;
    clock.start();
    client.jobs().enqueueJob(new CallTask([list, title, result] { result->store(list->rename(title.toStdString())); }),
        QStringLiteral("Rename list"));
    const ListsModel& model = *lists.listModel();
    const auto shows = [&] { return model.getIndexByListPath(shown).isValid(); };
    if (!pumpUntil([&] { return shows() || (result->load() > 0); }, 60000))
        return fail("the tree did not show the new title within 60 s");
    if (result->load() > 0)
        return fail("the library refused the rename: code " + std::to_string(result->load()));
    std::cout << clock.elapsed() << '\n';
    return 0;
}

int sorting(ListsController& lists, QStringList words)
{
    const std::optional<QString> store = option(words, QStringLiteral("--store"));
    if (!words.isEmpty())
        return usage();
    QStringList shown;
    for (const auto& pair : LibrarianCollectionModel::convertFromLibrarianSorting(lists.columnSorting(), true))
        shown << QString::fromLatin1(AbstractCollectionModel::kRoleNames.value(static_cast<int>(pair.first)))
                + (pair.second == Qt::DescendingOrder ? ":desc" : ":asc");
    std::cout << (shown.isEmpty() ? std::string("-") : shown.join(QLatin1Char(',')).toStdString()) << '\n';
    if (!store)
        return 0;
    LibrarianCollectionModel::ColumnSorting pairs;
    for (const QString& part : store->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int role = AbstractCollectionModel::keyForRole(part.section(QLatin1Char(':'), 0, 0));
        const QString direction = part.section(QLatin1Char(':'), 1);
        if (role == 0 || (direction != QLatin1String("asc") && direction != QLatin1String("desc")))
            return fail("cannot sort by " + part.toStdString());
        pairs.append({ static_cast<AbstractCollectionModel::Roles>(role),
            direction == QLatin1String("desc") ? Qt::DescendingOrder : Qt::AscendingOrder });
    }
    lists.setColumnSorting(pairs);
    return 0;
}

// The item at the titles below the tree's top item; invalid when missing.
QModelIndex itemAt(const ListsController& lists, const QString& path)
{
    const ListsModel& model = *lists.listModel();
    QModelIndex at = lists.getRootModelIndex();
    for (const QString& title : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QModelIndex next;
        for (int row = 0; row < model.rowCount(at) && !next.isValid(); ++row)
            if (model.data(model.index(row, 0, at), AbstractDatabaseModel::DisplayRole).toString() == title)
                next = model.index(row, 0, at);
        if (!next.isValid())
            return QModelIndex();
        at = next;
    }
    return at;
}

FilterBoxController* filterBoxOf(const ClientTree& client)
{
    return qobject_cast<FilterBoxController*>(client.controller().filterBoxControllerPtr());
}

LibrarianCollectionController* collectionOf(const ClientTree& client)
{
    return qobject_cast<LibrarianCollectionController*>(client.controller().collectionControllerObject());
}

// Until no job is left, the track list shows a complete collection and the
// filter boxes wait for nothing.
[[nodiscard]] bool settle(const ClientTree& client)
{
    LibrarianCollectionController* const collection = collectionOf(client);
    FilterBoxController* const boxes = filterBoxOf(client);
    return pumpUntil(
        [&] {
            const auto shown = collection->currentCollection();
            return !client.jobs().hasJobs() && !collection->hasCollectionJob()
                && collection->collectionModel()->pendingCollection() == nullptr && shown && shown->isComplete()
                && (!boxes || !boxes->isWaitingForFilterResult());
        },
        60000);
}

QJsonArray tracksOf(const LibrarianCollectionController& collection)
{
    QJsonArray tracks;
    const auto shown = collection.currentCollection();
    for (std::size_t i = 0; shown && i < shown->size(); ++i)
        if (const std::shared_ptr<librarian::Track> track = shown->getTrackAt(i))
            tracks.append(QString::fromStdString(track->getAbsoluteFilePath()));
    return tracks;
}

// Selects the list at `path` and waits for its collection; an error text
// when that did not happen.
std::optional<std::string> selectList(ClientTree& client, ListsController& lists, const QString& path)
{
    if (!client.read(lists))
        return std::string("the tree was not read");
    const QModelIndex index = itemAt(lists, path);
    if (!index.isValid())
        return "no list " + path.toStdString();
    lists.select(QVariant::fromValue(index));
    if (!settle(client))
        return std::string("the list was not shown within 60 s");
    return std::nullopt;
}

int selectCommand(ClientTree& client, ListsController& lists, QStringList words)
{
    if (words.size() != 1)
        return usage();
    if (const std::optional<std::string> error = selectList(client, lists, words.front()))
        return fail(*error);
    LibrarianCollectionController& collection = *collectionOf(client);
    const auto shown = collection.currentCollection();
    const QJsonObject result { { QStringLiteral("selectedPath"), lists.selectedPath() },
        { QStringLiteral("selectedTitle"), lists.selectedTitle() },
        { QStringLiteral("collectionType"), shown ? static_cast<int>(shown->getTrackCollectionType()) : 0 },
        { QStringLiteral("tracks"), tracksOf(collection) } };
    std::cout << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << '\n';
    return 0;
}

const std::vector<std::pair<const char*, librarian::ETrackColumn>>& filterColumnNames()
{
    static const std::vector<std::pair<const char*, librarian::ETrackColumn>> names { { "genre",
                                                                                          librarian::TrackColumnGenre },
        { "artist", librarian::TrackColumnArtist }, { "album", librarian::TrackColumnAlbum },
        { "bpm", librarian::TrackColumnBpmAnalyzed }, { "key", librarian::TrackColumnKey } };
    return names;
}

QString nameOf(librarian::ETrackColumn column)
{
    for (const auto& [name, named] : filterColumnNames())
        if (named == column)
            return QString::fromLatin1(name);
    return QString::number(static_cast<int>(column));
}

QJsonValue jsonOf(const librarian::ColumnValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return QString::fromStdString(*text);
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    if (const auto* number = std::get_if<int>(&value))
        return *number;
    if (const auto* number = std::get_if<long long>(&value))
        return static_cast<qint64>(*number);
    return QJsonValue();
}

// Sets the current index of a string-list preference; false when out of range.
[[nodiscard]] bool setPreference(ClientTree& client, const char* path, int index)
{
    const ulvo::refptr<Property> property = client.map().findProperty(path);
    auto* list = property ? qobject_cast<StringListTranslator*>(property->translator().get()) : nullptr;
    if (!list || index < 0 || index >= list->numStrings())
        return false;
    list->setCurrentIdx(index);
    QCoreApplication::processEvents();
    return true;
}

int filterCommand(ClientTree& client, ListsController& lists, QStringList words)
{
    const bool json = words.removeAll(QStringLiteral("--json")) > 0;
    const std::optional<QString> tolerance = option(words, QStringLiteral("--bpm-tolerance"));
    const std::optional<QString> compatibility = option(words, QStringLiteral("--key-compatibility"));
    QStringList selections;
    while (const std::optional<QString> selection = option(words, QStringLiteral("--select")))
        selections << *selection;
    if (words.size() != 1)
        return usage();
    FilterBoxController* const boxes = filterBoxOf(client);
    if (!boxes || boxes->models().empty())
        return fail("the library browser has no filter boxes");
    bool number = true;
    if (tolerance
        && (!setPreference(client, ProfilePreferencesControl::kBpmTolerancePath, tolerance->toInt(&number)) || !number))
        return fail("no BPM tolerance " + tolerance->toStdString());
    if (compatibility
        && (!setPreference(client, ProfilePreferencesControl::kKeyCompatibilityPath, compatibility->toInt(&number))
            || !number))
        return fail("no key compatibility " + compatibility->toStdString());
    if (const std::optional<std::string> error = selectList(client, lists, words.front()))
        return fail(*error);
    for (const QString& selection : selections) {
        const QString name = selection.section(QLatin1Char('='), 0, 0);
        const QString text = selection.section(QLatin1Char('='), 1);
        const auto named = std::find_if(filterColumnNames().begin(), filterColumnNames().end(),
            [&name](const auto& entry) { return name == QLatin1String(entry.first); });
        if (named == filterColumnNames().end() || !selection.contains(QLatin1Char('=')))
            return fail("no filter column " + name.toStdString());
        FilterCriteriaModel* const model = boxes->modelFor(named->second);
        int row = -1;
        for (int at = 0; model && at < model->rowCount() && row < 0; ++at)
            if (model->data(model->index(at, 0)).toString() == text)
                row = at;
        if (row < 0)
            return fail("the " + name.toStdString() + " box has no row " + text.toStdString());
        boxes->selectFilter(named->second, row);
        if (!settle(client))
            return fail("the search for " + selection.toStdString() + " did not end within 60 s");
    }

    QJsonArray shownBoxes;
    for (std::size_t i = 0; i < boxes->models().size(); ++i) {
        const FilterCriteriaModel& model = *boxes->models()[i];
        QJsonArray rows;
        QJsonArray selected;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString drawn = model.data(model.index(row, 0)).toString();
            rows.append(drawn);
            if (boxes->selectionModels()[i]->isSelected(model.index(row, 0)))
                selected.append(drawn);
        }
        shownBoxes.append(QJsonObject { { QStringLiteral("column"), nameOf(model.filteringCriteria()) },
            { QStringLiteral("rows"), rows }, { QStringLiteral("selected"), selected } });
    }
    QJsonObject filters;
    for (const auto& [column, values] : boxes->filters()) {
        QJsonArray shown;
        for (const librarian::ColumnValue& value : values)
            shown.append(jsonOf(value));
        filters.insert(nameOf(column), shown);
    }
    const QJsonArray tracks = tracksOf(*collectionOf(client));
    if (json) {
        const QJsonObject result { { QStringLiteral("boxes"), shownBoxes }, { QStringLiteral("filters"), filters },
            { QStringLiteral("tracks"), tracks } };
        std::cout << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << '\n';
        return 0;
    }
    for (const QJsonValue& box : shownBoxes) {
        const QJsonObject object = box.toObject();
        std::cout << "box " << object.value(QStringLiteral("column")).toString().toStdString() << '\t'
                  << QJsonDocument(object.value(QStringLiteral("rows")).toArray())
                         .toJson(QJsonDocument::Compact)
                         .toStdString()
                  << '\t'
                  << QJsonDocument(object.value(QStringLiteral("selected")).toArray())
                         .toJson(QJsonDocument::Compact)
                         .toStdString()
                  << '\n';
    }
    for (auto it = filters.begin(); it != filters.end(); ++it)
        std::cout << "filter " << it.key().toStdString() << '\t'
                  << QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact).toStdString() << '\n';
    for (const QJsonValue& track : tracks)
        std::cout << "track " << track.toString().toStdString() << '\n';
    return 0;
}

// --- editing: each command waits for what it started, reads the tree
// again and prints it as `tree` does.

int printAfter(ClientTree& client, ListsController& lists)
{
    if (!client.finish())
        return fail("the change did not succeed");
    if (!client.read(lists))
        return fail("the tree was not read");
    print(*lists.listModel(), QModelIndex(), 0, false);
    return 0;
}

int editCommand(ClientTree& client, ListsController& lists, const QString& command, QStringList words)
{
    if (!client.read(lists))
        return fail("the tree was not read");
    const auto itemOf = [&lists](const QString& path) { return QVariant::fromValue(itemAt(lists, path)); };
    if (command == QLatin1String("create")) {
        const bool folder = words.removeAll(QStringLiteral("--folder")) > 0;
        if (words.size() > 1)
            return usage();
        const QModelIndex under = itemAt(lists, words.isEmpty() ? QString() : words.front());
        if (!under.isValid())
            return fail("no list " + words.value(0).toStdString());
        lists.createList(QVariant::fromValue(under), folder);
    } else if (command == QLatin1String("rename")) {
        if (words.size() != 2)
            return usage();
        const QModelIndex item = itemAt(lists, words.at(0));
        if (!item.isValid())
            return fail("no list " + words.at(0).toStdString());
        if (!lists.isRenamingValid(QVariant::fromValue(item), words.at(1)))
            return fail("the title " + words.at(1).toStdString() + " is refused");
        lists.renameList(QVariant::fromValue(item), words.at(1));
    } else if (command == QLatin1String("move")) {
        const std::optional<QString> where = option(words, QStringLiteral("--option"));
        const QStringList options { QStringLiteral("before"), QStringLiteral("into"), QStringLiteral("after") };
        if (!where || !options.contains(*where) || words.size() != 2)
            return usage();
        const QModelIndex source = itemAt(lists, words.at(0));
        const QModelIndex destination = itemAt(lists, words.at(1));
        if (!source.isValid() || !destination.isValid())
            return fail("no list " + (source.isValid() ? words.at(1) : words.at(0)).toStdString());
        const QString from = lists.getListPath(source);
        const QString to = lists.getListPath(destination);
        if (!lists.isMovementOfListValid(from, to))
            return fail("that move is not possible");
        // Before 0, Into 1, After 2: the order of InsertListOptions.
        lists.moveList(from, to, static_cast<int>(options.indexOf(*where)));
    } else if (command == QLatin1String("remove")) {
        if (words.size() != 1 || !itemOf(words.front()).value<QModelIndex>().isValid())
            return words.size() != 1 ? usage() : fail("no list " + words.front().toStdString());
        lists.removeList(itemOf(words.front()));
    } else if (command == QLatin1String("export")) {
        if (words.size() != 2)
            return usage();
        if (!itemOf(words.at(0)).value<QModelIndex>().isValid())
            return fail("no list " + words.at(0).toStdString());
        lists.exportList(QFileInfo(words.at(1)).absoluteFilePath(), itemOf(words.at(0)));
    } else if (command == QLatin1String("drop")) {
        if (words.size() < 3 || (words.at(1) != QLatin1String("--files") && words.at(1) != QLatin1String("--tracks")))
            return usage();
        const QVariant target = itemOf(words.at(0));
        if (!target.value<QModelIndex>().isValid())
            return fail("no list " + words.at(0).toStdString());
        const bool files = words.at(1) == QLatin1String("--files");
        const QStringList values = words.mid(2);
        ulvoMimeData drop;
        if (files) {
            QList<QUrl> urls;
            for (const QString& file : values)
                urls << QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
            drop.insert(QStringLiteral("text/uri-list"), QVariant::fromValue(urls));
        } else {
            drop.insert(QStringLiteral("semicolon-separated-list/Vantor/Browser"), values);
        }
        lists.addTracksFromMimeData(target, &drop);
    } else if (command == QLatin1String("renumber")) {
        if (words.size() != 1)
            return usage();
        if (const std::optional<std::string> error = selectList(client, lists, words.front()))
            return fail(*error);
        lists.renumberByOrder();
    } else {
        return usage();
    }
    return printAfter(client, lists);
}

// --- the prepare list: steps in the order given, the list printed after
// each (one file path a line, then "--").

std::optional<long long> trackOf(const ClientTree& client, const QString& file)
{
    const std::shared_ptr<librarian::Track> track
        = client.librarian().findTrackByPath(QFileInfo(file).absoluteFilePath().toStdString());
    if (!track)
        return std::nullopt;
    return track->getUniversalId();
}

void printPrepareList(const ClientTree& client, const PreparelistController& prepare)
{
    const std::shared_ptr<librarian::TrackCollection> shown = prepare.getDisplayedCollection();
    for (const long long id : shown ? shown->getData() : std::vector<long long>()) {
        const std::shared_ptr<librarian::Track> track = client.librarian().getTrackByUniversalId(id);
        std::cout << (track ? track->getAbsoluteFilePath() : std::to_string(id)) << '\n';
    }
    std::cout << "--\n";
}

// Pulses a deck's trigger (on and at once off) from a thread of its own, as
// the deck reports a load, and hands the prepare list what the pulse posted.
bool fireTrigger(ClientTree& client, int deck, const char* name)
{
    const ulvo::refptr<Property> property
        = client.map().findProperty("/Engine/Deck" + std::to_string(deck) + "/Track/" + name);
    if (!property || !dynamic_cast<ActionTriggerTranslator*>(property->translator().get()))
        return false;
    std::thread worker([property] {
        const ulvo::refptr<Translator> translator = property->translator();
        static_cast<ActionTriggerTranslator*>(translator.get())->trigger();
    });
    worker.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return true;
}

int prepareCommand(ClientTree& client, QStringList words)
{
    auto* prepare = qobject_cast<PreparelistController*>(client.controller().preparelistControllerObject());
    if (!prepare)
        return fail("no prepare list");
    const auto settled = [&] {
        return client.finish()
            && pumpUntil([&] { return !client.jobs().hasJobs() && prepare->getDisplayedCollection(); }, 60000);
    };
    if (const std::optional<QString> device = option(words, QStringLiteral("--device")))
        prepare->selectedDeviceChanged(QFileInfo(*device).absoluteFilePath());
    if (!settled())
        return fail("the prepare list was not shown within 60 s");
    printPrepareList(client, *prepare);
    const auto isStep = [](const QString& word) { return word.startsWith(QLatin1String("--")); };
    while (!words.isEmpty()) {
        const QString step = words.takeFirst();
        QStringList values;
        while (!words.isEmpty() && !isStep(words.front()))
            values << words.takeFirst();
        if (step == QLatin1String("--add") || step == QLatin1String("--insert")) {
            int row = -1;
            if (step == QLatin1String("--insert")) {
                bool isNumber = false;
                row = values.isEmpty() ? -1 : values.takeFirst().toInt(&isNumber);
                if (!isNumber)
                    return usage();
            }
            QVector<int64_t> ids;
            for (const QString& file : values) {
                const std::optional<long long> id = trackOf(client, file);
                if (!id)
                    return fail(file.toStdString() + " is not in the library");
                ids << *id;
            }
            prepare->insertTracks(ids, row);
        } else if (step == QLatin1String("--load")) {
            const std::optional<QString> deck = option(words, QStringLiteral("--deck"));
            bool rowIsNumber = false;
            bool deckIsNumber = false;
            const int loadRow = values.size() == 1 ? values.front().toInt(&rowIsNumber) : 0;
            const int loadDeck = deck ? deck->toInt(&deckIsNumber) : 0;
            if (!rowIsNumber || !deckIsNumber)
                return usage();
            prepare->setIndexForLoadingDeck(loadRow, loadDeck);
        } else if (step == QLatin1String("--complete") || step == QLatin1String("--fail")) {
            if (values.size() != 1)
                return usage();
            const char* name = step == QLatin1String("--complete") ? "SongLoadingComplete" : "SongLoadingFailed";
            if (!fireTrigger(client, values.front().toInt(), name))
                return fail("no deck " + values.front().toStdString());
        } else {
            return usage();
        }
        if (!settled())
            return fail("the prepare list did not settle within 60 s");
        printPrepareList(client, *prepare);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    VantorIdentity::publish(&application);
    const std::optional<tools::LibrarianOptions> options = tools::parseLibrarianOptions(application.arguments());
    if (!options)
        return usage();
    QStringList words = options->rest;
    const std::optional<QString> kind
        = options->command == QLatin1String("prepare") ? QString() : option(words, QStringLiteral("--kind"));
    if (!kind)
        return usage();
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;
    ClientTree client(*options, librarian);
    if (options->command == QLatin1String("prepare")) {
        const int code = prepareCommand(client, words);
        return !client.finish() && code == 0 ? 1 : code;
    }
    ListsController* lists = client.lists(*kind);
    if (!lists)
        return usage();
    int code = 0;
    if (options->command == QLatin1String("tree"))
        code = tree(client, *lists, words);
    else if (options->command == QLatin1String("follow"))
        code = follow(client, *lists, words);
    else if (options->command == QLatin1String("sorting"))
        code = sorting(*lists, words);
    else if (options->command == QLatin1String("select"))
        code = selectCommand(client, *lists, words);
    else if (options->command == QLatin1String("filter"))
        code = filterCommand(client, *lists, words);
    else if (editCommands().contains(options->command))
        code = editCommand(client, *lists, options->command, words);
    else
        return usage();
    // What the command started ends before the exit, and counts.
    if (!client.finish() && code == 0)
        code = 1;
    return code;
}
