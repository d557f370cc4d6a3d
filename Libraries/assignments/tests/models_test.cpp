// The mapping editor's models over real control trees and state trees:
// grouping and labels, the stable entry tree, the rebuild debounce, and Qt's
// own model checks.
#include "assignmentstestsupport.h"

#include "assignments/controlnodes.h"
#include "assignments/models.h"

#include "state/translators/childlisttranslator.h"
#include "state/translators/integertranslator.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ulvoAssignments;

namespace
{

// A device's "Assignment" and "Device" trees made from texts, without a thread.
struct TreeRig {
    TreeRig(const char* assignments, const char* device)
        : map(assignmentstest::makeMap())
    {
        std::string error;
        EXPECT_TRUE(Serializer::QmlParser().parse(assignments, assignmentDocument, error)) << error;
        EXPECT_TRUE(Serializer::QmlParser().parse(device, deviceDocument, error)) << error;
        pad = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Pad", map.get(), false));
        assignmentNode
            = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(pad.get(), "Assignment", map.get(), true));
        deviceNode = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(pad.get(), "Device", map.get(), true));
        assignmentRoot
            = ulvo::refptr<Control::ItemNode>(new Control::ItemNode(assignmentNode.get(), "Root", map.get(), true));
        deviceRoot = ulvo::refptr<Control::ItemNode>(new Control::ItemNode(deviceNode.get(), "Root", map.get(), true));
        assignmentRoot->setComponent(&assignmentDocument, true);
        deviceRoot->setComponent(&deviceDocument, true);
    }
    ~TreeRig()
    {
        assignmentRoot->cleanForDestruction(true);
        deviceRoot->cleanForDestruction(true);
        pad->cleanForDestruction(true);
    }
    int position(const QString& child) const
    {
        auto* list
            = dynamic_cast<ChildListTranslator*>(map->getProperty("/Pad/Assignment/Root/children")->translator().get());
        return list ? static_cast<int>(list->children().indexOf(child)) : -1;
    }

    ulvo::refptr<StateMap> map;
    Serializer::Component assignmentDocument;
    Serializer::Component deviceDocument;
    ulvo::refptr<RefcountedStateNode> pad;
    ulvo::refptr<RefcountedStateNode> assignmentNode;
    ulvo::refptr<RefcountedStateNode> deviceNode;
    ulvo::refptr<Control::ItemNode> assignmentRoot;
    ulvo::refptr<Control::ItemNode> deviceRoot;
};

const char* const kAssignments = R"(Mapping {
    ValueOutputAssignment { objectName: "Deck 1/Play" }
    CCAssignment { channel: 1 }
    Repeater { objectName: "outer"; ValueCCAssignment { objectName: "Gain" } }
    NoteAssignment { objectName: "Play/" }
    QtObject { objectName: "" }
    ColorOutputAssignment { objectName: "Led" }
})";

// The tree as text: one line per entry, indented by depth.
QString dump(const QAbstractItemModel& model, const QModelIndex& parent = {}, int depth = 0)
{
    QString text;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        text += QString(depth * 2, ' ') + index.data().toString() + "\n" + dump(model, index, depth + 1);
    }
    return text;
}

} // namespace

TEST(MappingEditorModels, AssignmentsByDirectionCategoryAndFolder)
{
    TreeRig rig(kAssignments, "Device { }");
    AssignmentModel model(rig.map.get(), "/Pad/");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    model.buildEntries();
    const QString unnamed = QStringLiteral("Assignment %1").arg(rig.position("Child-2") + 1);
    EXPECT_EQ(dump(model),
        "Inputs\n  CC\n    " + unnamed
            + "\n    Gain\n  Play/\n"
              "Other\n  QtObject\n    \n"
              "Outputs\n  Color\n    Led\n  Deck 1\n    Play\n");
    const QModelIndex inputs = model.index(0, 0);
    const QModelIndex gain = model.index(1, 0, model.index(0, 0, inputs));
    EXPECT_EQ(gain.data(258).toString(), "Repeater");
    EXPECT_EQ(gain.data(259).toString(), "ValueCCAssignment");
    EXPECT_EQ(gain.data(Model::kChildPathRole).toString(), "/Pad/Assignment/Root/Child-3");
    EXPECT_EQ(model.parent(inputs), QModelIndex());
    EXPECT_EQ(model.parent(model.index(0, 0, inputs)), inputs);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy filter(&model, &AssignmentModel::filterChanged);
    model.setFilter(0);
    EXPECT_EQ(reset.count(), 0);
    model.setFilter(1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(dump(model), "CC\n  " + unnamed + "\n  Gain\nOther\n  QtObject\n    \nPlay/\n");
    model.setFilter(2);
    EXPECT_EQ(dump(model), "Color\n  Led\nDeck 1\n  Play\nOther\n  QtObject\n    \n");
}

TEST(MappingEditorModels, AnUnchangedBuildEmitsNothingAndWritesGoWhereTheyCan)
{
    TreeRig rig(kAssignments, "Device { }");
    AssignmentModel model(rig.map.get(), "/Pad/");
    model.buildEntries();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.buildEntries();
    EXPECT_EQ(changed.count() + inserted.count() + removed.count(), 0);

    const QModelIndex led = model.index(0, 0, model.index(0, 0, model.index(2, 0)));
    ASSERT_EQ(led.data().toString(), "Led");
    EXPECT_TRUE(model.setData(led, "\"Lamp\"", 257));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(led.data(257).toString(), "\"Lamp\"");
    // No such property: nothing written, nothing reported, nothing created.
    EXPECT_FALSE(model.setData(led, "x", 259));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(led.data(259).isValid());
    EXPECT_FALSE(rig.map->propertyExists("/Pad/Assignment/Root/Child-6/Child-1/Type"));
    EXPECT_FALSE(model.setData(model.index(0, 0), "x", 257));

    // Removing an assignment prunes its leaf and the folders left empty.
    rig.assignmentDocument.children.erase(5);
    rig.assignmentRoot->setComponent(&rig.assignmentDocument, true);
    model.buildEntries();
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 1);
}

