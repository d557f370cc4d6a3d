// A preference set, free-standing and over the program's paths.
#include "statetestsupport.h"

#include "state/preferenceset.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

using namespace statetest;

namespace
{

enum class Pref { Given, NoneGiven, Count };

State initial(Pref key, StateMap*)
{
    return key == Pref::Given ? TwoStateTranslator::createInitialState(false, false, "Off", "On", false) : State();
}

std::string pathOf(Pref key)
{
    return key == Pref::Given ? "/Prefs/Given" : std::string();
}

TwoStateTranslator* twoState(const ulvo::refptr<Property>& property)
{
    return property ? qobject_cast<TwoStateTranslator*>(property->translator().get()) : nullptr;
}

} // namespace

TEST(PreferenceSet, FreeStandingHoldsTheInitialStatesOutsideThePathTableAndTellsItsObservers)
{
    const ulvo::refptr<StateMap> map = makeMap();
    const std::uint64_t table = map->tableVersion();
    const PreferenceSet<Pref> set(map.get(), &initial);
    EXPECT_TRUE(set.isFreeStanding());
    EXPECT_EQ(map->tableVersion(), table) << "no path entered the table";
    const ulvo::refptr<Property> given = set.property(Pref::Given);
    ASSERT_TRUE(given);
    EXPECT_EQ(given, set.property(Pref::Given)) << "one property a key";
    EXPECT_EQ(given, set.find(Pref::Given));
    EXPECT_TRUE(given->path().empty());
    const ulvo::refptr<Property> none = set.property(Pref::NoneGiven);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->stateType(), State::kEmptyType);

    const ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    given->addObserver(observer.get());
    ASSERT_TRUE(twoState(given));
    twoState(given)->toggle(true);
    EXPECT_TRUE(TwoStateTranslator::getStateFromState(given->state()));
    EXPECT_GE(observer->count("state"), 1);
    given->removeObserver(observer.get());
}

TEST(PreferenceSet, OverThePathsEachKeyIsThePropertyAtItsPath)
{
    const ulvo::refptr<StateMap> map = makeMap();
    const PreferenceSet<Pref> set(map.get(), &pathOf);
    EXPECT_FALSE(set.isFreeStanding());
    EXPECT_FALSE(set.find(Pref::Given)) << "find never makes it";
    EXPECT_FALSE(map->propertyExists("/Prefs/Given"));
    const ulvo::refptr<Property> made = set.property(Pref::Given);
    ASSERT_TRUE(made);
    EXPECT_EQ(made, map->findProperty("/Prefs/Given"));
    EXPECT_EQ(made->stateType(), State::kEmptyType) << "made untyped, as the map makes it";
    const ulvo::refptr<Property> registered
        = map->registerProperty("/Prefs/Given", initial(Pref::Given, map.get()), false);
    EXPECT_EQ(registered, set.find(Pref::Given));
    EXPECT_TRUE(twoState(set.property(Pref::Given)));
    EXPECT_FALSE(set.property(Pref::NoneGiven)) << "a key the program keeps nowhere";
}

// The map's pass after a restore tells the free-standing properties too, as
// part of the pass (observers can tell it from news).
TEST(PreferenceSet, TheMapsObserverPassTellsTheFreeStandingProperties)
{
    class PassObserver : public ulvo::refcounted, public Property::Observer
    {
    public:
        explicit PassObserver(const StateMap& map)
            : m_map(map)
        {
        }
        void stateChanged(Property*) override { inPass.push_back(m_map.isUpdatingObservers()); }
        std::vector<bool> inPass;

    private:
        const StateMap& m_map;
    };
    const ulvo::refptr<StateMap> map = makeMap();
    const PreferenceSet<Pref> set(map.get(), &initial);
    const ulvo::refptr<PassObserver> observer(new PassObserver(*map));
    set.property(Pref::Given)->addObserver(observer.get());
    observer->inPass.clear(); // the report made while observing
    map->updateObservers();
    EXPECT_TRUE(observer->inPass.empty()) << "not in the table";
    map->updateObservers(set.freeStanding());
    EXPECT_EQ(observer->inPass, std::vector<bool> { true });
    set.property(Pref::Given)->removeObserver(observer.get());
}
