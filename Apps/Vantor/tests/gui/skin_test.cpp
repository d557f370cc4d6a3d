// Which skin folder the interface is loaded from: "-skindir", the configured
// and the remembered skin, $VANTOR_GUI_SKINS_DIRECTORY and the fallbacks; the
// skin node's selection; the main window loading the built-in skin.
#include "guitestsupport.h"

#include "app/VantorGUI.h"
#include "gui/VantorScheme.h"
#include "gui/VantorSkin.h"
#include "qml/VantorQmlTypes.h"

#include "state/translators/colortranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

using guitest::GuiTest;

// A folder of skins: each name, and "main.qml" in those that are skins.
QString makeSkins(QTemporaryDir& root, const std::vector<std::pair<QString, bool>>& skins)
{
    for (const auto& [name, withMain] : skins) {
        const QString folder = root.filePath("Skins/" + name);
        QDir().mkpath(folder);
        if (withMain) {
            QFile main(folder + "/main.qml");
            EXPECT_TRUE(main.open(QIODevice::WriteOnly));
            main.write("import QtQuick 2.0\nItem {}\n");
        }
    }
    return root.filePath("Skins");
}

TEST(SkinLocation, TheSearchOverItsInputs)
{
    initVantorResources();
    QTemporaryDir root;
    const QString skins
        = makeSkins(root, { { "Mine", true }, { "ULVODJ", true }, { "DesktopCommon", false }, { "Other", true } });
    QTemporaryDir onlyDefault;
    const QString onlyUlvodj = makeSkins(onlyDefault, { { "ULVODJ", true } });
    QTemporaryDir empty;

    using Query = VantorSkin::Query;
    const struct {
        const char* name;
        Query query;
        QString expected;
        bool warns;
    } cases[] = {
        { "-skindir naming main.qml below /Skins/", { { "Solvane", "-skindir", skins + "/Mine/main.qml" }, "", "", "" },
            skins + "/Mine", false },
        { "-skindir naming a folder", { { "Solvane", "-skindir", skins + "/Other" }, "", "KS05", "" }, skins + "/Other",
            false },
        { "-skindir that does not exist: the remembered skin",
            { { "Solvane", "-skindir", "/no/such" }, "KS05", "", "" }, ":/Skins/KS05", false },
        { "-skindir that does not exist passes over the configuration",
            { { "Solvane", "-skindir", "/no/such" }, "ULVODJ", "KS05", onlyUlvodj }, onlyUlvodj + "/ULVODJ", false },
        { "-skindir as the last argument is ignored", { { "Solvane", "-skindir" }, "ULVODJ", "KS05", "" },
            ":/Skins/KS05", false },
        { "the configured skin wins over the remembered one", { { "Solvane" }, "DesktopCommon", "KS05", "" },
            ":/Skins/KS05", false },
        { "a remembered DesktopCommon is no skin", { { "Solvane" }, "DesktopCommon", "", "" }, ":/Skins/KS05", true },
        { "a stale remembered name", { { "Solvane" }, "Gone", "", "" }, ":/Skins/KS05", true },
        { "a folder of skins from the environment", { { "Solvane" }, "Other", "", skins }, skins + "/Other", false },
        { "a selected DesktopCommon there falls back to ULVODJ", { { "Solvane" }, "DesktopCommon", "", skins },
            skins + "/ULVODJ", true },
        { "a folder holding only ULVODJ", { { "Solvane" }, "KS05", "", onlyUlvodj }, onlyUlvodj + "/ULVODJ", true },
        { "an empty folder", { { "Solvane" }, "KS05", "", empty.path() }, QString(), false },
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(VantorSkin::findSkinFolder(c.query), c.expected) << c.name;
        EXPECT_EQ(log.contains("There is no skin"), c.warns) << c.name;
    }
}

TEST(SkinLocation, TheBuiltInSkinsAreTheFoldersWithMainQml)
{
    EXPECT_EQ(VantorSkin::skinList(), QStringList { "KS05" });
}

class SkinTest : public GuiTest
{
protected:
    void configureSkin(const char* name)
    {
        map->registerProperty(
            "/Configuration/Skin", StringTranslator::createInitialState(std::string(name), false), true);
    }
};

TEST_F(SkinTest, TheConfiguredBuiltInSkinAndItsMainFile)
{
    configureSkin("KS05");
    settings().setValue("Skin", "DesktopCommon");
    const ulvo::refptr<VantorSkin> skin(new VantorSkin(nullptr, map.get()));
    EXPECT_EQ(skin->skinDirPath().path(), ":/Skins/KS05");
    EXPECT_EQ(skin->skinPath(), QUrl("qrc:/Skins/KS05/main.qml"));
    EXPECT_EQ(skin->scheme()->catalog().skinFolder(), ":/Skins/KS05");
    EXPECT_EQ(entriesOf("/Skin/Select"), QStringList { "KS05" });
    auto* select = translator<StringListTranslator>("/Skin/Select");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->currentIdx(), -1) << "DesktopCommon is not in the list";
    EXPECT_EQ(entriesOf("/Skin/Scheme/ColorList").size(), 361);
}

