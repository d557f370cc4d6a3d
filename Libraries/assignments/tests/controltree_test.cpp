// The control tree over a device's two documents, with the device's real
// MIDI thread: nodes and properties mirror the documents, edits write back,
// commands go through the thread and come back as rebuilt trees.
#include "assignmentstestsupport.h"

#include "assignments/controlnodes.h"
#include "assignments/documentnodes.h"

#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringmaptranslator.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

using assignmentstest::DeviceRig;
using ulvoAssignments::Control::ItemNode;
using ulvoAssignments::Control::PropertyNode;

namespace
{

QStringList listAt(StateMap* map, const std::string& path)
{
    auto* list = dynamic_cast<StringListTranslator*>(map->getProperty(path)->translator().get());
    return list ? list->getQStringList() : QStringList();
}

} // namespace

TEST(MappingControlTree, NodesMirrorTheDocuments)
{
    DeviceRig rig;
    EXPECT_EQ(rig.text("Assignment/Root/Type"), "QtObject");
    EXPECT_EQ(rig.text("Assignment/Root/Child-1/_property_objectName/Assignment"), "\"Deck 1/Play\"");
    EXPECT_EQ(rig.text("Assignment/Root/Child-3/_property_objectName/Assignment"), "\"Three\"");
    EXPECT_EQ(listAt(rig.map.get(), rig.path("Assignment/Root/Child-1/ObjectProperties")),
        (QStringList { "_property_objectName", "_property_isSimpleAssignment", "_property_output" }));
    EXPECT_EQ(rig.text("Assignment/Root/Child-1/_property_output/Component/_property_target/Component/_property_path/"
                       "Assignment"),
        "\"/Engine/Deck1/Play\"");
    // The root's Code leaves the children to their own nodes.
    EXPECT_FALSE(rig.text("Assignment/Root/Code").contains("Three"));
    EXPECT_TRUE(rig.text("Assignment/Root/Child-3/Code").contains("Three"));
    EXPECT_EQ(rig.text("Assignment/Code").toUtf8(), assignmentstest::canonical(assignmentstest::kAssignments));
    EXPECT_EQ(rig.text("Device/Root/_property_controls/1/Component/_property_index/Assignment"), "7");
    EXPECT_TRUE(
        rig.text("Device/Root/_property_controls/Code").startsWith("property list<QtObject> controls: [ QtObject {"));

    // Simple assignments: the target path (without quotes) to the item node.
    auto* simple = dynamic_cast<StringMapTranslator*>(
        rig.map->getProperty(rig.path("Assignment/SimpleAssignments"))->translator().get());
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->getQStringList(), (QStringList { "/Engine/Deck1/Play", "/Client/Pad/Assignment/Root/Child-1" }));

    // A plain value is 0, a definition without value shows 0 as well.
    auto valueType = [&rig](const std::string& node) {
        return IntegerTranslator::getValueFromState(rig.map->getProperty(rig.path(node + "/ValueType"))->state());
    };
    EXPECT_EQ(valueType("Assignment/Root/Child-1/_property_output"), 1);
    EXPECT_EQ(valueType("Assignment/Root/Child-1/_property_objectName"), 0);
    EXPECT_EQ(valueType("Device/Root/_property_controls"), 2);
}

