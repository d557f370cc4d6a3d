#include "statetestsupport.h"

#include "state/redirectproperty.h"

#include <gtest/gtest.h>

using namespace statetest;

namespace
{

struct RedirectTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RedirectProperty> redirect = map->getRedirectProperty("/GUI/Shown");
    ulvo::refptr<Property> first = map->registerProperty("/Engine/Deck1/Title", text("one"), false);
    ulvo::refptr<Property> second = map->registerProperty("/Engine/Deck2/Title", text("two"), false);
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };

    void SetUp() override { redirect->addObserver(observer.get()); }
};

} // namespace

TEST_F(RedirectTest, WithoutTargetShowsItsOwnPathAndNoType)
{
    EXPECT_EQ(redirect->path(), "/GUI/Shown");
    EXPECT_EQ(redirect->realPath(), "/GUI/Shown");
    EXPECT_EQ(redirect->stateType(), -1);
    EXPECT_TRUE(observer->events().empty());
}

TEST_F(RedirectTest, SwitchingTellsObserversOfTheNewTarget)
{
    redirect->setupRedirectedProperty("/Engine/Deck1/Title");
    EXPECT_EQ(redirect->path(), "/Engine/Deck1/Title");
    EXPECT_EQ(redirect->realPath(), "/GUI/Shown");
    EXPECT_EQ(redirect->stateType(), StringTranslator::kStateType);
    EXPECT_EQ(StringTranslator::stringFromState(redirect->state()), "one");
    EXPECT_GE(observer->count("translator"), 1);
    ASSERT_GE(observer->count("state"), 1);
    EXPECT_EQ(observer->events().back().path, "/Engine/Deck1/Title");
    EXPECT_EQ(observer->events().back().text, "one");

    observer->clear();
    redirect->setupRedirectedProperty("/Engine/Deck1/Title");
    EXPECT_TRUE(observer->events().empty());
}

TEST_F(RedirectTest, ForwardsChangesOfTheCurrentTargetOnly)
{
    redirect->setupRedirectedProperty("/Engine/Deck1/Title");
    redirect->setupRedirectedProperty("/Engine/Deck2/Title");
    observer->clear();
    first->replace(text("old target"), false);
    EXPECT_TRUE(observer->events().empty());
    second->replace(text("new"), false);
    ASSERT_EQ(observer->count("state"), 1);
    EXPECT_EQ(observer->events().back().text, "new");

    // Setting through the redirect's translator reaches the target.
    observer->clear();
    dynamic_cast<StringTranslator*>(redirect->translator().get())->setString("via redirect");
    EXPECT_EQ(StringTranslator::stringFromState(second->state()), "via redirect");
    EXPECT_EQ(observer->count("state"), 1);
}

TEST_F(RedirectTest, AChangeOfTheTargetIsAnnouncedOnceByTheTranslatorItShows)
{
    redirect->setupRedirectedProperty("/Engine/Deck1/Title");
    const ulvo::refptr<Translator> shown = redirect->translator();
    ASSERT_EQ(shown, first->translator());
    int announced = 0;
    QObject::connect(shown.get(), &Translator::stateChanged, [&announced] { ++announced; });
    observer->clear();

    first->replace(text("changed"), false);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(observer->count("state"), 1);
}

TEST_F(RedirectTest, EmptyPathRemovesTheTargetAndTellsObservers)
{
    redirect->setupRedirectedProperty("/Engine/Deck1/Title");
    observer->clear();
    redirect->setupRedirectedProperty("");
    EXPECT_EQ(observer->count("translator"), 1);
    EXPECT_EQ(observer->count("state"), 1);
    EXPECT_EQ(redirect->path(), "/GUI/Shown");
    EXPECT_EQ(redirect->stateType(), -1);
    first->replace(text("ignored"), false);
    EXPECT_EQ(observer->count("state"), 1);
}

TEST_F(RedirectTest, MapGivesNoRedirectForAPlainProperty)
{
    EXPECT_FALSE(map->getRedirectProperty("/Engine/Deck1/Title"));
    EXPECT_EQ(map->getRedirectProperty("/GUI/Shown"), redirect);
}