TEST_F(SkinTest, ASkinOnDiskKeepsItsSchemes)
{
    QTemporaryDir root;
    const QString skins = makeSkins(root, { { "Disk", true } });
    QDir().mkpath(skins + "/Disk/Schemes");
    QFile scheme(skins + "/Disk/Schemes/Default.scheme");
    ASSERT_TRUE(scheme.open(QIODevice::WriteOnly));
    scheme.write("/Scheme/Active #ff102030\n");
    scheme.close();
    qputenv("VANTOR_GUI_SKINS_DIRECTORY", skins.toUtf8());
    settings().setValue("Skin", "Disk");
    const ulvo::refptr<VantorSkin> skin(new VantorSkin(nullptr, map.get()));
    qunsetenv("VANTOR_GUI_SKINS_DIRECTORY");
    EXPECT_EQ(skin->scheme()->catalog().skinFolder(), skins + "/Disk");
    auto* active = translator<ColorTranslator>("/Scheme/Active");
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->string(), "#ff102030");
    EXPECT_EQ(skin->scheme()->catalog().writableFolder(), skins + "/Disk/Schemes");
}

TEST_F(SkinTest, SelectingTheCurrentSkinChangesNothingAndAnotherReloads)
{
    settings().setValue("Skin", "KS05");
    const ulvo::refptr<VantorSkin> skin(new VantorSkin(nullptr, map.get()));
    QSignalSpy skinChanged(skin.get(), &VantorSkin::skinChanged);
    auto* select = translator<StringListTranslator>("/Skin/Select");
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(select->currentIdx(), 0);
    select->setCurrentIdx(0);
    EXPECT_EQ(skinChanged.count(), 0);

    // Another entry (a skin that is not built in) is remembered and reloads;
    // the search falls back to the built-in skin.
    select->setQStringList({ "KS05", "Other" });
    select->setCurrentIdx(1);
    EXPECT_EQ(skinChanged.count(), 1);
    EXPECT_EQ(settings().value("Skin").toString(), "Other");
    EXPECT_EQ(skin->currentSkinName(), "Other");
    EXPECT_EQ(skin->skinDirPath().path(), ":/Skins/KS05");
    select->setCurrentIdx(0);
    EXPECT_EQ(skinChanged.count(), 2);
}

TEST_F(SkinTest, TheMainWindowShowsTheBuiltInSkinInTheSchemesColours)
{
    patchQuick();
    configureSkin("KS05");
    const ulvo::refptr<VantorGUI> gui(new VantorGUI(nullptr, map.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
        ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
    gui->init();
    gui->loadVantorUI();
    ASSERT_EQ(gui->source(), QUrl("qrc:/Skins/KS05/main.qml"));
    ASSERT_TRUE(gui->rootObject()) << gui->errors().size();
    EXPECT_TRUE(gui->errors().isEmpty());
    // The scheme below the window's node, the context properties the skin uses.
    EXPECT_TRUE(map->propertyExists("/GUI/Skin/Scheme/Select"));
    EXPECT_TRUE(map->propertyExists("/GUI/Skin/Select"));
    for (const char* name : { "Vantor", "VantorGUI", "MainWindow", "VantorSettings", "MimeTypeList", "FocusAreaNone" })
        EXPECT_TRUE(gui->rootContext()->contextProperty(name).isValid()) << name;

    const QImage picture = guitest::grab(*gui);
    ASSERT_FALSE(picture.isNull());
    auto* background = translator<ColorTranslator>("/Scheme/MainWindow/Background");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, picture.height() - 2)), background->color());
    picture.save(home().home() + "/skin.png");

    // A changed colour shows at once.
    background->setString("#ff204060");
    QCoreApplication::processEvents();
    const QImage again = guitest::grab(*gui);
    EXPECT_EQ(QColor(again.pixel(again.width() / 2, again.height() - 2)), QColor("#204060"));
}

TEST_F(SkinTest, QuittingStoresTheWindowsGeometryAndState)
{
    patchQuick();
    configureSkin("KS05");
    const ulvo::refptr<Property> quit = map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    const ulvo::refptr<VantorGUI> gui(new VantorGUI(nullptr, map.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
        ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>()));
    gui->init();
    gui->loadVantorUI();
    ASSERT_TRUE(guitest::waitFor([&] { return gui->isExposed(); }));
    gui->setGeometry(10, 20, 300, 200);
    ASSERT_TRUE(guitest::waitFor([&] { return gui->geometry() == QRect(10, 20, 300, 200); }));
    EXPECT_FALSE(settings().contains("Geometry"));
    qobject_cast<TwoStateTranslator*>(quit->translator().get())->toggle(true);
    EXPECT_EQ(settings().value("Geometry").toRect(), QRect(10, 20, 300, 200));
    EXPECT_EQ(settings().value("WindowState").toInt(), 0);
}

} // namespace