TEST(MappingControlTree, CommandsRunThroughTheMidiThreadAndRenumber)
{
    DeviceRig rig;
    QObject* secondLive = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(rig.adapter->thread()->mutex());
        auto* document = rig.adapter->thread()->assignmentObject();
        secondLive = document->getObject(document->root().children[1]);
    }
    ASSERT_NE(secondLive, nullptr);

    // A new child from text, appended last.
    rig.set("Assignment/AddAssignmentCode", "QtObject { objectName: \"Four\"; }");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.text("Assignment/Root/Child-4/_property_objectName/Assignment"), "\"Four\"");

    // Removing the second child: the third takes its name after the rebuild.
    rig.set("Assignment/RemoveAssignment", "/Client/Pad/Assignment/Root/Child-2");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/_property_objectName/Assignment"), "\"Three\"");
    EXPECT_EQ(rig.text("Assignment/Root/Child-3/_property_objectName/Assignment"), "\"Four\"");
    EXPECT_FALSE(rig.map->findProperty(rig.path("Assignment/Root/Child-4/Type"))
        && rig.map->findProperty(rig.path("Assignment/Root/Child-4/Type"))->translator());

    // An edited value reaches the live object through UpdateNode, by an
    // absolute path or one relative to the document node.
    rig.set("Assignment/Root/Child-2/_property_objectName/Assignment", "\"Drei\"");
    rig.set("Assignment/UpdateNode", "Root/Child-2");
    ASSERT_TRUE(rig.settle());
    {
        std::lock_guard<std::recursive_mutex> lock(rig.adapter->thread()->mutex());
        auto* document = rig.adapter->thread()->assignmentObject();
        ASSERT_EQ(document->root().children.size(), 3u);
        ASSERT_NE(document->getObject(document->root().children[1]), nullptr);
        EXPECT_EQ(document->getObject(document->root().children[1])->objectName(), "Drei");
    }
    rig.set("Assignment/AddAssignment", "QtObject");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.text("Assignment/Root/Child-4/Type"), "QtObject");

    // What is saved reads back to the same bytes.
    const QByteArray saved = rig.saved("Pad_Assignments.qml");
    EXPECT_TRUE(saved.contains("objectName: \"Drei\"")) << saved.toStdString();
    EXPECT_EQ(saved, assignmentstest::canonical(saved.constData()));
    EXPECT_EQ(rig.text("Assignment/Code").toUtf8(), saved);
}

TEST(MappingControlTree, BadTextChangesNothing)
{
    DeviceRig rig;
    const QString before = rig.documentText();
    testsupport::LogCapture log;
    rig.set("Assignment/Code", "QtObject { objectName }");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.documentText(), before);
    EXPECT_EQ(rig.text("Assignment/Root/Child-3/_property_objectName/Assignment"), "\"Three\"");

    rig.set("Assignment/Root/Child-1/Code", "QtObject { ");
    rig.set("Assignment/Root/Child-1/_property_objectName/Code", "objectName ");
    rig.set("Assignment/AddAssignmentCode", "QtObject {");
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(log.contains("Failed creating assignment:"));
    EXPECT_EQ(rig.text("Assignment/Root/Child-1/_property_objectName/Assignment"), "\"Deck 1/Play\"");
    EXPECT_EQ(rig.documentText(), before);
    rig.set("Assignment/UpdateNode", "Root");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.text("Assignment/Code"), before);

    // A whole new document through Code.
    rig.set("Assignment/Code", "import QtQml 2.15\nQtObject { QtObject { objectName: \"only\"; } }");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.text("Assignment/Root/Child-1/_property_objectName/Assignment"), "\"only\"");
    EXPECT_FALSE(rig.map->findProperty(rig.path("Assignment/Root/Child-2/Type"))
        && rig.map->findProperty(rig.path("Assignment/Root/Child-2/Type"))->translator());
}