TEST(MappingEditorModels, RebuildsAreDebounced)
{
    TreeRig rig(kAssignments, "Device { }");
    AssignmentModel model(rig.map.get(), "/Pad/");
    // The existing list starts one timed build.
    ASSERT_TRUE(testsupport::pumpUntil([&model] { return model.rowCount() > 0; }, std::chrono::seconds(5)));
    QSignalSpy lastAdded(&model, &Model::lastAddedIndexChanged);
    const int stamp = model.buildStamp();
    QElapsedTimer clock;
    clock.start();
    rig.assignmentRoot->createPropertyIfNotExists("extra: 1");
    testsupport::pumpFor(std::chrono::milliseconds(50));
    rig.assignmentDocument.children.append(Serializer::Component());
    rig.assignmentDocument.children.back().name = "OutputAssignment";
    rig.assignmentRoot->setComponent(&rig.assignmentDocument, true);
    const qint64 second = clock.elapsed();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.buildStamp() > stamp; }, std::chrono::seconds(5)));
    EXPECT_GE(clock.elapsed() - second, 90);
    testsupport::pumpFor(std::chrono::milliseconds(150));
    EXPECT_EQ(model.buildStamp(), stamp + 1);
    EXPECT_EQ(lastAdded.count(), 1);
    EXPECT_EQ(
        model.lastAddedIndex().data().toString(), QStringLiteral("Assignment %1").arg(rig.position("Child-7") + 1));
}

TEST(MappingEditorModels, ControlsByMessageMainAndSubType)
{
    TreeRig rig("Mapping { }", assignmentstest::kDevice);
    ControlModel model(rig.map.get(), "/Pad/");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.buildEntries();
    EXPECT_EQ(dump(model), "CC\n  Knob\n    Endless\n      7\nNote\n  Button\n    36\n");
    const QModelIndex play = model.index(0, 0, model.index(0, 0, model.index(1, 0)));
    EXPECT_EQ(play.data(257).toString(), "\"Play\"");
    EXPECT_EQ(play.data(262).toString(), "36");
    EXPECT_FALSE(play.data(263).isValid());
    EXPECT_EQ(play.data(Model::kChildPathRole).toString(), "/Pad/Device/Root/_property_controls/0");
}

TEST(MappingEditorModels, TheStateMapBelowARootPath)
{
    const ulvo::refptr<StateMap> map = assignmentstest::makeMap();
    for (const char* path :
        { "/Engine/Deck1/Volume", "/Engine/Deck10/Volume", "/Engine/Deck1/Fx/Mix", "/Engine/Other" })
        map->registerProperty(path, StringTranslator::createInitialState("x", false), true);
    map->registerProperty("/Engine/Deck1/Level", IntegerTranslator::createInitialState(1, 0, 3), true);
    map->getProperty("/Engine/Deck1/Level")->setIsUserAssignable(true, false);
    map->registerProperty("/Engine/Deck1/children", ChildListTranslator::createInitialState(QStringList { "x" }), true);
    map->registerProperty("/Engine/Deck1/Nodes", ChildListTranslator::createInitialState(QStringList { "x" }), true);

    StateMapModel model(map.get(), "/Engine/Deck1", 0);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.buildEntries();
    EXPECT_EQ(dump(model), "Deck10\n  Volume\nFx\n  Mix\nLevel\nVolume\n");
    EXPECT_EQ(model.index(3, 0).data(Model::kChildPathRole).toString(), "/Engine/Deck1/Volume");

    // Outside the root on request; never for a path without a property.
    const QModelIndex other = model.getIndexForPath("/Engine/Other");
    ASSERT_TRUE(other.isValid());
    EXPECT_EQ(other.data().toString(), "Other");
    EXPECT_FALSE(model.getIndexForPath("/Engine/Nothing").isValid());
    EXPECT_FALSE(model.getIndexForPath("/Engine/Deck1/Nodes").isValid());

    StateMapModel inputs(map.get(), "/Engine/Deck1", 1);
    inputs.buildEntries();
    EXPECT_EQ(dump(inputs), "Level\n");
}
