// The QML module "Vantor" 1.0 and the value types, through the real engine.

#include "qmltestsupport.h"

#include "library/libraryaccess/librarianpointers.h"

#include "ulvo/quitreasons.h"

#include <QMetaType>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using qmltest::Document;

TEST(QmlTypes, QuitReasonsIsAnEnumThatCannotBeCreated)
{
    QQmlEngine engine;
    const Document created(engine, "QuitReasons {}");
    EXPECT_FALSE(created.object);
    EXPECT_EQ(created.error(), "Can't create an enum.");

    const Document read(engine, "QtObject { property int reason: QuitReasons.UpdateFirmware }");
    ASSERT_TRUE(read.object) << read.error().toStdString();
    EXPECT_EQ(read.object->property("reason").toInt(), 4);
}

TEST(QmlTypes, EnumerationHoldersGiveTheirValues)
{
    QQmlEngine engine;
    const Document document(engine,
        "QtObject { property var values: [InsertListOptions.Into, TrackLoadSource.Manual, "
        "RemoteDeckPickerContext.KeySync, QuitReasons.ControllerMode] }");
    ASSERT_TRUE(document.object) << document.error().toStdString();
    EXPECT_EQ(document.object->property("values").toList(), (QVariantList { 1, 4, 2, 6 }));
}

TEST(QmlTypes, UncreatableTypesFailWithTheirReason)
{
    struct Case {
        const char* element;
        const char* reason; // null: the engine's own text for an empty reason
    };
    const Case cases[] = {
        { "ITrackData", "ITrackData can't be created as it's a pure virtual class!" },
        { "Step", "Step can't be created as it's a pure virtual class!" },
        { "QAbstractItemModel", "QAbstractItemModel can't be created as it's a pure virtual class!" },
        { "QItemSelectionModel", "QItemSelectionModel can't be created as it's a pure virtual class!" },
        { "JobController", nullptr },
        { "LibrarianController", nullptr },
        { "AbstractCollectionModel", nullptr },
        { "ZoneOutController", nullptr },
        { "TrackRenderer", nullptr },
        { "InsertListOptions", nullptr },
        { "NetworkApplicationVersionObserver", nullptr },
    };
    QQmlEngine engine;
    for (const Case& c : cases) {
        const Document document(engine, QString("%1 {}").arg(c.element));
        EXPECT_FALSE(document.object) << c.element;
        if (c.reason) {
            EXPECT_EQ(document.error(), c.reason) << c.element;
        } else {
            EXPECT_FALSE(document.error().contains("pure virtual")) << c.element;
        }
    }
}

TEST(QmlTypes, CreatableTypesAreMadeByTheEngine)
{
    QQmlEngine engine;
    for (const char* element : { "WaveFormItem", "WaveFormPosition", "WaveFormZoom", "WaveFormSubItem", "RiserCurve",
             "WaveformOverviewView", "FolderModel", "HierarchyFilterModel", "HumanizedSortModel", "QmlMidiDeviceObject",
             "QmlMidiDeviceObjectObserver", "HostModel", "VantorHasSubDirTester" }) {
        const Document document(engine, QString("%1 {}").arg(element));
        EXPECT_TRUE(document.object) << element << ": " << document.error().toStdString();
    }
}

TEST(QmlTypes, AnInterfaceMadeMidiDeviceObjectAnswersUnassigned)
{
    QQmlEngine engine;
    const Document document(engine,
        "QmlMidiDeviceObject { property var observer: getObjectObserver('/Engine/Deck1/Play');"
        " property bool assigned: observer.isAssigned; property string path: observer.assignmentPath }");
    ASSERT_TRUE(document.object) << document.error().toStdString();
    EXPECT_FALSE(document.object->property("assigned").toBool());
    EXPECT_TRUE(document.object->property("path").toString().isEmpty());
    engine.collectGarbage();
    EXPECT_EQ(document.object->findChildren<QObject*>().size(), 1) << "the observer stays the device's";
}

TEST(QmlTypes, SecondNamesAreOneMetaType)
{
    qmltest::registerTypes();
    struct Case {
        const char* name;
        const char* other;
    };
    const Case cases[] = {
        { "LibrarianListPointer", "boost::shared_ptr<librarian::List>" },
        { "ItemDataMap", "QMap<int, QVariant>" },
        { "QuitReasons", "QuitReasons::Reason" },
    };
    for (const Case& c : cases) {
        const int id = QMetaType::type(c.name);
        EXPECT_NE(id, QMetaType::UnknownType) << c.name;
        EXPECT_EQ(id, QMetaType::type(c.other)) << c.name << " / " << c.other;
    }
    EXPECT_EQ(QMetaType::type("LibrarianListPointer"), qMetaTypeId<LibrarianListPointer>());
    EXPECT_EQ(QMetaType::type("QuitReasons"), qMetaTypeId<QuitReasons::Reason>());
    EXPECT_EQ(QMetaType::type("VectorUniversalIds"), qMetaTypeId<std::vector<int64_t>>());
    for (const char* name : { "LibrarianTrackPointer", "LibrarianDevicePointer", "librarian::TrackCollection::Sorting",
             "MetaDataUpdateJob::Track", "VantorHasSubDirTester::Result", "ThreadWeaver::JobInterface*" })
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

} // namespace
