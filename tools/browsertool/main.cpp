// browsertool --library DIR --device-roots DIR [--config desktop|KS05|Tessaro|ULVODJ|Player] [--decks N]
//   [--state FILE] session
// A headless client tree with the least preferences, a real librarian, job
// controller and folder-backed drives, and the library browser's root made
// as the client makes it. Commands on standard input, one a line:
//   tree PATH            the properties and nodes below PATH, a line each
//   get PATH             the property's value as text
//   set PATH VALUE       true/false, a text, a list entry or index, a URL;
//                        a byte array takes the text or "@FILE", the file's
//                        bytes (get prints a byte array as "N bytes")
//   call OBJECT.NAME [ARG...]   a slot or invokable of librarian, collection,
//                        preparelist, model or devices (text arguments), or
//                        a property read
//   show all|crate A/B|playlist A/B|folder DIR [--search TEXT] [--order ROLE:asc|desc,...]
//                        shows that collection in the track list (settings as
//                        a list tree makes them) and waits until it is complete
//   rows [ROLE...]       the track list's rows, the roles' values tab-separated
//                        (default: song artist bpm key)
//   edit ROW ROLE VALUE  sets a role of a row (prints setData's answer)
//   select ROW...        selects those rows of the track list, the first current
//   jobs                 every job queued so far, in the order queued, a
//                        line each: the status bar's kind (adding,
//                        analysing, importing, exporting, other), the title,
//                        the last progress and status, tab-separated
//   drop crates|library PATH  hands one file or folder (the rest of the line)
//                        over as the crates tree (a folder: a new crate of
//                        its name) or the track list (the library only) does;
//                        fails when nothing was queued; then wait
//   mime INDEX [ids=TEXT] [source=NAME] [files=PATH,...]
//                        a drop on the track list at INDEX, its data filled
//                        as the interface's plug-in fills it (the ids split
//                        at ";", empty parts dropped; the files as URLs);
//                        then waits until the list is no longer inserting
//                        and the jobs are done (a move: until it is done);
//                        fails when nothing was queued
//   mount DIR            a folder drive enters the hot plugger's registry;
//                        prints the notification ("6 DIR") once handled
//   unmount DIR          the folder drive leaves it (pulled out); prints "7 DIR"
//   in-use PATH          whether anything is loaded from the drive folder:
//                        "deck", "clip", "drum" and "zone" with true or false
//   corrupt PATH         the device of the drive folder is reported corrupt
//                        from a worker thread, as the librarian reports it;
//                        prints "corrupt DIR" for each drive now listed corrupt
//   watch OBJECT         from now on every signal of librarian, collection,
//                        preparelist, model or devices, a line each:
//                        "OBJECT.signal(argument, ...)", a model index as
//                        "QModelIndex(ROW, COLUMN)"; for devices also
//                        every change of a property of its node, printed
//                        as "PATH VALUE" with the value as get prints it
//   qml FILE [MS]        FILE in a QML engine of its own (offscreen) with the
//                        library controller as "librarianController" and the
//                        browser's context properties, until it calls
//                        Qt.quit() or MS (default 1000) passed; its console
//                        on standard output; its errors fail the command
//   files select PATH    the file browser selects the folder (with "Files" on
//                        show) and waits until its tracks are shown
//   files tracks         the shown collection's file paths in its order
//   files label PATH     the file browser's label of a network path
//   folders ROOT         the folder model's rows of ROOT once listed:
//                        "folder <name>" a line
//   echo TEXT            the text
//   wait [MS]            until the job controller is idle and no drive search
//                        runs (at most MS)
// Each deck's "/Engine/Deck<K>/LoadToDeck" stands for the deck (no engine
// runs here): the browser's load actions and drops on a deck write the
// track's path there, which get reads.
// At the end: exit preparation, the state saved with --state, release. A
// failed command is told on standard error and fails the run. Settings are
// kept under the program's organisation and application names.
#include "librarianoptions.h"
#include "qmlrun.h"
#include "signalprinter.h"

#include "VantorIdentity.h"
#include "client/VantorLibrarianChildren.h"
#include "devices/FileBrowserController.h"
#include "devices/FolderModel.h"

#include "engine/preferences/locationcontrol.h"
#include "preferences/PreferencePaths.h"
#include "preferences/PreferencesControl.h"
#include "state/translators/actiontranslators.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"

#include "libjobs/browser/librarybrowserjobs.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "devices/testing/hotplugrecorder.h"
#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"

#include "jobs/framework/jobcontroller.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/urltranslator.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/mimedata.h"

#include "ulvo/wallclocktimeservice.h"
#include "ulvo/timeservice.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMetaMethod>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kVersion = "1.3.3";

using IdleThreadTimeService = ulvo::WallClockTimeService;

ulvo::refptr<LocationControl> makeLocations(RefcountedStateNode* client, StateMap* map)
{
    ulvo::refptr<LocationControl> locations(new LocationControl(client, map));
    client->addChildNode(locations.get());
    locations->initFirstStage();
    locations->setBasePath(QDir::cleanPath(QCoreApplication::applicationDirPath()));
    return locations;
}

int usage()
{
    std::cerr << "usage: browsertool --library DIR --device-roots DIR [--config desktop|KS05|Tessaro|ULVODJ|Player] "
                 "[--decks N] [--state FILE] session\n";
    return 2;
}

std::map<std::string, std::string> configurationFor(const QString& name, int decks)
{
    std::map<std::string, std::string> keys { { "NumberOfDecks", std::to_string(decks) } };
    const auto integrate = [&keys] {
        for (const char* key : { "IntegrateITunes", "IntegrateSerato", "IntegrateTraktor", "IntegrateRekordBox" })
            keys[key] = "True";
    };
    if (name == "desktop") {
        integrate();
        keys["ZoneOut"] = "True";
    } else if (name == "KS05" || name == "Tessaro") {
        integrate();
        keys["Name"] = name.toStdString();
        keys["LockDeckType"] = "True";
        keys["ZVX7000Support"] = "True";
    } else if (name == "ULVODJ") {
        keys["Name"] = "ULVODJ";
    } else if (name == "Player") {
        keys["Player"] = "True";
    } else {
        return {};
    }
    return keys;
}

