// browsertool --library DIR --device-roots DIR [--config desktop|KS05|Tessaro|ULVODJ|Player] [--decks N]
//   [--state FILE] session
// A headless client tree with the least preferences, a real librarian, job
// controller and folder-backed drives, and the library browser's root made
// as the client makes it. Commands on standard input, one a line:
//   tree PATH            the properties and nodes below PATH, a line each
//   get PATH             the property's value as text
//   set PATH VALUE       true/false, a text, a list entry or index, a URL
//   call OBJECT.NAME [ARG...]   a slot or invokable of librarian, collection,
//                        preparelist, model or devices (text arguments), or
//                        a property read
//   jobs                 the titles of the drive upgrades queued so far
//   echo TEXT            the text
//   wait [MS]            until the job controller is idle (at most MS)
// At the end: exit preparation, the state saved with --state, release. A
// failed command is told on standard error and fails the run.
#include "librarianoptions.h"

#include "client/VantorLibrarianChildren.h"

#include "engine/preferences/preferencescontrol.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "devices/ulvodevicehotplugger.h"
#include "devices/ulvodevicemanager.h"

#include "jobs/framework/jobcontroller.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/urltranslator.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/wallclocktimeservice.h"
#include "ulvo/timeservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QThread>
#include <QUrl>

#include <iostream>
#include <map>
#include <string>

namespace
{

constexpr const char* kVersion = "1.3.3";

using IdleThreadTimeService = ulvo::WallClockTimeService;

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
    return translator->string();
}

bool setValue(StateMap& map, const ulvo::refptr<Property>& property, const QString& value)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (!translator)
        return false;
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
    if (property->stateType() == UrlTranslator::kStateType) {
        map.sendStateReplace(property.get(), UrlTranslator::createInitialState(QUrl(value), false));
        return true;
    }
    return false;
}

class Session
{
public:
    Session(StateMap& map, LibrarianController& librarian, JobController& jobs)
        : m_map(map)
        , m_librarian(librarian)
        , m_jobs(jobs)
    {
    }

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
            return property ? say(valueText(property)) : fail("no property " + rest);
        }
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
        if (command == QLatin1String("jobs")) {
            // The drives' upgrades the browser queued.
            if (const DevicesController* devices = m_librarian.devicesControllerPtr())
                for (const QString& title : devices->queuedUpgradeTitles())
                    say(title);
            return true;
        }
        if (command == QLatin1String("wait"))
            return wait(rest.isEmpty() ? 60000 : rest.toInt());
        return fail("unknown command " + command);
    }

private:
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

    bool wait(int limitMs)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!m_jobs.hasJobs())
                return true;
            QThread::msleep(5);
        } while (timer.elapsed() < limitMs);
        return fail("jobs still running after " + QString::number(limitMs) + " ms");
    }

    StateMap& m_map;
    LibrarianController& m_librarian;
    JobController& m_jobs;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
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
    const ulvo::refptr<PreferencesControl> preferences(new PreferencesControl(client.get(), map.get(), nullptr));
    client->addChildNode(preferences.get());
    (void)client->registerProperty("SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false),
        StateNode::Force);
    const ulvo::refptr<JobController> jobs(new JobController(nullptr, map.get()));
    const ulvo::refptr<ulvoDeviceManager> devices(new ulvoDeviceManager(nullptr, true));
    for (const std::string& drive : tools::drivesBelow(QDir(options->roots).absolutePath()))
        devices->hotPlugger()->addFolderDrive(QString::fromStdString(drive));
    IdleThreadTimeService timer;
    VantorLibrarianChildren children(map.get(), &timer, librarian, jobs);
    LibrarianControllerSetup setup;
    setup.timer = &timer;
    setup.librarian = librarian;
    setup.deviceManager = devices;
    setup.jobController = jobs;
    setup.defaultDevicePath = QDir(options->library).absolutePath().toStdString();
    setup.children = &children;
    ulvo::refptr<LibrarianController> controller(new LibrarianController(client.get(), map.get(), setup));
    map->setStateDeSerializer(nullptr);
    map->updateObservers();
    QCoreApplication::processEvents();

    bool ok = true;
    {
        Session session(*map, *controller, *jobs);
        std::string line;
        while (std::getline(std::cin, line))
            if (!session.run(QString::fromStdString(line).trimmed()))
                ok = false;
    }
    controller->prepareExit();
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
