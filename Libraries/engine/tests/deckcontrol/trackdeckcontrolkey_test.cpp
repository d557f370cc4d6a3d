// The track deck control's key display and key lock over a loaded track:
// what Tune, key lock, the key buttons and the original key's edits show and
// send to the deck's stack.

#include "commandrig.h"

#include "engine/deck/trackdeckkey.h"

#include <gtest/gtest.h>

namespace
{

using namespace deckcontroltest;
using Events = std::vector<std::string>;

QString keyText(int displayIndex)
{
    return Key::getTextualRepresentation(displayIndex, Key::Standard, Key::Normalized);
}

class TrackDeckControlKey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        cMajor = writeSine(folder.filePath("c.wav"), 2.0, 261.63);
        aMinor = writeSine(folder.filePath("a.wav"), 2.0, 220.0);
        ASSERT_FALSE(cMajor.isEmpty() || aMinor.isEmpty());
        rig.factory->setKey(cMajor, storedKey(0, true));
        rig.factory->setKey(aMinor, storedKey(9, false));
    }
    // Tune in semitones, and the display's next pass.
    void tune(float semitones)
    {
        rig.setUnnormalized("Tune", semitones);
        (void)rig.events();
    }
    // Key lock as the user switches it (the first switch after start is swallowed).
    void keyLock(bool on)
    {
        rig.setOn("IgnoreNextKeyLockEvent", false);
        rig.setOn("KeyLock", on);
        (void)rig.events();
        (void)rig.events();
    }

    QTemporaryDir folder;
    CommandRig rig;
    QString cMajor;
    QString aMinor;
};

TEST_F(TrackDeckControlKey, KeyLockOnShowsTune)
{
    ASSERT_TRUE(rig.load(cMajor));
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 0);
    EXPECT_EQ(rig.text("CurrentKey"), keyText(0));
    (void)rig.events();
    struct Row {
        float tune;
        int index;
        float cents;
        int offset;
    };
    for (const Row& row : { Row { 3.25f, 3, 25.0f, 3 }, Row { 3.75f, 4, -25.0f, 3 }, Row { 3.5f, 3, 50.0f, 3 },
             Row { -1.0f, 11, 0.0f, -1 } }) {
        SCOPED_TRACE(row.tune);
        rig.setUnnormalized("Tune", row.tune);
        const Events sent = rig.events();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "pitch " + DeckEventRecorder::number(TrackDeckKey::semitonesToRatio(row.tune)));
        (void)rig.events();
        EXPECT_EQ(rig.integer("CurrentKeyIndex"), row.index);
        EXPECT_NEAR(rig.unnormalized("CurrentKeyCents"), row.cents, 0.01f);
        EXPECT_EQ(rig.integer("KeyOffset"), row.offset);
        EXPECT_EQ(rig.text("CurrentKey"), keyText(row.index));
    }
    tune(3.25f);
    EXPECT_EQ(rig.text("PrevKey"), keyText(2));
    EXPECT_EQ(rig.text("NextKey"), keyText(4));
    tune(12.0f);
    EXPECT_TRUE(rig.text("NextKey").isEmpty());
    tune(-12.0f);
    EXPECT_TRUE(rig.text("PrevKey").isEmpty());
}

TEST_F(TrackDeckControlKey, KeyLockOffFollowsTheTempo)
{
    ASSERT_TRUE(rig.load(cMajor));
    keyLock(false);
    EXPECT_EQ(rig.events(), Events {});
    const ulvo::refptr<SpeedSliderControl> slider = rig.control->speedSliderControl();
    slider->setOriginalBPM(120.0);
    slider->setCurrentBPM(126.0);
    (void)rig.events();
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 1);
    // The property shows whole cents.
    EXPECT_FLOAT_EQ(rig.unnormalized("CurrentKeyCents"), -16.0f);
    double cents = 0.0;
    EXPECT_EQ(rig.control->getNormalizedKeyIndexFromPitch(1.05, cents), 1);
    EXPECT_NEAR(cents, -15.53, 0.005);
    int mode = -1;
    double ratio = 0.0;
    EXPECT_EQ(rig.control->getKeyInfo(mode, ratio), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_NEAR(ratio, 1.05, 1e-9);
    // Key lock off: the cent buttons are not editable.
    EXPECT_FALSE(rig.editable("IncrementKeyByCent"));
    EXPECT_FALSE(rig.editable("CurrentKey"));
}

TEST_F(TrackDeckControlKey, AMinorKeyCountsFromTwelve)
{
    ASSERT_TRUE(rig.load(aMinor));
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 21);
    EXPECT_EQ(rig.control->getBaseKeyIndex(), 21);
}