QString valueText(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (!translator)
        return {};
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
        return QString::number(StringListTranslatorUtils::currentIndexFromState(property->state())) + QLatin1Char(' ')
            + list->getQStringList().join(QLatin1Char('|'));
    if (TwoStateTranslator::isTwoStateType(property->stateType()))
        return TwoStateTranslator::getStateFromState(property->state()) ? QStringLiteral("true")
                                                                        : QStringLiteral("false");
    if (auto* bytes = qobject_cast<ByteArrayTranslator*>(translator.get()))
        return QString::number(bytes->getByteArray().size()) + QStringLiteral(" bytes");
    return translator->string();
}

// An action trigger raised by its text, as the interface shows it.
bool raiseTrigger(const ulvo::refptr<Property>& property, const QString& value)
{
    if (!property || property->stateType() != ActionTriggerTranslator::kStateType || value != QLatin1String("Trigger"))
        return false;
    const ulvo::refptr<Translator> translator = property->translator();
    auto* trigger = qobject_cast<TwoStateTranslator*>(translator.get());
    if (trigger)
        trigger->toggle(true);
    return trigger != nullptr;
}

// A list's entries one a line, the selected one marked "* ".
QStringList entryLines(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    if (!list)
        return {};
    QStringList lines;
    const QStringList entries = list->getQStringList();
    for (int i = 0; i < entries.size(); ++i)
        lines << (i == list->currentIdx() ? QStringLiteral("* ") : QStringLiteral("  ")) + entries.at(i);
    return lines;
}

bool setValue(StateMap& map, const ulvo::refptr<Property>& property, const QString& value)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (!translator)
        return false;
    if (raiseTrigger(property, value))
        return true;
    if (TwoStateTranslator::isTwoStateType(property->stateType())) {
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return false;
        qobject_cast<TwoStateTranslator*>(translator.get())->toggle(value == QLatin1String("true"));
        return true;
    }
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
        bool number = false;
        const int index = value.toInt(&number);
        const QStringList entries = list->getQStringList();
        if (number && index >= 0 && index < entries.size()) {
            list->setString(entries.at(index));
            return true;
        }
        if (!entries.contains(value))
            return false;
        list->setString(value);
        return true;
    }
    if (auto* text = qobject_cast<StringTranslator*>(translator.get())) {
        text->setString(value);
        return true;
    }
    if (auto* integer = qobject_cast<IntegerTranslator*>(translator.get())) {
        bool number = false;
        const int chosen = value.toInt(&number);
        if (!number)
            return false;
        integer->setUnnormalized(chosen);
        return true;
    }
    if (auto* bytes = qobject_cast<ByteArrayTranslator*>(translator.get())) {
        // "@FILE": the file's bytes; anything else the text itself.
        if (value.startsWith(QLatin1Char('@'))) {
            QFile file(value.mid(1));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            bytes->setByteArray(file.readAll());
        } else {
            bytes->setByteArray(value.toUtf8());
        }
        return true;
    }
    if (property->stateType() == UrlTranslator::kStateType) {
        map.sendStateReplace(property.get(), UrlTranslator::createInitialState(QUrl(value), false));
        return true;
    }
    return false;
}

// Prints each change of the properties below a path, as get prints them,
// on the main thread (jobs change some of them on theirs).
class PropertyPrinter : public Property::Observer, public ulvo::refcounted
{
public:
    PropertyPrinter(StateMap& map, const std::string& prefix)
    {
        for (const ulvo::refptr<Property>& property : map.propertiesInPathOrder())
            if (property->path().compare(0, prefix.size(), prefix) == 0 && property->translator()) {
                property->addObserver(this);
                m_watched.push_back(property);
            }
        // What adding an observer tells is no change.
        m_ready = true;
    }
    ~PropertyPrinter() override { m_alive->store(false); }
    // Stops watching (the properties hold the printer until then).
    void stop()
    {
        m_alive->store(false);
        for (const ulvo::refptr<Property>& property : m_watched)
            property->removeObserver(this);
        m_watched.clear();
    }
    void stateChanged(Property* property) override
    {
        if (!m_ready)
            return;
        const ulvo::refptr<Property> held(property);
        const std::shared_ptr<std::atomic<bool>> alive = m_alive;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [held, alive] {
                if (alive->load())
                    std::cout << held->path() << ' ' << valueText(held).toStdString() << '\n';
            },
            Qt::QueuedConnection);
    }

private:
    std::vector<ulvo::refptr<Property>> m_watched;
    std::atomic<bool> m_ready { false };
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

// The status bar's kind of a job, by its icon and title, as the skin's job
// state sorts them (a drive's Rekordbox export comes under the default icon).
QString statusBarKind(const QString& icon, const QString& title)
{
    if (title == QLatin1String("RekordBox Import"))
        return QStringLiteral("importing");
    static const std::map<QString, QString> kinds { { "AddTracks", "adding" }, { "RemoveTracks", "adding" },
        { "AnalyzeTracks", "analysing" }, { "UpdateITunes", "importing" }, { "UpdateSerato", "importing" },
        { "UpdateTraktor", "importing" }, { "UpdateRekordBox", "importing" }, { "ReimportMetadata", "importing" },
        { "SyncModifiedTracks", "importing" }, { "ZvxExport", "exporting" }, { "PackCrates", "exporting" },
        { "PackPlaylists", "exporting" } };
    const auto kind = kinds.find(icon);
    return kind == kinds.end() ? QStringLiteral("other") : kind->second;
}

