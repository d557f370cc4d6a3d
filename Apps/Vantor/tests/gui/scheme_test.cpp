// Colour schemes: the built-in Default scheme, values and keys as the format
// gives them, what is passed over, and the interface's requests (select, new,
// duplicate, apply, save, delete) on a skin on disk and on the read-only
// built-in skin.
#include "guitestsupport.h"

#include "gui/SchemeFile.h"
#include "gui/VantorScheme.h"

#include "network/statemirror/statemirroraccess.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

const char* const kBase = "/GUI/Skin/Scheme/";

class SchemeTest : public guitest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        gui = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
        skinNode = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(gui.get(), "Skin", map.get(), true));
    }
    void TearDown() override
    {
        scheme.reset();
        skinNode.reset();
        gui.reset();
        GuiTest::TearDown();
    }

    void open(const QString& skinFolder)
    {
        scheme = ulvo::refptr<VantorScheme>(new VantorScheme(skinNode.get(), map.get(), skinFolder));
    }
    // A skin on disk with the built-in Default scheme and the given files.
    QString diskSkin(const std::vector<std::pair<QString, QByteArray>>& files = {})
    {
        const QString folder = skins.filePath("Mine");
        QDir().mkpath(folder + "/Schemes");
        QFile::copy(":/Skins/KS05/Schemes/Default.scheme", folder + "/Schemes/Default.scheme");
        QFile::setPermissions(folder + "/Schemes/Default.scheme", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (const auto& [name, bytes] : files) {
            QFile file(folder + "/Schemes/" + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        return folder;
    }

    QString colour(const QString& path)
    {
        auto* translator = this->translator<ColorTranslator>(path.toStdString());
        return translator ? translator->string() : QStringLiteral("none");
    }
    QStringList colourList() { return entriesOf(std::string(kBase) + "ColorList"); }
    QStringList children()
    {
        auto* list = translator<ChildListTranslator>("/Scheme/children");
        return list ? list->children() : QStringList();
    }
    QStringList schemeNames() { return entriesOf(std::string(kBase) + "Select"); }
    QString selected()
    {
        auto* list = translator<StringListTranslator>(std::string(kBase) + "Select");
        return list ? list->string() : QString();
    }
    void select(const QString& name)
    {
        auto* list = translator<StringListTranslator>(std::string(kBase) + "Select");
        ASSERT_NE(list, nullptr);
        const int index = list->getQStringList().indexOf(name);
        ASSERT_GE(index, 0) << name.toStdString();
        list->setCurrentIdx(index);
    }
    void request(const char* name, const QString& text)
    {
        scheme->clearOutcome();
        auto* property = translator<StringTranslator>(std::string(kBase) + name);
        ASSERT_NE(property, nullptr);
        property->setString(text);
    }
    QString text(const char* name)
    {
        auto* property = translator<StringTranslator>(std::string(kBase) + name);
        return property ? property->string() : QStringLiteral("none");
    }
    void fire(const char* name)
    {
        scheme->clearOutcome();
        auto* trigger = translator<ActionTriggerTranslator>(std::string(kBase) + name);
        ASSERT_NE(trigger, nullptr);
        trigger->toggle(true);
    }
    bool editable(const char* name)
    {
        auto* trigger = translator<ActionTriggerTranslator>(std::string(kBase) + name);
        return trigger && trigger->editable();
    }
    void setColour(const QString& path, const QString& value)
    {
        auto* translator = this->translator<ColorTranslator>(path.toStdString());
        ASSERT_NE(translator, nullptr) << path.toStdString();
        translator->setString(value);
    }
    QString userSchemes() const { return home().dataFolder() + "/Trelmark/Solvane/Schemes/KS05"; }

    QTemporaryDir skins;
    ulvo::refptr<RefcountedStateNode> gui;
    ulvo::refptr<RefcountedStateNode> skinNode;
    ulvo::refptr<VantorScheme> scheme;
};

TEST_F(SchemeTest, TheBuiltInDefaultSchemeGives361ColoursInFileOrder)
{
    open(":/Skins/KS05");
    EXPECT_EQ(schemeNames(), QStringList { "Default" });
    EXPECT_EQ(selected(), "Default");

    std::vector<SchemeFile::Entry> file;
    ASSERT_EQ(SchemeFile::read(":/Skins/KS05/Schemes/Default.scheme", file), SchemeFile::ReadResult::Read);
    QStringList keys;
    for (const SchemeFile::Entry& entry : file)
        keys.append(entry.key);
    ASSERT_EQ(keys.size(), 361);
    EXPECT_EQ(keys.removeDuplicates(), 0);
    EXPECT_EQ(colourList(), keys);
    EXPECT_EQ(children(), keys);
    EXPECT_EQ(keys.first(), "/Scheme/Inactive");
    EXPECT_EQ(keys.last(), "/Scheme/JobMonitor/NoJobs");

    const struct {
        const char* key;
        const char* colour;
    } telling[] = {
        { "/Scheme/Decks/TrackDeck/Waveform/HeightLow", "#800759d5" },
        { "/Scheme/Decks/TrackDeck/Waveform/ColorMid", "#e601e771" },
        { "/Scheme/Active", "#ffffffff" },
        { "/Scheme/Highlight", "#ffcad8ff" },
        { "/Scheme/Deck2/Color", "#ff27a4ff" },
        { "/Scheme/Deck3/Color", "#ffffb02e" },
        { "/Scheme/Default/Dialog/Border", "#99121212" },
        { "/Scheme/Tooltip/TextBackground", "#55474747" },
        { "/Scheme/Meter/Clipping", "#ffff0000" },
        { "/Scheme/ActionPanel/PadPalette/Color8", "#ff4b88e2" },
        // A colour and the prefix of another colour's path.
        { "/Scheme/Slider/Background", nullptr },
        { "/Scheme/Slider/Background/Border", nullptr },
        // Not in the file: the built-in defaults stay.
        { "/Scheme/Decks/DrumDeck/PadArea/Pad/Color1", "#ffc0c0c0" },
        { "/Scheme/Decks/ClipDeck/ClipArea/Clip/Color4", "#ffc0c0c0" },
        { "/Scheme/Decks/DrumDeck/PadArea/Pad/Muted", "#ff808080" },
        { "/Scheme/Decks/DrumDeck/PadArea/Pad/Pattern", "#ff808080" },
        { "/Scheme/Decks/DrumDeck/PadArea/Pad/PatternActive", "#ffc0c0c0" },
    };
    for (const auto& t : telling) {
        if (t.colour)
            EXPECT_EQ(colour(t.key), t.colour) << t.key;
        else
            EXPECT_TRUE(keys.contains(t.key)) << t.key;
    }
    // Default can be neither deleted nor overwritten.
    EXPECT_FALSE(editable("Delete"));
    EXPECT_FALSE(editable("ApplyChange"));
}

TEST_F(SchemeTest, TheShippedFileHasEighteenSectionsWithCrLf)
{
    QFile file(":/Default.scheme");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("# Global\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count("\n"));
    EXPECT_EQ(bytes.count("\r\n# "), 17);
    EXPECT_EQ(bytes.count("\r\n\r\n# "), 17);
    QFile skinFile(":/Skins/KS05/Schemes/Default.scheme");
    ASSERT_TRUE(skinFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(skinFile.readAll(), bytes);
}

TEST_F(SchemeTest, ValuesAndKeysAsTheFormatGivesThem)
{
    map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    map->registerProperty("/Scheme/Label", StringTranslator::createInitialState("kept", false), true);
    map->registerProperty(
        "/Scheme/Flag", TwoStateTranslator::createInitialState(true, false, "Off", "On", false), true);
    const QString folder = diskSkin({ { "Test.scheme",
        "# Test\r\n"
        "/Scheme/Half #80ff0000\r\n"
        "/Scheme/Red #ff0000\r\n"
        "/Scheme/Named red\r\n"
        "/Scheme/Short #fff\r\n"
        "/Scheme/OnlyAKey\r\n"
        "   # x\r\n"
        "/Client/Quit #ffffffff\r\n"
        "/Scheme/children #ffffffff\r\n"
        "/Scheme/../Client/Quit #ffffffff\r\n"
        "/Scheme/Label #ff00ff00\r\n"
        "/Scheme/Flag #ff00ff00\r\n"
        "/Scheme/Twice #ff111111\r\n"
        "/Scheme/Twice #ff222222\r\n" } });
    settings().setValue("Scheme", "Test");
    testsupport::LogCapture log;
    open(folder);
    EXPECT_EQ(selected(), "Test");
    EXPECT_TRUE(editable("Delete"));
    EXPECT_TRUE(editable("ApplyChange"));

    EXPECT_EQ(colour("/Scheme/Half"), "#80ff0000");
    auto* half = translator<ColorTranslator>("/Scheme/Half");
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->color().alpha(), 128);
    EXPECT_EQ(colour("/Scheme/Red"), "#ffff0000");
    EXPECT_EQ(colour("/Scheme/Named"), "#ffff0000");
    EXPECT_EQ(colour("/Scheme/Short"), "#ffffffff");
    EXPECT_EQ(colour("/Scheme/Twice"), "#ff222222") << "the later line wins";
    EXPECT_NE(colour("/Scheme/OnlyAKey"), "none");
    EXPECT_EQ(StringTranslator::stringFromProperty(map.get(), "/Scheme/Label"), "kept");
    auto* quit = translator<TwoStateTranslator>("/Client/Quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(quit->state()) << "keys outside /Scheme/ are passed over";
    auto* flag = translator<TwoStateTranslator>("/Scheme/Flag");
    ASSERT_NE(flag, nullptr) << "a property of another kind keeps its translator";
    EXPECT_TRUE(flag->state());

    EXPECT_EQ(colourList(),
        (QStringList { "/Scheme/Half", "/Scheme/Red", "/Scheme/Label", "/Scheme/Twice", "/Scheme/Twice" }));
    EXPECT_EQ(children(),
        (QStringList { "/Scheme/Half", "/Scheme/Red", "/Scheme/Named", "/Scheme/Short", "/Scheme/OnlyAKey",
            "/Scheme/Label", "/Scheme/Twice" }));
    for (const char* warning : { "passing over the key #", "passing over the key /Client/Quit",
             "passing over the key /Scheme/children", "passing over /Scheme/Flag" })
        EXPECT_TRUE(log.contains(warning)) << warning << "\n" << log.captured().join("\n").toStdString();
}

TEST_F(SchemeTest, BrokenFilesLeaveTheColoursAsTheyWere)
{
    const QString folder = diskSkin({ { "Binary.scheme", QByteArray("/Scheme/Active #ff123456\n\0\0\xff", 28) },
        { "Huge.scheme", "/Scheme/Active " + QByteArray(10 * 1024 * 1024, '1') + "\n" } });
    open(folder);
    ASSERT_EQ(colour("/Scheme/Active"), "#ffffffff");
    for (const char* name : { "Binary", "Huge" }) {
        testsupport::LogCapture log;
        select(name);
        EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Refused) << name;
        EXPECT_EQ(colour("/Scheme/Active"), "#ffffffff") << name;
        EXPECT_EQ(colourList().size(), 361) << name;
        EXPECT_TRUE(log.contains("Scheme file could not be loaded from:")) << name;
        select("Default");
    }
}

TEST_F(SchemeTest, NewDuplicateApplyAndDeleteOnASkinOnDisk)
{
    const QString folder = diskSkin();
    open(folder);
    setColour("/Scheme/Active", "#ff010203");

    // New: a copy of Default, selected; both texts cleared.
    request("New", "Fresh");
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done);
    EXPECT_TRUE(QFile::exists(folder + "/Schemes/Fresh.scheme"));
    EXPECT_EQ(selected(), "Fresh");
    EXPECT_EQ(settings().value("Scheme").toString(), "Fresh");
    EXPECT_EQ(colour("/Scheme/Active"), "#ffffffff") << "the Default colours, not the changed one";
    EXPECT_EQ(text("New"), "");
    EXPECT_EQ(text("Duplicate"), "");

    // Duplicate with and without the suffix: one file, the name without it.
    setColour("/Scheme/Active", "#ff0a0b0c");
    for (const char* name : { "Copy", "Copy.scheme" }) {
        request("Duplicate", name);
        EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done) << name;
        EXPECT_EQ(selected(), "Copy");
        EXPECT_EQ(colour("/Scheme/Active"), "#ff0a0b0c");
    }
    EXPECT_EQ(QDir(folder + "/Schemes").entryList(QDir::Files).size(), 3);

    // ApplyChange writes the changed colours over the selected scheme; they read back the same.
    setColour("/Scheme/Meter/Peak", "#7f00ff00");
    const std::vector<SchemeFile::Entry> before = scheme->currentEntries();
    fire("ApplyChange");
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done);
    std::vector<SchemeFile::Entry> written;
    ASSERT_EQ(SchemeFile::read(folder + "/Schemes/Copy.scheme", written), SchemeFile::ReadResult::Read);
    ASSERT_EQ(written.size(), before.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].key, before[i].key);
        EXPECT_EQ(written[i].value, before[i].value);
    }
    select("Fresh");
    select("Copy");
    EXPECT_EQ(colour("/Scheme/Meter/Peak"), "#7f00ff00");
    EXPECT_EQ(scheme->currentEntries().size(), before.size());

    // Delete removes the selected written file and falls back to Default.
    fire("Delete");
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done);
    EXPECT_FALSE(QFile::exists(folder + "/Schemes/Copy.scheme"));
    EXPECT_EQ(selected(), "Default");
    EXPECT_EQ(schemeNames(), (QStringList { "Default", "Fresh" }));
    fire("Delete");
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Refused);
    EXPECT_TRUE(QFile::exists(folder + "/Schemes/Default.scheme"));
}