TEST_F(TrackDeckControlKey, IgnoreNextKeyLockEventSwallowsOneChange)
{
    ASSERT_TRUE(rig.load(cMajor));
    tune(2.0f);
    (void)rig.events();
    ASSERT_TRUE(rig.isOn("IgnoreNextKeyLockEvent"));
    rig.setOn("KeyLock", false);
    EXPECT_EQ(rig.events(), Events {});
    EXPECT_FALSE(rig.isOn("IgnoreNextKeyLockEvent"));
    EXPECT_FLOAT_EQ(rig.unnormalized("Tune"), 2.0f);
    // The next change is passed on and Tune goes back to 0.
    rig.setOn("KeyLock", true);
    EXPECT_EQ(rig.events(), (Events { "key lock on", "pitch 1" }));
    EXPECT_FLOAT_EQ(rig.unnormalized("Tune"), 0.0f);
}

TEST_F(TrackDeckControlKey, KeyButtons)
{
    ASSERT_TRUE(rig.load(cMajor));
    rig.press("IncrementKey");
    EXPECT_NEAR(rig.unnormalized("Tune"), 1.0f, 1e-3f);
    rig.press("IncrementKeyByCent");
    EXPECT_NEAR(rig.unnormalized("Tune"), 1.01f, 1e-3f);
    rig.press("DecrementKey");
    EXPECT_NEAR(rig.unnormalized("Tune"), 0.01f, 1e-3f);
    rig.press("KeyReset");
    EXPECT_FLOAT_EQ(rig.unnormalized("Tune"), 0.0f);
    tune(12.0f);
    rig.press("IncrementKey");
    EXPECT_FLOAT_EQ(rig.unnormalized("Tune"), 12.0f);
    tune(-12.0f);
    rig.press("DecrementKey");
    EXPECT_FLOAT_EQ(rig.unnormalized("Tune"), -12.0f);

    struct Row {
        float tune;
        float kept;
    };
    for (const Row& row :
        { Row { 3.27f, 0.27f }, Row { -3.75f, -0.75f }, Row { -3.25f, -0.25f }, Row { 3.0f, 0.0f } }) {
        SCOPED_TRACE(row.tune);
        tune(row.tune);
        rig.press("KeyResetDecimal");
        EXPECT_NEAR(rig.unnormalized("Tune"), row.kept, 1e-4f);
        const Events sent = rig.events();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "pitch " + DeckEventRecorder::number(TrackDeckKey::semitonesToRatio(row.kept)));
    }
}

TEST_F(TrackDeckControlKey, TheOriginalKeyIsEditedThroughSetOriginalKey)
{
    ASSERT_TRUE(rig.load(cMajor));
    const QString original = rig.text("OriginalKey");
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(rig.text("SetOriginalKey"), original);
    // A text that names no key reverts.
    rig.setText("SetOriginalKey", "not a key");
    EXPECT_EQ(rig.text("SetOriginalKey"), original);
    EXPECT_EQ(rig.control->trackData()->key(), storedKey(0, true));
    // Another key reaches the library's data and the display.
    const QString d = Key::getTextualRepresentation(storedKey(2, true), Key::Standard, Key::Alphabetical);
    rig.setText("SetOriginalKey", d);
    (void)rig.events();
    EXPECT_EQ(rig.control->trackData()->key(), storedKey(2, true));
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 2);
    // Empty clears the key: no key is shown, not a minor one.
    rig.setText("SetOriginalKey", QString());
    (void)rig.events();
    EXPECT_EQ(rig.control->trackData()->key(), -1);
    EXPECT_TRUE(rig.text("OriginalKey").isEmpty());
    EXPECT_TRUE(rig.text("CurrentKey").isEmpty());
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 0);
    int mode = -1;
    double ratio = 0.0;
    EXPECT_EQ(rig.control->getKeyInfo(mode, ratio), 0);
    EXPECT_EQ(mode, 0);
}

TEST_F(TrackDeckControlKey, ADisplayFormatChangeRepublishes)
{
    ASSERT_TRUE(rig.load(cMajor));
    tune(3.0f);
    const QString before = rig.text("CurrentKey");
    rig.setListIndex(EnginePreference::KeyDisplayMode, 4);
    (void)rig.events();
    const QString after = rig.text("CurrentKey");
    EXPECT_EQ(after, Key::getTextualRepresentation(3, Key::Camelot, Key::Normalized));
    EXPECT_NE(before, after);
    EXPECT_EQ(rig.text("OriginalKey"), rig.control->trackData()->keyFormatted());
}

TEST_F(TrackDeckControlKey, UnloadClearsTheDisplay)
{
    ASSERT_TRUE(rig.load(cMajor));
    tune(3.25f);
    ASSERT_TRUE(rig.unload());
    EXPECT_FLOAT_EQ(rig.unnormalized("Tune"), 0.0f);
    for (const char* name : { "CurrentKey", "OriginalKey", "SetOriginalKey", "PrevKey", "NextKey" })
        EXPECT_TRUE(rig.text(name).isEmpty()) << name;
    EXPECT_EQ(rig.integer("KeyOffset"), 0);
    EXPECT_FLOAT_EQ(rig.unnormalized("CurrentKeyCents"), 0.0f);
    EXPECT_EQ(rig.control->getBaseKeyIndex(), -1);
}

} // namespace