// Every job the job controller lists from the record's making on, in the
// order queued, with its title and kind (read when it is listed, before a
// short job's node can go) and its last progress and status. The list
// changes on the queueing thread and a job's node on its own, so the record
// is kept under a lock.
class JobRecord : public Property::Observer, public ulvo::refcounted
{
public:
    JobRecord(StateMap& map, const JobController& jobs)
        : m_map(map)
        , m_node(jobs.absolutePropertyPath(""))
        , m_all(map.findProperty(jobs.absolutePropertyPath("AllJobs")))
    {
        if (m_all)
            m_all->addObserver(this);
    }
    // Stops watching (the properties hold the record until then).
    void stop()
    {
        std::vector<ulvo::refptr<Property>> watched;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (Job& job : m_jobs)
                for (ulvo::refptr<Property>* property : { &job.progress, &job.status })
                    if (*property)
                        watched.push_back(std::exchange(*property, ulvo::refptr<Property>()));
        }
        if (m_all)
            m_all->removeObserver(this);
        for (const ulvo::refptr<Property>& property : watched)
            property->removeObserver(this);
    }
    void stateChanged(Property* property) override
    {
        if (property == m_all.get()) {
            listed();
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (Job& job : m_jobs)
            if (property == job.progress.get())
                job.lastProgress = progressText(job.progress);
            else if (property == job.status.get())
                job.lastStatus = statusText(job.status);
    }
    QStringList lines() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const Job& job : m_jobs)
            out << QStringList { job.kind, job.title, job.lastProgress, job.lastStatus }.join(QLatin1Char('\t'));
        return out;
    }

private:
    struct Job {
        std::string name;
        QString title;
        QString kind;
        ulvo::refptr<Property> progress;
        ulvo::refptr<Property> status;
        QString lastProgress;
        QString lastStatus;
    };

    // The progress as the job shows it; "-" while it cannot tell.
    static QString progressText(const ulvo::refptr<Property>& progress)
    {
        const ulvo::refptr<Translator> translator = progress ? progress->translator() : ulvo::refptr<Translator>();
        auto* const value = qobject_cast<NormalizedFloatTranslator*>(translator.get());
        return value && value->editable() ? value->string() : QStringLiteral("-");
    }
    static QString statusText(const ulvo::refptr<Property>& status)
    {
        const ulvo::refptr<Translator> translator = status ? status->translator() : ulvo::refptr<Translator>();
        return translator ? translator->string() : QString();
    }

    void listed()
    {
        const ulvo::refptr<Translator> translator = m_all->translator();
        const auto* names = qobject_cast<StringListTranslator*>(translator.get());
        if (!names)
            return;
        const QStringList listedNames = names->getQStringList();
        {
            // A job that leaves the list without having started was taken
            // off the queue.
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (Job& job : m_jobs)
                if (job.lastStatus == QLatin1String("New") && !listedNames.contains(QString::fromStdString(job.name)))
                    job.lastStatus = QStringLiteral("Dequeued");
        }
        for (const QString& listedName : listedNames) {
            const std::string name = listedName.toStdString();
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                if (std::any_of(m_jobs.begin(), m_jobs.end(), [&](const Job& job) { return job.name == name; }))
                    continue;
            }
            const std::string base = m_node + "/" + name + "/";
            Job job { name, valueText(m_map.findProperty(base + "Name")), QString(),
                m_map.findProperty(base + "Progress"), m_map.findProperty(base + "Status"), {}, {} };
            job.kind = statusBarKind(valueText(m_map.findProperty(base + "Icon")), job.title);
            job.lastProgress = progressText(job.progress);
            job.lastStatus = statusText(job.status);
            const ulvo::refptr<Property> progress = job.progress;
            const ulvo::refptr<Property> status = job.status;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_jobs.push_back(std::move(job));
            }
            // Outside the lock: adding an observer may tell it at once.
            for (const ulvo::refptr<Property>& watched : { progress, status })
                if (watched)
                    watched->addObserver(this);
        }
    }

    StateMap& m_map;
    const std::string m_node;
    const ulvo::refptr<Property> m_all;
    mutable std::mutex m_mutex;
    std::vector<Job> m_jobs;
};

// The drive searches the controller asked for and those that ended: a
// mounted drive's library is found by a search on a thread of its own (at a
// low priority), and the upgrade it brings is queued only once it ends.
class DeviceSearches
{
public:
    // Before the controller's first pass of events: it asks for none sooner.
    explicit DeviceSearches(LibrarianController& controller)
    {
        QObject::connect(&controller, &LibrarianController::searchForNewDevices, &m_context, [this] { ++m_asked; });
        QObject::connect(&controller, &LibrarianController::deviceSearchFinished, &m_context, [this] { ++m_ended; });
    }
    bool running() const { return m_ended < m_asked; }

private:
    QObject m_context;
    quint64 m_asked = 0;
    quint64 m_ended = 0;
};

class Session
{
public:
    Session(StateMap& map, LibrarianController& librarian, JobController& jobs, const DeviceSearches& searches,
        const JobRecord& record)
        : m_map(map)
        , m_librarian(librarian)
        , m_jobs(jobs)
        , m_searches(searches)
        , m_record(record)
    {
    }
    ~Session()
    {
        if (m_propertyPrinter)
            m_propertyPrinter->stop();
    }
    // Until the job controller is idle; false (and said) after the limit.
    [[nodiscard]] bool finish(int limitMs) { return wait(limitMs); }

