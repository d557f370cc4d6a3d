#include "documentcommands.h"

#include "assignments/AssignmentModels.h"
#include "assignments/controller.h"
#include "assignments/deviceadapter.h"
#include "assignments/models.h"
#include "assignments/qmlobject.h"

#include "devices/linux/midiloopback.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstring>
#include <memory>

namespace mappingtool
{
namespace
{

using ulvoAssignments::Serializer::Component;
using ulvoAssignments::Serializer::Property;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

QString text(const std::string& bytes)
{
    return QString::fromStdString(bytes);
}

QJsonObject componentJson(const Component& component);

QJsonObject propertyJson(const Property& property)
{
    QJsonObject json { { "name", text(property.name) }, { "valueType", property.valueType } };
    if (property.isDeclaration)
        json["type"] = text(property.type);
    if (property.isReadonly)
        json["readonly"] = true;
    if (property.valueType == Property::TextValue)
        json["value"] = text(property.value);
    if (property.valueType == Property::ComponentValue)
        json["component"] = componentJson(property.component);
    if (property.valueType == Property::ArrayValue) {
        QJsonArray entries;
        for (const Property& entry : property.array)
            entries.append(propertyJson(entry));
        json["array"] = entries;
    }
    return json;
}

QJsonObject componentJson(const Component& component)
{
    QJsonArray imports;
    for (const std::string& import : component.imports)
        imports.append(text(import));
    QJsonArray properties;
    for (const Property& property : component.properties)
        properties.append(propertyJson(property));
    QJsonArray children;
    for (const Component& child : component.children)
        children.append(componentJson(child));
    QJsonObject json { { "type", text(component.name) }, { "properties", properties }, { "children", children },
        { "functions", static_cast<int>(component.functions.size()) },
        { "behaviors", static_cast<int>(component.behaviors.size()) } };
    if (!imports.isEmpty())
        json["imports"] = imports;
    return json;
}

void writeTree(const Component& component, int depth)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    out() << indent << text(component.name) << "\n";
    for (const Property& property : component.properties) {
        out() << indent << "  ." << text(property.name);
        if (property.valueType == Property::TextValue)
            out() << " = " << text(property.value);
        else if (property.valueType == Property::ArrayValue)
            out() << " [" << property.array.size() << "]";
        out() << "\n";
        if (property.valueType == Property::ComponentValue)
            writeTree(property.component, depth + 2);
    }
    for (const Component& child : component.children)
        writeTree(child, depth + 1);
}

// The device's prefix: "X" of "X_Assignments.qml" or "X_Device.qml".
QString prefixOf(const QString& file)
{
    QString name = QFileInfo(file).fileName();
    for (const char* suffix : { "_Assignments.qml", "_Device.qml" })
        if (name.endsWith(QLatin1String(suffix)))
            return name.left(name.size() - static_cast<int>(std::strlen(suffix)));
    return {};
}

// A device whose documents lie beside FILE, its adapter at
// "/Client/Assignments/<prefix>" and its MIDI thread running.
struct DeviceSession {
    explicit DeviceSession(const QString& file)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , prefix(prefixOf(file))
        , isDevice(file.endsWith(QLatin1String("_Device.qml")))
    {
        map->captureIdleThreadId();
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        assignments
            = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(client.get(), "Assignments", map.get(), true));
        device
            = ulvo::refptr<ulvoIdentifiedDevice>(new ulvoIdentifiedDevice(prefix.toStdString(), prefix.toStdString()));
        adapter = ulvo::refptr<ulvoAssignments::Midi::DeviceAdapter>(new ulvoAssignments::Midi::DeviceAdapter(device,
            { QFileInfo(file).absolutePath() }, QString(), assignments.get(), prefix.toStdString(), map.get(), true));
        adapter->start();
        started = settle();
    }
    ~DeviceSession()
    {
        adapter->cleanForDestruction(true);
        adapter = {};
        client->cleanForDestruction(true);
    }
    bool settle()
    {
        const bool ran = adapter->thread() && adapter->thread()->waitForQueued();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return ran;
    }
    std::string nodePath() const { return adapter->absolutePropertyPath(""); }
    // Whether the MIDI thread took the documents within its wait.
    bool started = false;
    QString documentText() const
    {
        const std::lock_guard<std::recursive_mutex> lock(adapter->thread()->mutex());
        ulvoAssignments::Qml::Object* document
            = isDevice ? adapter->thread()->deviceObject() : adapter->thread()->assignmentObject();
        QString saved;
        (void)document->saveQml(saved);
        return saved;
    }