TEST_F(SchemeTest, NamesThatAreNoPlainFileNamesAreRefused)
{
    const QString folder = diskSkin();
    open(folder);
    const QStringList before = QDir(folder + "/Schemes").entryList(QDir::Files);
    for (const char* request : { "New", "Duplicate" }) {
        for (const char* name : { "../x", "a/b", "..", ".", "Default", "Default.scheme", "a\\b" }) {
            testsupport::LogCapture log;
            this->request(request, name);
            EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Refused) << request << " " << name;
            EXPECT_EQ(text(request), "") << request << " " << name;
            EXPECT_FALSE(log.captured().isEmpty()) << request << " " << name;
        }
    }
    EXPECT_EQ(QDir(folder + "/Schemes").entryList(QDir::Files), before);
    EXPECT_FALSE(QFile::exists(skins.filePath("x.scheme")));
    EXPECT_EQ(selected(), "Default");
}

TEST_F(SchemeTest, SaveTakesAnAbsoluteLocalPath)
{
    open(":/Skins/KS05");
    QTemporaryDir out;
    const QString path = out.filePath("saved.scheme");
    setColour("/Scheme/Active", "#ff445566");
    const QByteArray expected = SchemeFile::format(scheme->currentEntries());
    request("Save", path);
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    EXPECT_TRUE(expected.contains("/Scheme/Active\t#ff445566\n"));
    // The rescan loads the selected scheme again.
    EXPECT_EQ(colour("/Scheme/Active"), "#ffffffff");

    for (const char* refused : { "relative.scheme", ":/Skins/KS05/Schemes/Default.scheme", "qrc:/x.scheme" }) {
        request("Save", refused);
        EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Refused) << refused;
    }
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("relative.scheme")));
}