    // False after telling why on standard error.
    bool run(const QString& line)
    {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (command.isEmpty())
            return true;
        if (command == QLatin1String("echo"))
            return say(rest);
        if (command == QLatin1String("tree"))
            return tree(rest);
        if (command == QLatin1String("get")) {
            const ulvo::refptr<Property> property = m_map.findProperty(rest.toStdString());
            if (property && rest.endsWith(QLatin1String("/ProfileList")))
                return sayLines(entryLines(property));
            return property ? say(valueText(property)) : fail("no property " + rest);
        }
        if (command == QLatin1String("current"))
            return current(rest);
        if (command == QLatin1String("set")) {
            const QString path = rest.section(QLatin1Char(' '), 0, 0);
            const ulvo::refptr<Property> property = m_map.findProperty(path.toStdString());
            if (!property || !setValue(m_map, property, rest.section(QLatin1Char(' '), 1)))
                return fail("cannot set " + path);
            QCoreApplication::processEvents();
            return true;
        }
        if (command == QLatin1String("call"))
            return call(rest.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        if (command == QLatin1String("show"))
            return show(rest.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        if (command == QLatin1String("rows"))
            return rows(rest.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        if (command == QLatin1String("edit"))
            return edit(rest);
        if (command == QLatin1String("select"))
            return select(rest.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        if (command == QLatin1String("jobs"))
            return jobs();
        if (command == QLatin1String("wait"))
            return wait(rest.isEmpty() ? 60000 : rest.toInt());
        if (command == QLatin1String("drop"))
            return drop(rest);
        if (command == QLatin1String("mime"))
            return mime(rest.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        if (command == QLatin1String("mount") || command == QLatin1String("unmount"))
            return plug(command == QLatin1String("mount"), rest);
        if (command == QLatin1String("in-use"))
            return inUse(rest);
        if (command == QLatin1String("corrupt"))
            return corrupt(rest);
        if (command == QLatin1String("watch"))
            return watch(rest);
        if (command == QLatin1String("qml"))
            return qml(rest.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        if (command == QLatin1String("files"))
            return files(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
        if (command == QLatin1String("folders"))
            return folders(rest);
        return fail("unknown command " + command);
    }

private:
    // Every job queued so far, with the status bar's kind, its progress and status.
    bool jobs() { return sayLines(m_record.lines()); }

    bool sayLines(const QStringList& lines)
    {
        for (const QString& line : lines)
            say(line);
        return true;
    }

    // A mounted folder drive made the current device, as choosing it in the
    // browser does; printed once the devices controller shows it.
    bool current(const QString& folder)
    {
        if (folder.isEmpty())
            return fail("no folder");
        const QString path = QDir::cleanPath(QDir(folder).absolutePath());
        if (!m_librarian.changeCurrentDevice(m_librarian.currentDevicePath(), path))
            return fail("cannot make current " + folder);
        const ulvo::refptr<Property> shown = m_map.findProperty("/Client/Librarian/DevicesController/CurrentDevice");
        QElapsedTimer waited;
        waited.start();
        while (shown && valueText(shown) != path && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (shown && valueText(shown) != path)
            return fail("the current device did not follow " + folder);
        return say("current " + folder);
    }

    // A folder drive in or out; its notification is printed once the
    // controller's share of it ran.
    bool plug(bool in, const QString& folder)
    {
        const std::shared_ptr<ulvoDeviceHotPlugger> plugger = m_librarian.hotPlugger();
        if (!plugger || folder.isEmpty())
            return fail("no hot plugger or no folder");
        const QString root = QDir::cleanPath(QDir(folder).absolutePath());
        testsupport::HotPlugRecorder recorder;
        plugger->addObserver(&recorder);
        const bool done = in ? plugger->addFolderDrive(root) : plugger->removeFolderDrive(root);
        plugger->removeObserver(&recorder);
        if (!done)
            return fail((in ? "cannot mount " : "cannot unmount ") + root);
        // The controller handles it on this thread, queued behind the call.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (const QString& event : recorder.events())
            say(event);
        return true;
    }
    bool corrupt(const QString& folder)
    {
        const std::shared_ptr<librarian::Librarian> librarian = m_librarian.librarian();
        const QString root = QDir::cleanPath(QDir(folder).absolutePath());
        if (!librarian
            || !QFile::exists(root + "/" + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/m.db"))
            return fail("no library at " + root);
        // A drive just mounted is found by the device search on its thread.
        QElapsedTimer waited;
        waited.start();
        const auto deviceOfRoot = [&]() -> std::shared_ptr<librarian::Device> {
            const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(root.toStdString());
            return device && QString::fromStdString(device->getPath()) == root ? device : nullptr;
        };
        while (!deviceOfRoot() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const std::shared_ptr<librarian::Device> device = deviceOfRoot();
        if (!device)
            return fail("no device at " + root);
        std::thread([&] { librarian->notifyFunctionToCallOnCorruptedDatabase(device); }).join();
        // The controller takes it on this thread, queued behind the report.
        while (!m_librarian.corruptDrivePaths().contains(root) && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!m_librarian.corruptDrivePaths().contains(root))
            return fail("the corruption of " + root + " was not taken");
        for (const QString& path : m_librarian.corruptDrivePaths())
            say("corrupt " + path);
        return true;
    }
    bool inUse(const QString& path)
    {
        const auto text = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        say("deck " + text(m_librarian.isAnythingLoadedToTrackDeckFromPath(path)));
        say("clip " + text(m_librarian.isAnythingLoadedToClipDeckFromPath(path)));
        say("drum " + text(m_librarian.isAnythingLoadedToDrumDeckFromPath(path)));
        return say("zone " + text(m_librarian.isAnythingLoadedToZonePlayerFromPath(path)));
    }

    bool say(const QString& text)
    {
        std::cout << text.toStdString() << '\n';
        return true;
    }
    static bool fail(const QString& why)
    {
        std::cerr << "error: " << why.toStdString() << '\n';
        return false;
    }

    bool tree(const QString& path)
    {
        if (!path.startsWith(QLatin1Char('/')))
            return fail("not a path: " + path);
        const std::string prefix = path.toStdString() + "/";
        bool any = false;
        std::string previous;
        for (const ulvo::refptr<Property>& property : m_map.propertiesInPathOrder()) {
            const std::string& at = property->path();
            // A redirect names the property it stands for: listed once.
            if (at.compare(0, prefix.size(), prefix) != 0 || !property->translator() || at == previous)
                continue;
            previous = at;
            say(QString::fromStdString(at) + QLatin1Char(' ') + valueText(property));
            any = true;
        }
        return any ? true : fail("nothing below " + path);
    }

    QObject* object(const QString& name) const
    {
        if (name == QLatin1String("librarian"))
            return &m_librarian;
        if (name == QLatin1String("collection"))
            return m_librarian.collectionControllerObject();
        if (name == QLatin1String("preparelist"))
            return m_librarian.preparelistControllerObject();
        if (name == QLatin1String("devices"))
            return m_librarian.devicesControllerObject();
        if (name == QLatin1String("model")) {
            auto* collection = qobject_cast<LibrarianCollectionController*>(m_librarian.collectionControllerObject());
            return collection ? collection->collectionModelPtr() : nullptr;
        }
        return nullptr;
    }

    bool watch(const QString& name)
    {
        QObject* target = object(name);
        if (!target)
            return fail("no object " + name);
        m_printers.push_back(std::make_unique<SignalPrinter>(target, name));
        if (name == QLatin1String("devices") && !m_propertyPrinter)
            m_propertyPrinter
                = ulvo::refptr<PropertyPrinter>(new PropertyPrinter(m_map, "/Client/Librarian/DevicesController/"));
        return true;
    }

    bool qml(const QStringList& words)
    {
        if (words.isEmpty() || words.size() > 2)
            return fail("expected \"qml FILE [MS]\"");
        bool number = true;
        const int limit = words.size() == 2 ? words.at(1).toInt(&number) : 1000;
        if (!number || limit < 0)
            return fail("not a time in milliseconds: " + words.at(1));
        std::cout.flush();
        const QmlRun run = runQmlFile(words.first(), limit, &m_librarian);
        return run.ok || fail(run.error);
    }

    bool call(const QStringList& words)
    {
        if (words.isEmpty())
            return fail("call needs OBJECT.NAME");
        QObject* target = object(words.first().section(QLatin1Char('.'), 0, 0));
        const QByteArray name = words.first().section(QLatin1Char('.'), 1).toUtf8();
        if (!target)
            return fail("no object " + words.first());
        const QStringList arguments = words.mid(1);
        const QMetaObject* meta = target->metaObject();
        if (arguments.isEmpty() && meta->indexOfProperty(name.constData()) >= 0)
            return say(target->property(name.constData()).toString());
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.name() != name || method.parameterCount() != arguments.size())
                continue;
            if (method.methodType() != QMetaMethod::Slot && method.methodType() != QMetaMethod::Method)
                continue;
            QVariant values[10];
            QGenericArgument passed[10];
            for (int a = 0; a < arguments.size() && a < 10; ++a) {
                values[a] = arguments.at(a);
                if (!values[a].convert(method.parameterType(a)))
                    return fail("argument " + arguments.at(a) + " does not fit");
                passed[a] = QGenericArgument(method.parameterTypes().at(a).constData(), values[a].constData());
            }
            QVariant result(
                method.returnType() == QMetaType::Void ? QVariant() : QVariant(method.returnType(), nullptr));
            QGenericReturnArgument returned = method.returnType() == QMetaType::Void
                ? QGenericReturnArgument()
                : QGenericReturnArgument(method.typeName(), result.data());
            if (!method.invoke(target, Qt::DirectConnection, returned, passed[0], passed[1], passed[2], passed[3],
                    passed[4], passed[5], passed[6], passed[7], passed[8], passed[9]))
                return fail("call of " + words.first() + " failed");
            if (result.isValid())
                say(result.toString());
            return true;
        }
        return fail("no method " + words.first() + " with " + QString::number(arguments.size()) + " arguments");
    }

    bool files(const QString& verb, const QString& path)
    {
        auto* browser = qobject_cast<FileBrowserController*>(m_librarian.fileBrowserControllerPtr());
        if (!browser)
            return fail("no file browser");
        if (verb == QLatin1String("label")) {
            say(browser->getDisplayTextForNetworkpath(path));
            return true;
        }
        if (verb == QLatin1String("tracks")) {
            const LibrarianCollectionController* controller = collection();
            const auto shown = controller ? controller->currentCollection() : nullptr;
            for (std::size_t i = 0; shown && i < shown->size(); ++i)
                if (const std::shared_ptr<librarian::Track> track = shown->getTrackAt(i))
                    say(QString::fromStdString(track->getAbsoluteFilePath()));
            return true;
        }
        if (verb != QLatin1String("select") || path.isEmpty())
            return fail("files needs select PATH, tracks or label PATH");
        const ulvo::refptr<Property> collections = m_map.findProperty("/Client/Librarian/Collections");
        if (!setValue(m_map, collections, LibrarianController::kCollectionNameFiles))
            return fail("the file browser cannot be shown");
        QCoreApplication::processEvents();
        browser->setSelectedFolder(path);
        if (browser->getSelectedFolder() != path)
            return fail("the folder was refused: " + path);
        return wait(60000) && complete();
    }

    bool folders(const QString& root)
    {
        FolderModel model;
        model.setRootPath(root);
        QElapsedTimer timer;
        timer.start();
        while ((model.isFetching() || model.canFetchMore(QModelIndex())) && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (model.isFetching())
            return fail("the folders were not listed within 60 s");
        for (int row = 0; row < model.rowCount(); ++row)
            say(QStringLiteral("folder ") + model.data(model.index(row, 0)).toString());
        return true;
    }

    LibrarianCollectionController* collection() const
    {
        return qobject_cast<LibrarianCollectionController*>(m_librarian.collectionControllerObject());
    }

    static std::optional<librarian::TrackOrdering> ordering(const QString& text)
    {
        librarian::TrackOrdering result;
        for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString name = part.section(QLatin1Char(':'), 0, 0);
            const QString direction = part.section(QLatin1Char(':'), 1);
            const int role = AbstractCollectionModel::keyForRole(name);
            if (role == 0 || (!direction.isEmpty() && direction != "asc" && direction != "desc"))
                return std::nullopt;
            const auto sorted = LibrarianCollectionModel::convertToLibrarianSorting(
                { { static_cast<AbstractCollectionModel::Roles>(role),
                    direction == "desc" ? Qt::DescendingOrder : Qt::AscendingOrder } });
            if (sorted.empty())
                return std::nullopt;
            result.push_back(sorted.front());
        }
        return result;
    }

    bool show(const QStringList& words)
    {
        LibrarianCollectionController* controller = collection();
        const std::shared_ptr<librarian::Librarian> library = m_librarian.librarian();
        if (!controller || !library || words.isEmpty())
            return fail("show needs all, crate A/B, playlist A/B or folder DIR");
        QString search;
        CollectionJobSettings settings;
        int next = 1;
        const QString kind = words.first();
        QString what;
        if (kind != QLatin1String("all")) {
            if (words.size() < 2)
                return fail("show " + kind + " needs a path");
            what = words.at(1);
            next = 2;
        }
        for (; next < words.size(); next += 2) {
            if (next + 1 >= words.size())
                return fail("option " + words.at(next) + " needs a value");
            if (words.at(next) == QLatin1String("--search")) {
                search = words.at(next + 1);
            } else if (words.at(next) == QLatin1String("--order")) {
                const std::optional<librarian::TrackOrdering> order = ordering(words.at(next + 1));
                if (!order)
                    return fail("cannot order by " + words.at(next + 1));
                settings.ordering = *order;
            } else {
                return fail("unknown option " + words.at(next));
            }
        }
        settings.databaseType = librarian::NormalDatabase;
        if (kind == QLatin1String("all") || kind == QLatin1String("crate")) {
            // The crates tree: its root holds every track.
            settings.trackCollectionType = librarian::TrackCollectionCrate;
            settings.listType = librarian::Crate;
            for (const QString& title : what.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                settings.listPath.append(
                    QString::fromStdString(librarian::List::replacePathSeperator(title.toStdString())));
        } else if (kind == QLatin1String("playlist")) {
            std::vector<std::string> path;
            for (const QString& title : what.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                path.push_back(librarian::List::replacePathSeperator(title.toStdString()));
            librarian::List list;
            if (library->getListByListPath(librarian::Playlist, path, librarian::NormalDatabase, list) != librarian::Ok)
                return fail("no playlist " + what);
            settings.trackCollectionType = librarian::TrackCollectionPlaylist;
            settings.listType = librarian::Playlist;
            settings.listId = list.getUniqueId();
        } else if (kind == QLatin1String("folder")) {
            // As the file browser lists a folder: its tracks, then sorted.
            const QDir folder(what);
            if (!folder.exists())
                return fail("no folder " + what);
            auto listing = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
                *library, librarian::TrackCollectionFilesystem, false);
            std::vector<long long> ids;
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name))
                if (const std::shared_ptr<librarian::Track> track
                    = library->findTrackByPath(file.absoluteFilePath().toStdString()))
                    ids.push_back(track->getUniversalId());
            if (listing->setData(std::move(ids), librarian::DatabaseInterruptor()) != librarian::Ok)
                return fail("the folder's tracks cannot be listed");
            settings.trackCollectionType = librarian::TrackCollectionFilesystem;
            settings.baseCollection = listing;
        } else {
            return fail("show needs all, crate A/B, playlist A/B or folder DIR");
        }
        controller->startNewCollectionJob(settings);
        if (!search.isEmpty()) {
            const ulvo::refptr<Property> property = m_map.findProperty(controller->path() + "/Search");
            if (!property || !setValue(m_map, property, search))
                return fail("the search cannot be set");
        }
        return complete();
    }

    // Until the track list shows a complete collection.
    bool complete()
    {
        LibrarianCollectionController* controller = collection();
        if (!controller)
            return fail("no track list");
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const std::shared_ptr<librarian::TrackCollection> shown = controller->currentCollection();
            if (!controller->hasCollectionJob() && shown && shown->isComplete()
                && controller->collectionModel()->pendingCollection() == nullptr)
                return true;
            QThread::msleep(2);
        } while (timer.elapsed() < 60000);
        return fail("the collection was not complete within 60 s");
    }

    bool rows(QStringList names)
    {
        LibrarianCollectionController* controller = collection();
        if (!controller)
            return fail("no track list");
        if (names.isEmpty())
            names = QStringList { "song", "artist", "bpm", "key" };
        std::vector<int> roles;
        for (const QString& name : names) {
            const int role = AbstractCollectionModel::keyForRole(name);
            if (role == 0)
                return fail("no role " + name);
            roles.push_back(role);
        }
        const std::shared_ptr<LibrarianCollectionModel>& model = controller->collectionModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList values;
            for (const int role : roles)
                values << model->data(model->index(row, 0), role).toString();
            say(values.join(QLatin1Char('\t')));
        }
        return true;
    }

    bool edit(const QString& rest)
    {
        LibrarianCollectionController* controller = collection();
        bool isRow = false;
        const int row = rest.section(QLatin1Char(' '), 0, 0).toInt(&isRow);
        const int role = AbstractCollectionModel::keyForRole(rest.section(QLatin1Char(' '), 1, 1));
        if (!controller || !isRow || role == 0)
            return fail("edit needs ROW ROLE VALUE");
        const std::shared_ptr<LibrarianCollectionModel>& model = controller->collectionModel();
        const bool accepted = model->setData(model->index(row, 0), rest.section(QLatin1Char(' '), 2), role);
        return say(accepted ? QStringLiteral("true") : QStringLiteral("false"));
    }

    bool select(const QStringList& words)
    {
        LibrarianCollectionController* controller = collection();
        if (!controller || words.isEmpty())
            return fail("select needs ROW...");
        std::vector<int> rows;
        for (const QString& word : words) {
            bool isRow = false;
            const int row = word.toInt(&isRow);
            if (!isRow || row < 0 || row >= controller->collectionModel()->rowCount())
                return fail("no row " + word);
            rows.push_back(row);
        }
        controller->setCurrentIndex(rows.front());
        for (const int row : rows)
            controller->selectTracks(row, row, QItemSelectionModel::Select);
        return true;
    }

    // One path a line, everything after the kind (spaces and all).
    bool drop(const QString& arguments)
    {
        const int space = arguments.indexOf(QLatin1Char(' '));
        const QString kind = space < 0 ? arguments : arguments.left(space);
        const QString path = space < 0 ? QString() : arguments.mid(space + 1);
        if (path.isEmpty() || (kind != QLatin1String("crates") && kind != QLatin1String("library")))
            return fail("usage: drop crates|library PATH");
        if (!QFileInfo::exists(path))
            return fail("no file or folder " + path);
        const QList<QUrl> urls { QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()) };
        if (!m_librarian.addTracksToLibrarian(urls, nullptr, -1, collection(), kind == QLatin1String("crates")))
            return fail("nothing was queued for " + path);
        return true;
    }

    bool mime(const QStringList& words)
    {
        bool isIndex = false;
        const int index = words.isEmpty() ? 0 : words.front().toInt(&isIndex);
        LibrarianCollectionController* const controller = collection();
        if (!isIndex || !controller)
            return fail("usage: mime INDEX [ids=TEXT] [source=NAME] [files=PATH,...]");
        ulvoMimeData data;
        for (const QString& word : words.mid(1)) {
            const QString key = word.section(QLatin1Char('='), 0, 0);
            const QString value = word.section(QLatin1Char('='), 1);
            if (key == QLatin1String("ids")) {
                data.insert(QStringLiteral("semicolon-separated-list/Vantor/Browser"),
                    value.split(QLatin1Char(';'), Qt::SkipEmptyParts));
            } else if (key == QLatin1String("source")) {
                data.insert(QStringLiteral("Vantor/Source"), value);
            } else if (key == QLatin1String("files")) {
                QList<QUrl> urls;
                for (const QString& path : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
                data.insert(QStringLiteral("text/uri-list"), QVariant::fromValue(urls));
            } else {
                return fail("unknown drop part " + word);
            }
        }
        if (data.value(QStringLiteral("Vantor/Source")).toString() == controller->who()
            && data.contains(QStringLiteral("semicolon-separated-list/Vantor/Browser"))) {
            // A move inside the list is no job: it runs on the save pool.
            controller->addTracksFromMimeData(&data, index);
            return AsynchronousLibrarianRunner::getSavePool()->waitForDone(60000)
                || fail("still moving after 60000 ms");
        }
        const bool busyBefore = m_jobs.hasJobs() || controller->isInserting();
        controller->addTracksFromMimeData(&data, index);
        // An import shows as inserting only once it runs: wait for the jobs too.
        if (!busyBefore && !m_jobs.hasJobs() && !controller->isInserting())
            return fail("nothing was queued for the drop");
        QElapsedTimer timer;
        timer.start();
        const auto busy = [&] { return controller->isInserting() || m_jobs.hasJobs(); };
        while (busy() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !busy() || fail("still inserting after 60000 ms");
    }

    bool wait(int limitMs)
    {
        // Idle over a few passes, not one: a job's end can queue the next job
        // (a shown collection starts its file check) through calls that run
        // only in the next pass of the event loop. A drive search that runs
        // still queues its drives' upgrades when it ends.
        constexpr int kIdlePasses = 3;
        int idlePasses = 0;
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            idlePasses = m_jobs.hasJobs() || m_searches.running() ? 0 : idlePasses + 1;
            if (idlePasses >= kIdlePasses)
                return true;
            QThread::msleep(5);
        } while (timer.elapsed() < limitMs);
        const QString what = m_jobs.hasJobs() ? QStringLiteral("jobs") : QStringLiteral("a drive search");
        return fail(what + " still running after " + QString::number(limitMs) + " ms");
    }

    StateMap& m_map;
    LibrarianController& m_librarian;
    JobController& m_jobs;
    const DeviceSearches& m_searches;
    const JobRecord& m_record;
    std::vector<std::unique_ptr<SignalPrinter>> m_printers;
    ulvo::refptr<PropertyPrinter> m_propertyPrinter;
};

} // namespace

int main(int argc, char** argv)
{
    // QML items need a GUI application; offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    VantorIdentity::publish(&application);
    QStringList args = application.arguments();
    QString config = QStringLiteral("desktop");
    QString stateFile;
    int decks = -1;
    for (int i = 1; i + 1 < args.size();) {
        if (args[i] == "--config" || args[i] == "--decks" || args[i] == "--state") {
            const QString value = args[i + 1];
            if (args[i] == "--config")
                config = value;
            else if (args[i] == "--decks")
                decks = value.toInt();
            else
                stateFile = value;
            args.removeAt(i);
            args.removeAt(i);
            continue;
        }
        ++i;
    }
    const std::optional<tools::LibrarianOptions> options = tools::parseLibrarianOptions(args);
    if (!options || options->command != QLatin1String("session") || !options->rest.isEmpty())
        return usage();
    if (decks < 0)
        decks = config == QLatin1String("desktop") ? 4 : 2;
    const std::map<std::string, std::string> configuration = configurationFor(config, decks);
    if (configuration.empty() || decks < 1 || decks > 4)
        return usage();
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;

    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    for (const auto& [key, text] : configuration)
        map->registerProperty("/Configuration/" + key, StringTranslator::createInitialState(text, false), true);
    ulvo::refptr<StateDeSerializer> deserializer(new StateDeSerializer(map.get(), kVersion, false, nullptr));
    if (!stateFile.isEmpty() && QFileInfo::exists(stateFile)) {
        if (!deserializer->setupForReading(deserializer->rootFromFile(stateFile))) {
            std::cerr << "error: the state file cannot be read: " << stateFile.toStdString() << '\n';
            return 1;
        }
        map->setStateDeSerializer(deserializer.get());
    }
    const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    // The locations (the user profiles folder among them) and the
    // preferences as the client makes them; the timer steps their hold buttons.
    IdleThreadTimeService timer;
    const ulvo::refptr<LocationControl> locations = makeLocations(client.get(), map.get());
    const ulvo::refptr<PreferencesControl> preferences(new PreferencesControl(client.get(), map.get(), &timer));
    client->addChildNode(preferences.get());
    (void)client->registerProperty("SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false),
        StateNode::Force);
    const ulvo::refptr<JobController> jobs(new JobController(nullptr, map.get()));
    const ulvo::refptr<JobRecord> record(new JobRecord(*map, *jobs));
    const ulvo::refptr<ulvoDeviceManager> devices(new ulvoDeviceManager(nullptr, true));
    for (const std::string& drive : tools::drivesBelow(QDir(options->roots).absolutePath()))
        devices->hotPlugger()->addFolderDrive(QString::fromStdString(drive));
    VantorLibrarianChildren children(map.get(), &timer, librarian, jobs);
    LibrarianControllerSetup setup;
    setup.timer = &timer;
    setup.librarian = librarian;
    setup.deviceManager = devices;
    setup.jobController = jobs;
    setup.defaultDevicePath = QDir(options->library).absolutePath().toStdString();
    setup.children = &children;
    setup.preferences = PreferencePaths::library(map.get());
    setup.browserJobs = std::make_shared<LibraryBrowserJobs>();
    // The engine's record of what each deck has loaded (no engine runs here),
    // which in-use reads, and the deck texts (and rating) the library's
    // track-change observer writes when a loaded track changes.
    using Observer = LibrarianControllerTrackChangeObserver;
    for (int deck = 1; deck <= decks; ++deck) {
        const std::string load = "/Engine/Deck" + std::to_string(deck) + "/LoadToDeck";
        if (!map->findProperty(load))
            map->registerProperty(load, StringTranslator::createInitialState(std::string(), false), true);
        for (int slot = 0; slot < Observer::kDeckSlotCount; ++slot) {
            const std::string path
                = QString::fromLatin1(Observer::kDeckPropertyPaths[std::size_t(slot)]).arg(deck).toStdString();
            if (map->findProperty(path))
                continue;
            map->registerProperty(path,
                slot == Observer::kRating ? IntegerTranslator::createInitialState(0, 0, 100)
                                          : StringTranslator::createInitialState(std::string(), false),
                true);
        }
    }
    // The interface's focus, which the load actions follow.
    if (!map->findProperty("/Qml/ControlFocus/FocusArea"))
        map->registerProperty("/Qml/ControlFocus/FocusArea",
            StringListTranslator::createInitialState(0, 0, QStringList { "Tracklist", "Prepare", "Other" }, 0, false),
            true);
    // The update checker's feed and the file it is asked to read (no update
    // checker runs here).
    if (!map->findProperty("/GUI/AutoUpdate/UpdatesXML"))
        map->registerProperty("/GUI/AutoUpdate/UpdatesXML", ByteArrayTranslator::createInitialState(), true);
    if (!map->findProperty("/GUI/AutoUpdate/CheckFileForUpdates"))
        map->registerProperty(
            "/GUI/AutoUpdate/CheckFileForUpdates", StringTranslator::createInitialState(std::string(), false), true);
    if (!map->findProperty("/GUI/SelectDatabaseSource"))
        map->registerProperty("/GUI/SelectDatabaseSource",
            TwoStateTranslator::createInitialState(false, false, "Visible", "Invisible", false), true);
    ulvo::refptr<LibrarianController> controller(new LibrarianController(client.get(), map.get(), setup));
    const DeviceSearches searches(*controller);
    map->setStateDeSerializer(nullptr);
    map->updateObservers();
    QCoreApplication::processEvents();

    bool ok = true;
    {
        Session session(*map, *controller, *jobs, searches, *record);
        std::string line;
        while (std::getline(std::cin, line))
            if (!session.run(QString::fromStdString(line).trimmed()))
                ok = false;
        // What the commands started (the list trees' reads among them) ends
        // before the exit; still running after the limit is a failure.
        if (!session.finish(60000))
            ok = false;
    }
    record->stop();
    controller->prepareExit();
    preferences->prepareExit();
    // Saved while the browser's node is still in the tree.
    if (!stateFile.isEmpty()) {
        ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
        if (!serializer->saveToFile(stateFile, { QStringLiteral("/Client/") }, kVersion)) {
            std::cerr << "error: the state could not be saved to " << stateFile.toStdString() << '\n';
            ok = false;
        }
    }
    LibrarianController* const held = controller.detach();
    held->releaseNow();
    QCoreApplication::processEvents();
    return ok ? 0 : 1;
}
