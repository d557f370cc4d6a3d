// The interface's views: the three redirects follow the current view, the
// collapsed view's fixed switches, and the pads a loop-region drag opens.
#include "guitestsupport.h"

#include "gui/views/VantorViews.h"

#include "state/translators/twostatetranslator.h"

namespace
{

class ViewsTest : public guitest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        gui = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
        map->registerProperty("/GUI/LoopRegionDragMode",
            TwoStateTranslator::createInitialState(false, false, "Visible", "Invisible", false), true);
    }
    void TearDown() override
    {
        views.reset();
        gui.reset();
        GuiTest::TearDown();
    }
    void build() { views = ulvo::refptr<VantorViews>(new VantorViews(gui.get(), map.get())); }
    TwoStateTranslator* twoState(const std::string& path) { return translator<TwoStateTranslator>(path); }
    bool on(const std::string& path)
    {
        auto* t = twoState(path);
        return t && t->state();
    }
    void set(const std::string& path, bool value)
    {
        auto* t = twoState(path);
        ASSERT_NE(t, nullptr) << path;
        t->toggle(value);
    }
    void selectView(int index)
    {
        auto* list = translator<StringListTranslator>("/GUI/Views/View");
        ASSERT_NE(list, nullptr);
        list->setCurrentIdx(index);
    }

    ulvo::refptr<RefcountedStateNode> gui;
    ulvo::refptr<VantorViews> views;
};

TEST_F(ViewsTest, TheViewListAndTheSwitchesOfBothViews)
{
    build();
    EXPECT_EQ(entriesOf("/GUI/Views/View"), (QStringList { "Default", "Collapsed" }));
    struct Case {
        const char* path;
        bool editable;
    };
    const Case cases[] = {
        { "/GUI/Views/Default/ShowMixer", true },
        { "/GUI/Views/Default/ShowPads", true },
        { "/GUI/Views/Default/ShowFx", true },
        { "/GUI/Views/Collapsed/ShowMixer", false },
        { "/GUI/Views/Collapsed/ShowPads", false },
        { "/GUI/Views/Collapsed/ShowFx", true },
    };
    for (const Case& c : cases) {
        auto* t = twoState(c.path);
        ASSERT_NE(t, nullptr) << c.path;
        EXPECT_FALSE(t->state()) << c.path;
        EXPECT_EQ(t->editable(), c.editable) << c.path;
    }
}

TEST_F(ViewsTest, RedirectsFollowTheSelectedView)
{
    build();
    set("/GUI/Views/ShowFx", true);
    EXPECT_TRUE(on("/GUI/Views/Default/ShowFx"));
    EXPECT_FALSE(on("/GUI/Views/Collapsed/ShowFx"));

    selectView(1);
    ASSERT_TRUE(guitest::waitFor([&] { return !on("/GUI/Views/ShowFx"); }));
    set("/GUI/Views/ShowPads", true);
    EXPECT_TRUE(on("/GUI/Views/Collapsed/ShowPads"));
    EXPECT_FALSE(on("/GUI/Views/Default/ShowPads"));
    EXPECT_FALSE(twoState("/GUI/Views/ShowPads")->editable());

    selectView(0);
    ASSERT_TRUE(guitest::waitFor([&] { return on("/GUI/Views/ShowFx"); }));
    EXPECT_TRUE(on("/GUI/Views/Collapsed/ShowPads"));
}

TEST_F(ViewsTest, AViewTextMatchingNoViewLeavesTheRedirects)
{
    build();
    auto* list = translator<StringListTranslator>("/GUI/Views/View");
    ASSERT_NE(list, nullptr);
    list->setQStringListWithIndex({ "Default", "Other" }, 1, 0);
    set("/GUI/Views/ShowMixer", true);
    EXPECT_TRUE(on("/GUI/Views/Default/ShowMixer"));
}

TEST_F(ViewsTest, ARestoredSecondViewIsCurrentFromTheStart)
{
    map->registerProperty("/GUI/Views/View",
        StringListTranslator::createInitialState(1, 0, QStringList { "Default", "Collapsed" }, 0, false), true);
    build();
    set("/GUI/Views/ShowFx", true);
    EXPECT_TRUE(on("/GUI/Views/Collapsed/ShowFx"));
    EXPECT_FALSE(on("/GUI/Views/Default/ShowFx"));
}

// The pads panel during loop-region drags: the four cases of a drag.
TEST_F(ViewsTest, PadsDuringALoopRegionDrag)
{
    struct Step {
        const char* what; // "drag", "pads"
        bool value;
        bool padsAfter;
    };
    struct Case {
        const char* name;
        bool padsAtStart;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "closed pads open for the drag and close after", false,
            { { "drag", true, true }, { "drag", false, false } } },
        { "open pads stay open", true, { { "drag", true, true }, { "drag", false, true } } },
        { "pads closed during the drag stay closed; the next drag end closes them", false,
            { { "drag", true, true }, { "pads", false, false }, { "drag", false, false }, { "pads", true, true },
                { "drag", true, true }, { "drag", false, false } } },
        { "a drag end without a drag changes nothing", true, { { "drag", false, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views.reset();
        gui.reset();
        map = guitest::newStateMap();
        gui = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
        map->registerProperty("/GUI/LoopRegionDragMode",
            TwoStateTranslator::createInitialState(false, false, "Visible", "Invisible", false), true);
        build();
        set("/GUI/Views/Default/ShowPads", c.padsAtStart);
        set("/GUI/LoopRegionDragMode", false);
        for (const Step& step : c.steps) {
            set(std::string(step.what) == "drag" ? "/GUI/LoopRegionDragMode" : "/GUI/Views/ShowPads", step.value);
            EXPECT_TRUE(guitest::waitFor([&] { return on("/GUI/Views/ShowPads") == step.padsAfter; }))
                << step.what << " " << step.value;
        }
    }
}

} // namespace