    ulvo::refptr<StateMap> map;
    const QString prefix;
    const bool isDevice;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<RefcountedStateNode> assignments;
    ulvo::refptr<ulvoIdentifiedDevice> device;
    ulvo::refptr<ulvoAssignments::Midi::DeviceAdapter> adapter;
};

void writeModel(const QAbstractItemModel& model, const QModelIndex& parent, int depth)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        out() << QString(depth * 2, QLatin1Char(' ')) << index.data().toString();
        const QString path = index.data(ulvoAssignments::Model::kChildPathRole).toString();
        if (!path.isEmpty())
            out() << "  " << path;
        out() << "\n";
        writeModel(model, index, depth + 1);
    }
}

QJsonArray modelJson(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QJsonArray rows;
    const QHash<int, QByteArray> roles = model.roleNames();
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QJsonObject entry { { "name", index.data().toString() } };
        for (auto role = roles.begin(); role != roles.end(); ++role)
            if (role.key() >= ulvoAssignments::Model::kFirstDataRole)
                if (const QVariant value = index.data(role.key()); value.isValid())
                    entry[QString::fromUtf8(role.value())] = value.toString();
        const QJsonArray children = modelJson(model, index);
        if (!children.isEmpty())
            entry["children"] = children;
        rows.append(entry);
    }
    return rows;
}

// Prints the device list and the updating flag whenever they change.
class ListReporter : public ::Property::Observer, public ulvo::refcounted
{
public:
    ListReporter(ulvo::refptr<::Property> list, ulvo::refptr<::Property> updating)
        : m_list(std::move(list))
        , m_updating(std::move(updating))
    {
        m_clock.start();
    }
    void stateChanged(::Property* property) override
    {
        if (property == m_list.get()) {
            auto* names = dynamic_cast<StringListTranslator*>(m_list->translator().get());
            out() << m_clock.elapsed() << " ms MidiDevices ["
                  << (names ? names->getQStringList().join(QStringLiteral(", ")) : QString()) << "]\n";
        } else if (property == m_updating.get()) {
            out() << m_clock.elapsed() << " ms MidiListIsUpdating "
                  << (TwoStateTranslator::getStateFromState(m_updating->state()) ? "YES" : "NO") << "\n";
        }
        out().flush();
    }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    const ulvo::refptr<::Property> m_list;
    const ulvo::refptr<::Property> m_updating;
    QElapsedTimer m_clock;
};

