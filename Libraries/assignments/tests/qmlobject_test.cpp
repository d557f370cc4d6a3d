// Mapping document objects: documents made live on a real QML engine, one
// component per top-level node, the failing text listed line by line, and
// saving through a save file.
#include "assignments/qmlobject.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QQmlEngine>

using ulvoAssignments::Qml::Object;

namespace
{

const char* const kThreeChildren = R"(import QtQml 2.15

QtObject {
    objectName: "root"
    QtObject {
        objectName: "one"
    }
    NoSuchType {
        objectName: "two"
    }
    QtObject {
        objectName: "three"
    }
}
)";

QSharedPointer<QQmlEngine> engine()
{
    return QSharedPointer<QQmlEngine>::create();
}

} // namespace

TEST(MappingDocumentObject, LocatesFilesAndResources)
{
    using ulvoAssignments::Qml::toLocalFileOrQrc;
    EXPECT_EQ(toLocalFileOrQrc(QUrl(QStringLiteral("qrc:/ulvoAssignments/%1").arg("DefaultAssignment.qml"))),
        ":/ulvoAssignments/DefaultAssignment.qml");
    EXPECT_EQ(toLocalFileOrQrc(QUrl::fromLocalFile("/tmp/a_Device.qml")), "/tmp/a_Device.qml");
    EXPECT_EQ(toLocalFileOrQrc(QUrl("https://example.org/a.qml")), "");
    Object object(engine());
    EXPECT_FALSE(object.loadQml(QUrl("https://example.org/a.qml"), true));
    EXPECT_FALSE(object.loadQml(QUrl::fromLocalFile("/nonexistent/a.qml"), true));
    QString text = "x";
    EXPECT_TRUE(object.saveQml(text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(object.saveQml(QUrl("qrc:/a.qml")));
}

TEST(MappingDocumentObject, AnUnknownTypeInTheSecondChildLeavesTheFirstOnesLive)
{
    Object object(engine());
    testsupport::LogCapture log;
    EXPECT_FALSE(object.loadQml(QString::fromLatin1(kThreeChildren), true));
    auto& root = object.root();
    ASSERT_EQ(root.children.size(), 3u);
    ASSERT_NE(object.getObject(root), nullptr);
    EXPECT_EQ(object.getObject(root)->objectName(), "root");
    ASSERT_NE(object.getObject(root.children[0]), nullptr);
    EXPECT_EQ(object.getObject(root.children[0])->objectName(), "one");
    EXPECT_FALSE(object.hasEntry(root.children[1]));
    EXPECT_FALSE(object.hasEntry(root.children[2]));
    EXPECT_TRUE(log.contains("Failed loading assignment:"));
    EXPECT_TRUE(log.contains("Creating components failed"));
    // The numbered listing counts the import prefix; the failing line is critical.
    EXPECT_TRUE(log.messages().contains("warning: 1 ¦ import QtQml 2.15")) << log.messages().join("\n").toStdString();
    EXPECT_TRUE(log.messages().contains("critical: 3 ¦ NoSuchType {")) << log.messages().join("\n").toStdString();
}

TEST(MappingDocumentObject, UpdatesLoadsAndParseFailures)
{
    Object object(engine());
    ASSERT_TRUE(object.loadQml(QStringLiteral("import QtQml 2.15\nQtObject { QtObject { objectName: \"a\" } }"), true));
    auto& root = object.root();
    QPointer<QObject> rootObject = object.getObject(root);
    QPointer<QObject> child = object.getObject(root.children[0]);
    ASSERT_TRUE(rootObject && child);

    // A top-level child alone; the root rebuilds everything.
    root.children[0].properties[0].value = "\"b\"";
    EXPECT_TRUE(object.updateComponent(root.children[0]));
    EXPECT_TRUE(rootObject);
    EXPECT_FALSE(child);
    EXPECT_EQ(object.getObject(root.children[0])->objectName(), "b");
    EXPECT_TRUE(object.updateComponent(root));
    EXPECT_FALSE(rootObject);
    // A nested node has no entry.
    ulvoAssignments::Serializer::Component nested;
    EXPECT_FALSE(object.updateComponent(nested));

    // A child whose new text is no component loses its object until fixed.
    root.children[0].name = "NoSuchType";
    {
        testsupport::LogCapture quiet;
        EXPECT_FALSE(object.updateComponent(root.children[0]));
    }
    EXPECT_EQ(object.getObject(root.children[0]), nullptr);
    root.children[0].name = "QtObject";
    EXPECT_TRUE(object.updateComponent(root.children[0]));

    // Loading without create keeps the live objects; with create, one set.
    QPointer<QObject> live = object.getObject(root);
    ASSERT_TRUE(object.loadQml(QStringLiteral("import QtQml 2.15\nQtObject { }"), false));
    EXPECT_TRUE(live);
    ASSERT_TRUE(object.loadQml(QStringLiteral("import QtQml 2.15\nQtObject { }"), true));
    EXPECT_FALSE(live);
    EXPECT_NE(object.getObject(object.root()), nullptr);

    // A text that does not parse changes nothing.
    QString before;
    EXPECT_TRUE(object.saveQml(before));
    testsupport::LogCapture log;
    EXPECT_FALSE(object.loadQml(QStringLiteral("QtObject { a 1 }"), true));
    EXPECT_TRUE(log.contains("p.parse failed"));
    QString after;
    EXPECT_TRUE(object.saveQml(after));
    EXPECT_EQ(after, before);
    EXPECT_NE(object.getObject(object.root()), nullptr);

    // An object deleted elsewhere reads as null and is not deleted twice.
    delete object.getObject(object.root());
    EXPECT_EQ(object.getObject(object.root()), nullptr);
}

TEST(MappingDocumentObject, SavesThroughASaveFile)
{
    testsupport::TempFolder folder;
    Object object(engine());
    ASSERT_TRUE(object.loadQml(QStringLiteral("import QtQml 2.15\nQtObject { objectName: \"x\"; }"), false));
    const QString path = folder.file("Pad_Assignments.qml");
    ASSERT_TRUE(object.saveQml(QUrl::fromLocalFile(path)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "import QtQml 2.15\n\nQtObject {\n\tobjectName: \"x\"\n}\n");
    EXPECT_FALSE(object.saveQml(QUrl::fromLocalFile(folder.file("missing/folder/a.qml"))));

    Object reloaded(engine());
    ASSERT_TRUE(reloaded.loadQml(QUrl::fromLocalFile(path), true));
    EXPECT_EQ(reloaded.getObject(reloaded.root())->objectName(), "x");
}
