// The QML MIDI device object: observers per target path that follow the
// device's simple assignments.

#include "qml/QmlMidiDeviceObject.h"

#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/translators/stringmaptranslator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

class MidiDeviceObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        map->captureIdleThreadId();
        assignments = map->registerProperty(QmlMidiDeviceObject::simpleAssignmentsPath("Pad").toStdString(),
            StringMapTranslator::createInitialState(
                { { "/Engine/Deck1/Play", "/Pad/Buttons/Play" }, { "/Engine/Deck2/Cue", "/Pad/Buttons/Cue" } }),
            false);
        ASSERT_TRUE(assignments);
    }

    void setAssignments(const std::map<std::string, std::string>& entries)
    {
        assignments->replace(StringMapTranslator::createInitialState(entries), false);
    }

    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    ulvo::refptr<Property> assignments;
};

TEST_F(MidiDeviceObjectTest, ObserversShowTheCurrentAssignment)
{
    const ulvo::refptr<QmlMidiDeviceObject> device(new QmlMidiDeviceObject("Pad", map.get()));
    QmlMidiDeviceObjectObserver* play = device->getObjectObserver("/Engine/Deck1/Play");
    EXPECT_TRUE(play->isAssigned());
    EXPECT_EQ(play->assignmentPath(), "/Pad/Buttons/Play");
    EXPECT_EQ(device->getObjectObserver("/Engine/Deck1/Play"), play) << "one observer per path";
    EXPECT_EQ(play->parent(), device.get());

    QmlMidiDeviceObjectObserver* free = device->getObjectObserver("/Engine/Deck1/Sync");
    EXPECT_FALSE(free->isAssigned());
    EXPECT_TRUE(free->assignmentPath().isEmpty());
}

TEST_F(MidiDeviceObjectTest, MappingChangesEmitOnlyForChangedPaths)
{
    const ulvo::refptr<QmlMidiDeviceObject> device(new QmlMidiDeviceObject("Pad", map.get()));
    QmlMidiDeviceObjectObserver* play = device->getObjectObserver("/Engine/Deck1/Play");
    QmlMidiDeviceObjectObserver* cue = device->getObjectObserver("/Engine/Deck2/Cue");
    QmlMidiDeviceObjectObserver* sync = device->getObjectObserver("/Engine/Deck1/Sync");
    QSignalSpy playChanges(play, &QmlMidiDeviceObjectObserver::assignmentPathChanged);
    QSignalSpy cueChanges(cue, &QmlMidiDeviceObjectObserver::assignmentPathChanged);
    QSignalSpy syncChanges(sync, &QmlMidiDeviceObjectObserver::assignmentPathChanged);

    // Cue's assignment removed, Sync's added, Play's unchanged.
    setAssignments({ { "/Engine/Deck1/Play", "/Pad/Buttons/Play" }, { "/Engine/Deck1/Sync", "/Pad/Buttons/Sync" } });
    EXPECT_EQ(playChanges.count(), 0);
    EXPECT_EQ(cueChanges.count(), 1);
    EXPECT_FALSE(cue->isAssigned());
    EXPECT_EQ(syncChanges.count(), 1);
    EXPECT_EQ(sync->assignmentPath(), "/Pad/Buttons/Sync");
}

TEST_F(MidiDeviceObjectTest, WithoutADeviceEveryPathIsUnassigned)
{
    QmlMidiDeviceObject device;
    QmlMidiDeviceObjectObserver* observer = device.getObjectObserver("/Engine/Deck1/Play");
    EXPECT_FALSE(observer->isAssigned());

    const ulvo::refptr<QmlMidiDeviceObject> unmapped(new QmlMidiDeviceObject("Unmapped", map.get()));
    EXPECT_FALSE(unmapped->getObjectObserver("/Engine/Deck1/Play")->isAssigned());
}

} // namespace
