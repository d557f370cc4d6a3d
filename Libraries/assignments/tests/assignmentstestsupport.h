#pragma once
// A device with its two mapping documents in a folder of the test's, its
// adapter under "/Client" and a real MIDI thread, for the tests of the
// control tree.

#include "assignments/deviceadapter.h"
#include "assignments/serializer.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace assignmentstest
{

inline ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

// The text as the writer writes it.
inline QByteArray canonical(const char* text)
{
    ulvoAssignments::Serializer::Component component;
    std::string error;
    EXPECT_TRUE(ulvoAssignments::Serializer::QmlParser().parse(text, component, error)) << error;
    return QByteArray::fromStdString(ulvoAssignments::Serializer::QmlWriter::write(component, true));
}

inline const char* const kAssignments = R"(import QtQml 2.15
QtObject {
    objectName: "Root"
    QtObject {
        objectName: "Deck 1/Play"
        property bool isSimpleAssignment: true
        property QtObject output: QtObject {
            property QtObject target: QtObject {
                property string path: "/Engine/Deck1/Play"
            }
        }
    }
    QtObject {
        objectName: "Two"
    }
    QtObject {
        objectName: "Three"
    }
}
)";

inline const char* const kDevice = R"(import QtQml 2.15
QtObject {
    property list<QtObject> controls: [
        QtObject { property string name: "Play"; property string messageType: "Note"; property string mainType: "Button"; property string subType: "None"; property int index: 36; },
        QtObject { property string name: "Gain"; property string messageType: "CC"; property string mainType: "Knob"; property string subType: "Endless"; property int index: 7; }
    ]
    property bool useGlobalShift: false
    property int numberOfLayers: 0
}
)";

struct DeviceRig {
    explicit DeviceRig(
        const char* assignments = kAssignments, const char* device = kDevice, const std::string& name = "Pad")
        : map(makeMap())
    {
        if (assignments)
            folder.write(QString::fromStdString(name) + "_Assignments.qml", canonical(assignments));
        if (device)
            folder.write(QString::fromStdString(name) + "_Device.qml", canonical(device));
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        identified = ulvo::refptr<ulvoIdentifiedDevice>(new ulvoIdentifiedDevice(name, name));
        adapter = ulvo::refptr<ulvoAssignments::Midi::DeviceAdapter>(new ulvoAssignments::Midi::DeviceAdapter(
            identified, { folder.path() }, QString(), client.get(), name, map.get(), true));
        adapter->start();
        EXPECT_TRUE(settle());
        EXPECT_NE(adapter->assignments()->rootNode(), nullptr);
    }
    ~DeviceRig()
    {
        adapter->cleanForDestruction(true);
        adapter = {};
        client->cleanForDestruction(true);
    }

    // Until the MIDI thread has run what was queued and its reports have
    // reached the document nodes.
    bool settle()
    {
        if (!adapter->thread() || !adapter->thread()->waitForQueued())
            return false;
        testsupport::pumpFor(std::chrono::milliseconds(0));
        QCoreApplication::processEvents();
        return true;
    }

    // The assignments document as the MIDI thread holds it.
    QString documentText() const
    {
        const std::lock_guard<std::recursive_mutex> lock(adapter->thread()->mutex());
        QString text;
        EXPECT_TRUE(adapter->thread()->assignmentObject()->saveQml(text));
        return text;
    }
    std::string path(const std::string& relative) const { return "/Client/Pad/" + relative; }
    QString text(const std::string& relative) const
    {
        return StringTranslator::stringFromProperty(map.get(), QString::fromStdString(path(relative)));
    }
    void set(const std::string& relative, const QString& value)
    {
        auto* translator = dynamic_cast<StringTranslator*>(map->getProperty(path(relative))->translator().get());
        ASSERT_NE(translator, nullptr) << relative;
        translator->setString(value);
    }
    QByteArray saved(const char* file)
    {
        const QString target = folder.file(QStringLiteral("saved-%1").arg(file));
        const bool device = QString::fromLatin1(file).contains("Device");
        EXPECT_TRUE(adapter->thread()->saveQml(
            device ? QUrl::fromLocalFile(target) : QUrl::fromLocalFile(folder.file("unused-device.qml")),
            device ? QUrl::fromLocalFile(folder.file("unused-assignments.qml")) : QUrl::fromLocalFile(target)));
        QFile in(target);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }

    testsupport::TempFolder folder;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<ulvoIdentifiedDevice> identified;
    ulvo::refptr<ulvoAssignments::Midi::DeviceAdapter> adapter;
};

} // namespace assignmentstest