TEST_F(SchemeTest, TheBuiltInSkinWritesToTheUsersFolder)
{
    // A written Default of the user's is never taken instead of the skin's.
    QDir().mkpath(userSchemes());
    QFile fake(userSchemes() + "/Default.scheme");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("/Scheme/Active #ff000001\n");
    fake.close();

    open(":/Skins/KS05");
    EXPECT_EQ(colour("/Scheme/Active"), "#ffffffff");
    request("New", "Night");
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done);
    EXPECT_TRUE(QFile::exists(userSchemes() + "/Night.scheme"));
    EXPECT_EQ(schemeNames(), (QStringList { "Default", "Night" }));
    EXPECT_EQ(selected(), "Night");

    setColour("/Scheme/Active", "#ff998877");
    fire("ApplyChange");
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done);

    // A new start lists and selects the written scheme.
    scheme.reset();
    open(":/Skins/KS05");
    EXPECT_EQ(selected(), "Night");
    EXPECT_EQ(colour("/Scheme/Active"), "#ff998877");
    fire("Delete");
    EXPECT_EQ(scheme->lastOutcome(), VantorScheme::Outcome::Done);
    EXPECT_FALSE(QFile::exists(userSchemes() + "/Night.scheme"));
    EXPECT_TRUE(QFile::exists(userSchemes() + "/Default.scheme")) << "only what the scheme wrote";
    EXPECT_EQ(selected(), "Default");
}

TEST_F(SchemeTest, ARememberedNameThatLeadsOutOfTheFolderIsNotUsed)
{
    const QString folder = diskSkin();
    QFile outside(skins.filePath("Outside.scheme"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("/Scheme/Active #ff000001\n");
    outside.close();
    settings().setValue("Scheme", "../../Outside");
    testsupport::LogCapture log;
    open(folder);
    EXPECT_EQ(selected(), "Default");
    EXPECT_EQ(colour("/Scheme/Active"), "#ffffffff");
}

TEST_F(SchemeTest, TheRequestsAreTheInterfacesOwn)
{
    open(":/Skins/KS05");
    const StateMirrorAccess mirror;
    for (const char* name : { "Select", "Save", "New", "Duplicate", "Delete", "ApplyChange", "ColorList" }) {
        const std::string path = std::string(kBase) + name;
        const ulvo::refptr<Property> property = map->findProperty(path);
        ASSERT_TRUE(property) << name;
        EXPECT_FALSE(property->isUserAssignableAsInput()) << name;
        EXPECT_FALSE(property->isUserAssignableAsOutput()) << name;
        EXPECT_FALSE(mirror.allowsPeerAccess(QString::fromStdString(path))) << name;
    }
}

} // namespace
