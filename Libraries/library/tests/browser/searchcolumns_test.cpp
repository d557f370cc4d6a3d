// The library browser's search columns (the chosen track roles, all roles
// with "SearchAll", kept in the settings store) and the filter that holds
// "Collections" on crates and playlists while songs are edited, on the root
// node made from a real librarian in a temporary folder.

#include "models/collectionmodeltestsupport.h"

#include "library/librarycontrol/collectionspropertyfilter.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/searchcontroller.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/wallclocktimeservice.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <map>

namespace
{

using Columns = std::vector<librarian::ETrackColumn>;

class Root
{
public:
    explicit Root(const std::map<std::string, std::string>& configuration = {}, bool songEditMode = false)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        for (const auto& [key, text] : configuration)
            map->registerProperty("/Configuration/" + key, StringTranslator::createInitialState(text, false), true);
        map->registerProperty(
            "/GUI/SongEditMode", TwoStateTranslator::createInitialState(songEditMode, false, "No", "Yes", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        QDir().mkpath(folder.file(QStringLiteral("Library")));
        librarian = std::make_shared<librarian::Librarian>(
            [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
            std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
        LibrarianControllerSetup setup;
        setup.timer = &timer;
        setup.librarian = librarian;
        setup.defaultDevicePath = folder.file(QStringLiteral("Library")).toStdString();
        controller = ulvo::refptr<LibrarianController>(new LibrarianController(client.get(), map.get(), setup));
        map->updateObservers();
    }
    ~Root() { end(); }
    void end()
    {
        if (!controller)
            return;
        controller->prepareExit();
        controller = {};
    }
    ulvo::refptr<Property> property(const std::string& path) const { return map->findProperty(path); }
    void setSwitch(const std::string& path, bool on) const
    {
        map->sendStateReplace(
            property(path).get(), TwoStateTranslator::createInitialState(on, false, "No", "Yes", false));
    }
    int collectionIndex() const
    {
        return StringListTranslatorUtils::currentIndexFromState(property("/Client/Librarian/Collections")->state());
    }

    testsupport::TempFolder folder;
    ulvo::WallClockTimeService timer;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    std::shared_ptr<librarian::Librarian> librarian;
    ulvo::refptr<LibrarianController> controller;
};

class SearchColumnsTest : public ::testing::Test
{
protected:
    QByteArray stored() const { return QSettings().value(QStringLiteral("SearchRestraintRoles")).toByteArray(); }

    modeltest::PrivateSettings settings;
};

TEST_F(SearchColumnsTest, AFirstRunSearchesTheFiveDefaultColumns)
{
    Root root;
    EXPECT_EQ(root.librarian->getColumnsToIncludeInSearch(),
        (Columns { librarian::ETrackColumn(0), librarian::ETrackColumn(1), librarian::ETrackColumn(2),
            librarian::ETrackColumn(8), librarian::ETrackColumn(13) }));
    EXPECT_EQ(root.controller->searchConstraintRolesList(), (QStringList { "song", "artist", "album", "bpm", "year" }));
}

TEST_F(SearchColumnsTest, SearchAllGivesAll35RolesInRoleOrder)
{
    Root root;
    root.setSwitch("/Client/Librarian/SearchAll", true);
    root.controller->onSearchAllChanged();
    const Columns columns = root.librarian->getColumnsToIncludeInSearch();
    ASSERT_EQ(columns.size(), 35u);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), librarian::ETrackColumn(0)), 7);
    EXPECT_EQ(columns[7], librarian::ETrackColumn(8)); // bpm
    EXPECT_EQ(columns[34], librarian::ETrackColumn(32)); // fileBytes
    root.setSwitch("/Client/Librarian/SearchAll", false);
    root.controller->onSearchAllChanged();
    EXPECT_EQ(root.librarian->getColumnsToIncludeInSearch().size(), 5u);
}

TEST_F(SearchColumnsTest, RolesChosenOneByOneOrAsAList)
{
    Root root;
    const struct {
        const char* what;
        std::function<void()> change;
        QList<int> roles;
    } steps[] = {
        { "genre added", [&] { root.controller->changeSearchConstraint("genre", true); },
            { 257, 258, 259, 264, 268, 267 } },
        { "genre added again", [&] { root.controller->changeSearchConstraint("genre", true); },
            { 257, 258, 259, 264, 268, 267, 267 } },
        { "genre removed once", [&] { root.controller->changeSearchConstraint("genre", false); },
            { 257, 258, 259, 264, 268 } },
        { "a list",
            [&] {
                root.controller->setSearchConstraint({ "comment", "nothing", "label" });
            },
            { 263, 0, 269 } },
        { "removing what is not there", [&] { root.controller->changeSearchConstraint("genre", false); },
            { 263, 0, 269 } },
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(root.controller->searchConstraintRoles(), step.roles) << step.what;
    }
    EXPECT_EQ(root.librarian->getColumnsToIncludeInSearch(),
        (Columns { librarian::ETrackColumn(6), librarian::ETrackColumn(0), librarian::ETrackColumn(14) }));
    EXPECT_EQ(root.controller->searchConstraintRolesList(), (QStringList { "comment", QString(), "label" }));
    EXPECT_TRUE(root.controller->searchConstraintRolesList().at(1).isNull());
}

TEST_F(SearchColumnsTest, TheRolesAreStoredAtTheEndAndRestoredAtTheNextStart)
{
    {
        Root first;
        first.controller->setSearchConstraint({ "song", "artist" });
    }
    EXPECT_EQ(stored().toHex(' '), "00 00 01 01 00 00 01 02");
    {
        Root second;
        EXPECT_EQ(second.controller->searchConstraintRoles(), (QList<int> { 257, 258 }));
        EXPECT_EQ(second.librarian->getColumnsToIncludeInSearch(),
            (Columns { librarian::ETrackColumn(0), librarian::ETrackColumn(1) }));
        second.controller->setSearchConstraint({});
    }
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(QSettings().contains(QStringLiteral("SearchRestraintRoles")));
    Root third;
    EXPECT_EQ(third.controller->searchConstraintRoles().size(), 5) << "an empty list keeps the defaults";
}

TEST_F(SearchColumnsTest, MalformedStoredRolesKeepTheDefaultsOrReadAsRoleZero)
{
    const struct {
        QVariant value;
        QList<int> roles;
    } cases[] = {
        { QVariant(QStringLiteral("257")), { 257, 258, 259, 264, 268 } },
        { QVariant(QByteArray::fromHex("00000103"
                                       "0001")),
            { 259, 0 } },
    };
    for (const auto& c : cases) {
        QSettings().setValue(QStringLiteral("SearchRestraintRoles"), c.value);
        Root root;
        EXPECT_EQ(root.controller->searchConstraintRoles(), c.roles);
    }
}

TEST_F(SearchColumnsTest, EmbeddedWithoutACurrentDeviceAListChangesColumnsWithoutASearch)
{
    Root root({ { "Player", "True" }, { "NumberOfDecks", "2" } });
    LibrarianCollectionController* collection = root.controller->collectionController();
    ASSERT_NE(collection, nullptr);
    root.controller->setSearchConstraint({ "genre" });
    EXPECT_EQ(root.librarian->getColumnsToIncludeInSearch(), (Columns { librarian::ETrackColumn(12) }));
    root.controller->changeSearchConstraint("label", true);
    EXPECT_EQ(root.librarian->getColumnsToIncludeInSearch(),
        (Columns { librarian::ETrackColumn(12), librarian::ETrackColumn(14) }));
}

TEST_F(SearchColumnsTest, TheSearchControllerHoldsItsThreeProperties)
{
    Root root;
    for (const char* name : { "CurrentItemIndex", "CurrentContentOffset", "FocusAreaControlAction" })
        EXPECT_TRUE(root.property(std::string("/Client/Librarian/SearchController/") + name)) << name;
}

// --- the collections filter ------------------------------------------------------

State listState(int index, const QStringList& entries)
{
    return StringListTranslator::createInitialState(index, 0, entries, 0, false);
}

TEST(CollectionsFilterTest, SongEditingHoldsTheSelectorOnCratesAndPlaylists)
{
    modeltest::PrivateSettings settings;
    const QStringList entries { "Crates", "Playlists", "Hotlist", "Files", "Search" };
    const struct {
        bool songEdit;
        int index;
        bool applied;
    } cases[] = {
        { true, 1, true },
        { true, 2, false },
        { true, 3, false },
        { true, 4, false },
        { true, 0, true },
        { true, 5, true },
        { true, -1, true },
        { false, 3, true },
        { false, 0, true },
    };
    Root root({ { "Player", "True" }, { "NumberOfDecks", "2" } });
    const ulvo::refptr<Property> collections = root.property("/Client/Librarian/Collections");
    ASSERT_EQ(qobject_cast<StringListTranslator*>(collections->translator().get())->getQStringList(), entries);
    for (const auto& c : cases) {
        root.setSwitch("/GUI/SongEditMode", c.songEdit);
        root.map->sendStateReplace(collections.get(), listState(0, entries));
        ASSERT_EQ(root.collectionIndex(), 0);
        root.map->sendStateReplace(collections.get(), listState(c.index, entries));
        EXPECT_EQ(root.collectionIndex(), c.applied ? c.index : 0) << c.songEdit << " " << c.index;
    }
}

TEST(CollectionsFilterTest, TheDesktopHasNoFilter)
{
    modeltest::PrivateSettings settings;
    Root root({}, true);
    const ulvo::refptr<Property> collections = root.property("/Client/Librarian/Collections");
    const QStringList entries = qobject_cast<StringListTranslator*>(collections->translator().get())->getQStringList();
    root.map->sendStateReplace(collections.get(), listState(entries.indexOf("Files"), entries));
    EXPECT_EQ(root.collectionIndex(), entries.indexOf("Files"));
}

TEST(CollectionsFilterTest, WholeTextsAreComparedAndMissingPartsLetChangesThrough)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const QStringList entries { "Crates ", "Playlists", "Files" };
    map->registerProperty("/Test/List", listState(1, entries), true);
    map->registerProperty(
        "/Test/Switch", TwoStateTranslator::createInitialState(true, false, "No", "Yes", false), true);
    map->registerProperty("/Test/Text", StringTranslator::createInitialState("x", false), true);
    const ulvo::refptr<Property> list = map->findProperty("/Test/List");
    const struct {
        const char* what;
        ulvo::refptr<Property> switchProperty;
        ulvo::refptr<Property> filtered;
        int index;
        bool passes;
    } cases[] = {
        { "a trailing blank", map->findProperty("/Test/Switch"), list, 0, false },
        { "an exact name", map->findProperty("/Test/Switch"), list, 1, true },
        { "no switch", {}, list, 0, true },
        { "a switch of another kind", map->findProperty("/Test/Text"), list, 2, true },
        { "a filtered text property", map->findProperty("/Test/Switch"), map->findProperty("/Test/Text"), 0, true },
    };
    for (const auto& c : cases) {
        const ulvo::refptr<CollectionsPropertyFilter> filter(new CollectionsPropertyFilter(c.switchProperty));
        c.filtered->addFilter(filter.get());
        EXPECT_EQ(filter->checkStateOperation(StateChannel::Replace, listState(c.index, entries)), c.passes) << c.what;
        EXPECT_TRUE(filter->checkStateOperation(StateChannel::Modify, listState(c.index, entries))) << c.what;
        c.filtered->removeFilter(filter.get());
    }
}

} // namespace