TEST(MappingControlTree, ItemAndPropertyNodeEdits)
{
    DeviceRig rig;
    // CreatePropertyIfNotExists: an existing name stays, a new one is appended and the command emptied.
    rig.set("Assignment/Root/Child-2/CreatePropertyIfNotExists", "objectName: \"x\"");
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/CreatePropertyIfNotExists"), "objectName: \"x\"");
    rig.set("Assignment/Root/Child-2/CreatePropertyIfNotExists", "property int level: 3");
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/CreatePropertyIfNotExists"), "");
    EXPECT_EQ(listAt(rig.map.get(), rig.path("Assignment/Root/Child-2/ObjectProperties")),
        (QStringList { "_property_objectName", "_property_level" }));
    // ReplaceProperty replaces every field.
    rig.set("Assignment/Root/Child-2/ReplaceProperty", "level: [ 1, 2, 3]");
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/_property_level/1/Assignment"), "2");
    rig.set("Assignment/Root/Child-2/_property_level/Code", "level: [ 1, 2]");
    EXPECT_FALSE(rig.map->findProperty(rig.path("Assignment/Root/Child-2/_property_level/2/Code"))->translator());
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/_property_level/1/Assignment"), "2");
    // AddArrayEntry on a list appends; on a plain value it is ignored.
    rig.set("Assignment/Root/Child-2/_property_level/AddArrayEntry", "QtObject { }");
    rig.set("Assignment/Root/Child-2/_property_objectName/AddArrayEntry", "4");
    rig.set("Assignment/UpdateNode", "Root/Child-2");
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/_property_level/2/Component/Type"), "QtObject");
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/_property_objectName/Assignment"), "\"Two\"");
    // A component value turned plain loses its node.
    rig.set("Assignment/Root/Child-1/ReplaceProperty", "output: null");
    EXPECT_EQ(rig.text("Assignment/Root/Child-1/_property_output/Assignment"), "null");
    EXPECT_FALSE(
        rig.map->findProperty(rig.path("Assignment/Root/Child-1/_property_output/Component/Type"))->translator());
    // Type empties the properties.
    rig.set("Assignment/Root/Child-3/Type", "Timer");
    EXPECT_TRUE(listAt(rig.map.get(), rig.path("Assignment/Root/Child-3/ObjectProperties")).isEmpty());
    ASSERT_TRUE(rig.settle());
}

TEST(MappingControlTree, TheDeviceDocumentGetsItsDefaultProperties)
{
    testsupport::LogCapture quiet;
    DeviceRig rig(assignmentstest::kAssignments, "import QtQml 2.15\nQtObject { objectName: \"bare\" }");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(listAt(rig.map.get(), rig.path("Device/Root/ObjectProperties")),
        (QStringList {
            "_property_objectName", "_property_controls", "_property_useGlobalShift", "_property_numberOfLayers" }));
    EXPECT_TRUE(rig.text("Device/Code").contains("numberOfLayers: 0"));
    // A property node's path updates its item node.
    rig.set("Device/UpdateNode", "Root/_property_objectName");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(listAt(rig.map.get(), rig.path("Device/Root/ObjectProperties")).size(), 4);
}

TEST(MappingControlTree, WithoutAThreadEditsAreRefused)
{
    DeviceRig rig;
    rig.adapter->stop();
    testsupport::LogCapture log;
    rig.set("Assignment/Code", "QtObject { }");
    EXPECT_TRUE(log.contains("Tried to change assignments for device adapter w/o thread object! Please fix!"));
    rig.set("Assignment/AddAssignment", "QtObject");
    EXPECT_EQ(rig.text("Assignment/Root/Child-4/Type"), "");
}

TEST(MappingControlTree, AThousandEditsBesideTheMidiThread)
{
    DeviceRig rig;
    for (int i = 0; i < 1000; ++i) {
        rig.set("Assignment/Root/Child-2/_property_objectName/Assignment", QStringLiteral("\"Edit %1\"").arg(i));
        rig.set("Assignment/UpdateNode", i % 10 == 0 ? "Root" : "Root/Child-2");
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.text("Assignment/Root/Child-2/_property_objectName/Assignment"), "\"Edit 999\"");
    std::lock_guard<std::recursive_mutex> lock(rig.adapter->thread()->mutex());
    auto* document = rig.adapter->thread()->assignmentObject();
    ASSERT_NE(document->getObject(document->root().children[1]), nullptr);
    EXPECT_EQ(document->getObject(document->root().children[1])->objectName(), "Edit 999");
}
