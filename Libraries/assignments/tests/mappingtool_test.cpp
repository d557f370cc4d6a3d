// mappingtool as a developer runs it: a document's tree, the listing of one
// that does not load, edits through a real MIDI thread, and a model.
#include "mappingtoolrun.h"
#include "assignmentstestsupport.h"

#include <gtest/gtest.h>

#include <QProcess>

using assignmentstest::mappingtool;
using assignmentstest::ToolRun;

TEST(Mappingtool, LoadsEditsAndShowsModels)
{
    testsupport::TempFolder folder;
    folder.write("Pad_Assignments.qml", assignmentstest::canonical(assignmentstest::kAssignments));
    const ToolRun tree = mappingtool({ "load", folder.file("Pad_Assignments.qml") });
    EXPECT_EQ(tree.code, 0) << tree.errors.toStdString();
    EXPECT_TRUE(tree.output.startsWith("QtObject\n  .objectName = \"Root\"\n  QtObject\n"))
        << tree.output.toStdString();

    folder.write("Bad_Assignments.qml", "import QtQml 2.15\nQtObject {\n    NoSuchType { }\n}\n");
    const ToolRun bad = mappingtool({ "load", folder.file("Bad_Assignments.qml"), "--json" });
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.errors.contains("3 ¦ NoSuchType {")) << bad.errors.toStdString();
    // Nor is it edited: no empty text, and the file stays as it was.
    const ToolRun badEdit = mappingtool({ "edit", folder.file("Bad_Assignments.qml"),
        "Assignment/AddAssignmentCode=QtObject { objectName: \"Four\" }", "--write" });
    EXPECT_EQ(badEdit.code, 1);
    EXPECT_TRUE(badEdit.output.isEmpty()) << badEdit.output.toStdString();
    EXPECT_TRUE(badEdit.errors.contains("edit: " + folder.file("Bad_Assignments.qml") + " did not load"))
        << badEdit.errors.toStdString();
    QFile untouched(folder.file("Bad_Assignments.qml"));
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), QByteArray("import QtQml 2.15\nQtObject {\n    NoSuchType { }\n}\n"));

    const ToolRun edited = mappingtool(
        { "edit", folder.file("Pad_Assignments.qml"), "Assignment/AddAssignmentCode=QtObject { objectName: \"Four\" }",
            "Assignment/RemoveAssignment=Root/Child-2", "--write" });
    EXPECT_EQ(edited.code, 0) << edited.errors.toStdString();
    EXPECT_TRUE(edited.output.contains("\"Four\"") && !edited.output.contains("\"Two\""))
        << edited.output.toStdString();
    QFile written(folder.file("Pad_Assignments.qml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), edited.output);

    const ToolRun model = mappingtool({ "model", "assignments", folder.file("Pad_Assignments.qml") });
    EXPECT_EQ(model.code, 0);
    EXPECT_TRUE(model.output.contains("  Deck 1\n    Play  /Client/Assignments/Pad/Assignment/Root/Child-1\n"))
        << model.output.toStdString();
}