QString optionValue(const QStringList& args, const QString& name, const QString& fallback = {})
{
    const int at = static_cast<int>(args.indexOf(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

} // namespace

int load(const QStringList& args)
{
    const QString file = args.value(1);
    if (file.isEmpty()) {
        err() << "load: FILE expected\n";
        return 2;
    }
    ulvoAssignments::initialize();
    ulvoAssignments::Qml::Object document(QSharedPointer<QQmlEngine>::create());
    if (!document.loadQml(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()), true)) {
        err().flush();
        err() << "load: " << file << " did not load\n";
        return 1;
    }
    if (args.contains(QStringLiteral("--json")))
        out() << QJsonDocument(componentJson(document.root())).toJson(QJsonDocument::Indented);
    else
        writeTree(document.root(), 0);
    return 0;
}

int edit(const QStringList& args)
{
    const QString file = args.value(1);
    if (prefixOf(file).isEmpty()) {
        err() << "edit: FILE must be named <prefix>_Assignments.qml or <prefix>_Device.qml\n";
        return 2;
    }
    ulvoAssignments::initialize();
    DeviceSession session(file);
    if (!session.started) {
        err() << "edit: the MIDI thread did not load " << file << "\n";
        return 1;
    }
    for (const QString& command : args.mid(2)) {
        if (command.startsWith(QLatin1String("--")))
            continue;
        const int equals = static_cast<int>(command.indexOf(QLatin1Char('=')));
        if (equals <= 0) {
            err() << "edit: command " << command << " is not PATH=TEXT\n";
            return 2;
        }
        const std::string path = session.nodePath() + "/" + command.left(equals).toStdString();
        const ulvo::refptr<::Property> property = session.map->findProperty(path);
        auto* translator = property ? dynamic_cast<StringTranslator*>(property->translator().get()) : nullptr;
        if (!translator) {
            err() << "edit: no text property at " << QString::fromStdString(path) << "\n";
            return 1;
        }
        translator->setString(command.mid(equals + 1));
        if (!session.settle()) {
            err() << "edit: the MIDI thread did not take " << command << "\n";
            return 1;
        }
    }
    if (args.contains(QStringLiteral("--write"))) {
        const QUrl target = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
        if (!session.adapter->thread()->saveQml(
                session.isDevice ? target : QUrl(), session.isDevice ? QUrl() : target)) {
            err() << "edit: could not write " << file << "\n";
            return 1;
        }
    }
    out() << session.documentText();
    return 0;
}

int devices(const QStringList& args)
{
    QStringList names;
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == QLatin1String("--loopback"))
            for (int j = i + 1; j < args.size() && !args[j].startsWith(QLatin1String("--")); ++j)
                names.append(args[j]);
    const double seconds = optionValue(args, QStringLiteral("--seconds"), QStringLiteral("2")).toDouble();
    QTemporaryDir folder;
    QFile known(folder.filePath(QStringLiteral("KnownDevices.xml")));
    if (!known.open(QIODevice::WriteOnly) || known.write("<KnownDevices></KnownDevices>") <= 0)
        return 1;
    known.close();

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, true));
    {
        ulvoDeviceIdentifier identifier(manager.get(), known.fileName().toStdString());
        const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        const ulvo::refptr<ulvoAssignments::Controller> controller(
            new ulvoAssignments::Controller(&identifier, { folder.path() }, QString(), client.get(), "Assignments",
                map.get(), true, AssignmentsPreferences(map.get())));

        const ulvo::refptr<ListReporter> reporter(new ListReporter(map->getProperty("/Client/Assignments/MidiDevices"),
            map->getProperty("/Client/Assignments/MidiListIsUpdating")));
        map->getProperty("/Client/Assignments/MidiDevices")->addObserver(reporter.get());
        map->getProperty("/Client/Assignments/MidiListIsUpdating")->addObserver(reporter.get());
        std::vector<std::shared_ptr<ulvoMidi::MidiLoopback>> loopbacks;
        for (const QString& name : names)
            loopbacks.push_back(ulvoMidi::MidiLoopback::create(name.toStdString()));
        const qint64 total = static_cast<qint64>(seconds * 1000);
        while (reporter->elapsed() < total) {
            if (!loopbacks.empty() && reporter->elapsed() >= total / 2)
                loopbacks.clear();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
        }
        map->getProperty("/Client/Assignments/MidiDevices")->removeObserver(reporter.get());
        map->getProperty("/Client/Assignments/MidiListIsUpdating")->removeObserver(reporter.get());
        controller->prepareExit();
        controller->cleanForDestruction(true);
        client->cleanForDestruction(true);
    }
    return 0;
}

int model(const QStringList& args)
{
    const QString kind = args.value(1);
    const QString file = args.value(2);
    if (prefixOf(file).isEmpty() || (kind != "assignments" && kind != "controls" && kind != "statemap")) {
        err() << "model: KIND is assignments, controls or statemap; FILE a <prefix>_Assignments.qml or "
                 "<prefix>_Device.qml\n";
        return 2;
    }
    DeviceSession session(file);
    if (!session.started) {
        err() << "model: the MIDI thread did not load " << file << "\n";
        return 1;
    }
    const QString prefix = QString::fromStdString(session.nodePath()) + QLatin1Char('/');
    const int filter = optionValue(args, QStringLiteral("--filter"), QStringLiteral("0")).toInt();
    std::unique_ptr<ulvoAssignments::Model> model;
    if (kind == QLatin1String("assignments")) {
        auto* assignments = ulvoAssignments::createAssignmentModel(session.map.get(), prefix);
        assignments->setFilter(filter);
        model.reset(assignments);
    } else if (kind == QLatin1String("controls")) {
        model.reset(ulvoAssignments::createDeviceControlModel(session.map.get(), prefix));
    } else {
        model.reset(ulvoAssignments::createStateMapModel(
            session.map.get(), QString::fromStdString(session.nodePath()), filter));
    }
    model->buildEntries();
    if (args.contains(QStringLiteral("--json")))
        out() << QJsonDocument(modelJson(*model, {})).toJson(QJsonDocument::Indented);
    else
        writeModel(*model, {}, 0);
    return 0;
}

} // namespace mappingtool
