// The interface's constant tables as QML reads them (drag MIME types, focus
// areas) and the USB slot of a drive path.
#include "guitestsupport.h"

#include "gui/FocusAreaTypes.h"
#include "gui/MimeTypes.h"
#include "gui/USBSlotInformation.h"

#include "state/translators/stringtranslator.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace
{

QVariant evaluate(QQmlEngine& engine, const QString& expression)
{
    QQmlComponent component(&engine);
    component.setData(("import QtQuick 2.0\nQtObject { property var value: " + expression + " }\n").toUtf8(), QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object ? object->property("value") : QVariant();
}

TEST(MimeTypes, QmlReadsTheNames)
{
    QQmlEngine engine;
    MimeTypes::registerMimeTypes(engine.rootContext());
    MimeTypes::registerMimeTypes(engine.rootContext()); // twice: the same values
    EXPECT_EQ(evaluate(engine, "MimeTypeList").toString(), "Vantor/List/");
    EXPECT_EQ(evaluate(engine, "MimeTypeListId").toString(), "Vantor/List/Id");
    EXPECT_EQ(evaluate(engine, "MimeTypeListId.indexOf(MimeTypeList) === 0").toBool(), true);
    EXPECT_EQ(evaluate(engine, "MimeTypeBrowser").toString(), "semicolon-separated-list/Vantor/Browser");
    EXPECT_EQ(evaluate(engine, "MimeTypeSystemUriList").toString(), "text/uri-list");
    EXPECT_EQ(evaluate(engine, "MimeDataSeparator").toString(), ";");
    EXPECT_EQ(std::size(MimeTypes::kContextProperties), 21u);
    for (const auto& [name, value] : MimeTypes::kContextProperties)
        EXPECT_EQ(engine.rootContext()->contextProperty(name).toString(), QLatin1String(value)) << name;
    // The six list types share the list prefix.
    int listTypes = 0;
    for (const auto& [name, value] : MimeTypes::kContextProperties)
        listTypes += QLatin1String(value).startsWith(QLatin1String(MimeTypes::kMimeTypeList))
                && QLatin1String(value) != QLatin1String(MimeTypes::kMimeTypeList)
            ? 1
            : 0;
    EXPECT_EQ(listTypes, 7);
    MimeTypes::registerMimeTypes(nullptr);
}

TEST(FocusAreaTypes, QmlReadsTheNames)
{
    QQmlEngine engine;
    FocusAreaTypes::registerTypes(engine.rootContext());
    EXPECT_EQ(evaluate(engine, "FocusAreaTracklist").toString(), "Tracklist");
    EXPECT_EQ(evaluate(engine, "FocusAreaFilterBoxBPM").toString(), "FilterBoxBPM");
    EXPECT_EQ(evaluate(engine, "FocusAreaNone").toString(), "None");
    EXPECT_EQ(std::size(FocusAreaTypes::kAreas), 13u);
    FocusAreaTypes::registerTypes(nullptr);
    QQmlEngine other;
    EXPECT_FALSE(other.rootContext()->contextProperty("FocusAreaNone").isValid());
}

class UsbSlotTest : public ::testing::Test
{
protected:
    void slot(int n, const char* id, const char* label, const char* type)
    {
        const auto set = [&](const char* name, const char* value) {
            if (value)
                map->registerProperty(QStringLiteral("/Configuration/USBSlot/%1/%2").arg(n).arg(name).toStdString(),
                    StringTranslator::createInitialState(std::string(value), false), true);
        };
        set("Id", id);
        set("Label", label);
        set("Type", type);
    }
    ulvo::refptr<VantorStateMap> map = guitest::newStateMap();
};

TEST_F(UsbSlotTest, TheFirstSlotWhoseIdOccursInThePathWins)
{
    slot(1, "USB1", "Left", "07");
    slot(2, "USB10", "Right", "2");
    slot(4, "/media/user/BEHIND_A_GAP", "Never", "9");
    const struct {
        const char* path;
        const char* label;
        int type;
    } cases[] = {
        { "/media/user/USB10/Music/a.mp3", "Left", 7 }, // USB1 occurs in USB10
        { "/media/user/USB1", "Left", 7 },
        { "/media/user/usb1", "", 0 }, // case-sensitive
        { "/media/user/BEHIND_A_GAP/x", "", 0 }, // slot 3 is missing: slot 4 is never reached
        { "", "", 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(USBSlotInformation::getLabel(c.path, map.get()), c.label) << c.path;
        EXPECT_EQ(USBSlotInformation::getType(c.path, map.get()), c.type) << c.path;
    }
    EXPECT_EQ(USBSlotInformation::getLabel("/media/user/USB1", nullptr), "");
}

TEST_F(UsbSlotTest, TypesThatAreNoNumbersAndMissingAttributes)
{
    slot(1, "SD", nullptr, "seven");
    slot(2, "", "Anything", "3"); // an empty id occurs in every path
    EXPECT_EQ(USBSlotInformation::getType("/media/SD", map.get()), 0);
    EXPECT_EQ(USBSlotInformation::getLabel("/media/SD", map.get()), "");
    EXPECT_EQ(USBSlotInformation::getLabel("/media/other", map.get()), "Anything");
    EXPECT_EQ(USBSlotInformation::getType("/media/other", map.get()), 3);
}

} // namespace
