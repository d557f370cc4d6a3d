#include "rackstestsupport.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/qkparametertype.h"

#include "devices/ulvonullaudiodevice.h"
#include "playback/dsp/dspchain.h"

#include "state/files/statedeserializer.h"

#include "testsupport/tempfolder.h"

#include <QStringList>

namespace
{

using namespace rackstest;

std::string hex(const std::vector<qkMidiMessage>& messages)
{
    std::string out;
    char buffer[16];
    for (const qkMidiMessage& m : messages) {
        std::snprintf(buffer, sizeof(buffer), "%02x %02x %02x %02x;", m[0], m[1], m[2], m[3]);
        out += buffer;
    }
    return out;
}

class RiserFXControlTest : public ::testing::Test
{
protected:
    // What building announced (every pad's note-off) is taken first.
    RiserFXControlTest()
    {
        rig.riserPart(0)->takeQueuedMidi();
        rig.riserPart(1)->takeQueuedMidi();
    }

    std::string path(const std::string& name) const { return EngineRig::riserPath(0, name); }
    bool on(const std::string& name) const { return stateAt(rig.map.get(), path(name)); }
    void set(const std::string& name, bool value) { setStateAt(rig.map.get(), path(name), value); }
    std::string midi() { return hex(rig.riserPart(0)->takeQueuedMidi()); }

    EngineRig rig;
};

TEST_F(RiserFXControlTest, BothRisersAreBuiltOverInstancesFourAndFiveInChainSlotsTwoAndThree)
{
    MainChannelControl* main = rig.main();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->path(), "/Engine/Mixer/Main");
    for (int r = 0; r < 2; ++r) {
        ASSERT_NE(rig.riser(r), nullptr);
        EXPECT_EQ(rig.riser(r)->path(), "/Engine/Mixer/Main/RiserFX" + std::to_string(r + 1));
        EXPECT_EQ(main->riserDsp(r)->instanceNumber(), 4 + r);
        EXPECT_EQ(main->dspChain().dspInSlot(static_cast<unsigned int>(2 + r)), main->riserDsp(r));
        EXPECT_EQ(main->riserDsp(r)->patchSlot(0), rig.riser(r)->patch());
        EXPECT_EQ(main->riserDsp(r)->sequencer(), rig.riser(r)->riserPart());
        EXPECT_EQ(main->riserDsp(r)->zqPatch(), rig.riser(r)->patch());
        ASSERT_NE(rig.riserPart(r), nullptr);
        EXPECT_TRUE(rig.riserPart(r)->builtInSoundReady());
    }
    EXPECT_EQ(main->dspChain().dspInSlot(0), nullptr);
    std::list<ulvo::INode*> children;
    main->getChildNodes(children, "");
    EXPECT_EQ(children, (std::list<ulvo::INode*> { rig.riser(0), rig.riser(1) }));

    EngineRig without(false, true);
    EXPECT_EQ(without.riser(0), nullptr);
    EXPECT_EQ(textAt(without.map.get(), "/Engine/Mixer/Main/RiserFX1/Active"), "<none>");
}

TEST_F(RiserFXControlTest, ThePatchTextIsUsedByteForByte)
{
    const std::string text
        = "<?xml version='1.0'?><ZqPatch><LevelTrim>0.32</LevelTrim><ZqPart id='DJRiser' Type='DJRiser'  "
          "Children='4' /><ZqPart id='Riser1' Type='RiserSynth'/><ZqPart id='Drop1' Type='Drop'/><ZqPart "
          "id='Delay' Type='VacuumDelay'/><ZqPart id='Reverb' Type='StereoReverb'/></ZqPatch>";
    EXPECT_EQ(RiserFXControl::kPatchTextSize, 271);
    EXPECT_EQ(std::string(RiserFXControl::kPatchText, RiserFXControl::kPatchTextSize - 1), text);
    EXPECT_EQ(RiserFXControl::kPatchText[270], '\0');
    ZqPatch* patch = rig.riser(0)->patch();
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->numParts(), 5);
    EXPECT_FLOAT_EQ(patch->levelTrim(), 0.32f);
}

TEST_F(RiserFXControlTest, PublishesItsPropertiesWithTheirInitialTexts)
{
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        { "Active", "On" }, // reversed: "On" is the text of false
        { "Direction", "Rise" }, { "Toggle1", "Off" }, { "Toggle3", "Off" }, { "Hold2", "Off" }, { "PadState1", "Off" },
        { "Length1", "8 Bars" }, { "Length2", "4 Bars" }, { "Length3", "1 Bar" }, { "RiserActive", "Off" },
        { "DelayTime", "1/4" }, { "PumperRate", "1/4" },
        { "CurrentKey", "C" }, // the riser synth's key before any tuning
    };
    for (const auto& row : rows)
        EXPECT_EQ(textAt(rig.map.get(), path(row.name)), row.text) << row.name;
    for (const char* name : { "Position", "AbsolutLength", "TimeSinceEnd", "Level", "ReverbLevel", "ReverbTime",
             "DelayLevel", "PumperDepth", "PresetList" })
        EXPECT_NE(textAt(rig.map.get(), path(name)), "<none>") << name;
    EXPECT_EQ(translatorAt(rig.map.get(), path("Hold1"))->stateType(), 2);
    EXPECT_FALSE(on("Active"));
    EXPECT_EQ(rig.riser(0)->patch()->getParameter(ZqPatch::kMuteParameter), 1.0f); // inactive: muted
}

TEST_F(RiserFXControlTest, ASecondToggleTakesOverFromTheFirst)
{
    set("Toggle1", true);
    EXPECT_EQ(midi().substr(0, 12), "90 30 7f 00;");
    EXPECT_TRUE(on("PadState1"));
    set("Toggle2", true);
    EXPECT_EQ(midi().substr(0, 24), "90 31 7f 00;80 30 00 00;");
    EXPECT_FALSE(on("Toggle1"));
    EXPECT_FALSE(on("PadState1"));
    EXPECT_TRUE(on("Toggle2"));
    EXPECT_TRUE(on("PadState2"));
    set("Toggle2", false);
    EXPECT_EQ(midi(), "80 31 00 00;");
    EXPECT_FALSE(on("PadState2"));
}

TEST_F(RiserFXControlTest, AHoldSwitchesOffTheOtherPadsAndReleasesItsOwnToggle)
{
    // Toggles 1 and 3 on together, set while notifications wait (as during a restore).
    ulvo::refptr<StateDeSerializer> quiet(new StateDeSerializer(rig.map.get(), QStringLiteral("1"), false, nullptr));
    rig.map->setStateDeSerializer(quiet.get());
    set("Toggle1", true);
    set("Toggle3", true);
    rig.map->setStateDeSerializer(nullptr);
    set("Hold3", true);
    EXPECT_EQ(midi(), "80 30 00 00;90 32 7f 00;");
    EXPECT_FALSE(on("Toggle1"));
    EXPECT_TRUE(on("Toggle3"));
    EXPECT_TRUE(on("PadState3"));
    set("Hold3", false);
    EXPECT_EQ(midi().substr(0, 12), "80 32 00 00;");
    EXPECT_FALSE(on("PadState3"));
    EXPECT_FALSE(on("Toggle3"));
}

TEST_F(RiserFXControlTest, AToggleWhosePadAlreadySoundsStaysOff)
{
    set("Hold1", true);
    EXPECT_EQ(midi(), "90 30 7f 00;");
    set("Toggle1", true);
    EXPECT_FALSE(on("Toggle1"));
    const std::string sent = midi();
    EXPECT_EQ(sent.find("90 30"), std::string::npos) << sent;
    EXPECT_FALSE(on("PadState1"));
}

TEST_F(RiserFXControlTest, SwitchingActiveOffMutesThePatchAndLetsEveryPadGo)
{
    set("Active", true);
    ZqPatch* patch = rig.riser(0)->patch();
    EXPECT_EQ(patch->getParameter(ZqPatch::kMuteParameter), 0.0f);
    EXPECT_FALSE(patch->partMuted(0));
    EXPECT_EQ(midi(), "");
    set("Toggle2", true);
    set("Hold3", true);
    midi();
    const int stops = rig.riserPart(0)->stopRequests();
    set("Active", false);
    EXPECT_EQ(patch->getParameter(ZqPatch::kMuteParameter), 1.0f);
    EXPECT_TRUE(patch->partMuted(0));
    for (const char* name : { "Toggle1", "Toggle2", "Toggle3", "Hold1", "Hold2", "Hold3", "PadState2", "PadState3" })
        EXPECT_FALSE(on(name)) << name;
    const std::string sent = midi();
    EXPECT_NE(sent.find("80 31 00 00"), std::string::npos) << sent;
    EXPECT_NE(sent.find("80 32 00 00"), std::string::npos) << sent;
    EXPECT_EQ(rig.riserPart(0)->stopRequests(), stops + 1);
}

TEST_F(RiserFXControlTest, DirectionSetsTheRisersFirstParameter)
{
    set("Direction", true);
    EXPECT_EQ(textAt(rig.map.get(), path("Direction")), "Fall");
    EXPECT_EQ(rig.riserPart(0)->getParameter(DJRiser::kDirection1), 1.0f);
    set("Direction", false);
    EXPECT_EQ(rig.riserPart(0)->getParameter(DJRiser::kDirection1), 0.0f);
}

TEST_F(RiserFXControlTest, DelayTimeOffersSeventeenNoteLengths)
{
    const ulvo::refptr<Translator> translator = translatorAt(rig.map.get(), path("DelayTime"));
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    ASSERT_NE(list, nullptr);
    const QStringList entries = list->getQStringList();
    ASSERT_EQ(entries.size(), 17);
    EXPECT_EQ(entries.first(), "1/32");
    EXPECT_EQ(entries.last(), "4/4");
    setEntryAt(rig.map.get(), path("DelayTime"), QStringLiteral("4/4"));
    DJRiser* part = rig.riserPart(0);
    EXPECT_EQ(
        part->getParameterInfo(DJRiser::kDelayTime)->type->value2int(part->getParameter(DJRiser::kDelayTime)), 16);
}

TEST_F(RiserFXControlTest, TriggerPadPlaysWithoutTouchingProperties)
{
    rig.riser(0)->triggerPad(0, 0);
    rig.riser(0)->triggerPad(100, 2);
    EXPECT_EQ(midi(), "80 30 00 00;90 32 64 00;");
    EXPECT_FALSE(on("PadState3"));
}

TEST_F(RiserFXControlTest, ThePadsPlayThroughTheMainChannelOnTheAudioThread)
{
    set("Toggle1", true);
    std::vector<float> left(256, 0.25f);
    std::vector<float> right(256, -0.25f);
    float* pair[2] = { left.data(), right.data() };
    rig.engine->audio(pair, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 256);
    EXPECT_EQ(rig.riserPart(0)->queuedMidi(), 0);
    EXPECT_TRUE(rig.riserPart(0)->padSounding(0, 0));
    EXPECT_EQ(left[255], 0.25f); // the silent riser passes the channel through
    EXPECT_EQ(right[0], -0.25f);
}

// Hands the null device's blocks to the engine, as the client does.
class EngineCallback : public ulvoDeviceCallback
{
public:
    explicit EngineCallback(VantorEngine* engine)
        : m_engine(engine)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs >= 2)
            m_engine->audio(buffers, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, frames);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    VantorEngine* const m_engine;
};

TEST_F(RiserFXControlTest, ThePadsPlayThroughTheNullDeviceWithoutAllocatingLockingOrLogging)
{
    EngineCallback callback(rig.engine.get());
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
    device.setCallback(&callback);
    ASSERT_TRUE(device.start());
    set("Hold2", true);
    rig.riser(1)->triggerPad(90, 0);
    ASSERT_TRUE(device.renderOffline(8));
    EXPECT_TRUE(rig.riserPart(0)->padSounding(0, 1));
    EXPECT_TRUE(rig.riserPart(1)->padSounding(0, 0));
    set("Hold2", false);
    ASSERT_TRUE(device.renderOffline(2));
    EXPECT_FALSE(rig.riserPart(0)->padSounding(0, 1));
    EXPECT_EQ(rig.riserPart(0)->queuedMidi(), 0);
    device.stop();
    device.setCallback(nullptr);
    const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

TEST(RiserFXControlPresets, ListsTheFolderByNameAndLoadsTheChosenEntry)
{
    testsupport::TempFolder folder;
    folder.write("Big.tfx", "x");
    folder.write("a.tfx", "x");
    folder.write("notes.txt", "x");
    folder.write(".hidden.tfx", "x");
    QDir(folder.path()).mkdir("Sub.tfx");
    EngineRig rig(true, true, folder.path());
    const QStringList names { "a", "Big", "notes.txt" };
    EXPECT_EQ(rig.riser(0)->presetNames(), names);
    const std::string preset = EngineRig::riserPath(0, "PresetList");
    setEntryAt(rig.map.get(), preset, QStringLiteral("Big"));
    EXPECT_EQ(rig.riserPart(0)->presetFile(0), (folder.path() + "/Big.tfx").toStdString());
    // The first announcement loaded each riser's selection, the first entry.
    EXPECT_EQ(rig.riserPart(1)->presetFile(0), (folder.path() + "/a.tfx").toStdString());
}

TEST(RiserFXControlPresets, OnlyListedEntriesAreEverSent)
{
    testsupport::TempFolder folder;
    folder.write("a.tfx", "x");
    EngineRig rig(true, true, folder.path());
    const std::string preset = EngineRig::riserPath(0, "PresetList");
    const std::string loaded = (folder.path() + "/a.tfx").toStdString();
    ASSERT_EQ(rig.riserPart(0)->presetFile(0), loaded);
    for (const char* entry : { "../../etc/passwd", "sub/a", "..", "b" }) {
        rig.map->stateReplace(preset, StringListTranslator::createInitialState(0, 0, QStringList { entry }, 0, true));
        EXPECT_EQ(textAt(rig.map.get(), preset), entry);
        EXPECT_EQ(rig.riserPart(0)->presetFile(0), loaded) << entry;
    }
}

TEST(RiserFXControlPresets, AnEmptyFolderTextListsNothing)
{
    EngineRig rig(true, true, QString(""));
    EXPECT_TRUE(rig.riser(0)->presetNames().isEmpty());
    EngineRig unnamed;
    EXPECT_TRUE(unnamed.riser(0)->presetNames().isEmpty());
}

TEST(RiserFXControlFailure, APatchThatCannotBeCreatedLeavesOnlyTheDirectProperties)
{
    const ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RefcountedStateNode> main(new RefcountedStateNode(nullptr, "Main", map.get(), false));
    ZqPartFactory empty;
    ulvo::refptr<RiserFXDSP> dsp(new RiserFXDSP(ZqStreamInfo { 2, 2 }, 4, nullptr, map.get(), &empty));
    ulvo::refptr<RiserFXControl> control(new RiserFXControl(0, main.get(), map.get(), dsp.get()));
    EXPECT_EQ(control->patch(), nullptr);
    EXPECT_EQ(control->riserPart(), nullptr);
    for (const char* name : { "Active", "Direction", "Toggle1", "Hold3", "PadState2", "CurrentKey", "PresetList" })
        EXPECT_NE(textAt(map.get(), "/Main/RiserFX1/" + std::string(name)), "<none>") << name;
    for (const char* name : { "Length1", "RiserActive", "Level", "DelayTime", "PumperRate" })
        EXPECT_FALSE(map->propertyExists("/Main/RiserFX1/" + std::string(name))) << name;
    map->updateObservers();
    setStateAt(map.get(), "/Main/RiserFX1/Active", true);
    setStateAt(map.get(), "/Main/RiserFX1/Toggle1", true);
    EXPECT_FALSE(stateAt(map.get(), "/Main/RiserFX1/PadState1"));
    control->triggerPad(100, 0);
    control->cleanForDestruction(false);
}

// The riser block with its idle steps counted.
class CountedRiser : public RiserFXDSP
{
public:
    using RiserFXDSP::RiserFXDSP;
    void idle() override
    {
        ++idles;
        RiserFXDSP::idle();
    }
    int idles = 0;
};

TEST(RiserFXControlFailure, TheRiserBlockKeepsItsIdleStepUnlikeOtherSenders)
{
    // Its patches' parts idle through the main channel's chain.
    const ulvo::refptr<StateMap> map = makeMap();
    ZqPartFactory empty;
    const ulvo::refptr<CountedRiser> dsp(new CountedRiser(ZqStreamInfo { 2, 2 }, 4, nullptr, map.get(), &empty));
    EXPECT_TRUE(dsp->hasIdleWork());
    const ulvo::refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    chain->setDspToSlot(dsp.get(), 0);
    chain->idle();
    chain->idle();
    EXPECT_EQ(dsp->idles, 2);
    chain->setDspToSlot(nullptr, 0);
}

TEST(LocationControlRiserPresets, FillsTheEmptyPresetFolderFromTheProgramsFolder)
{
    testsupport::TempFolder base;
    QDir(base.path()).mkdir("RiserPresets");
    {
        const ulvo::refptr<StateMap> map = makeMap();
        ulvo::refptr<LocationControl> locations(new LocationControl(nullptr, map.get()));
        locations->setBasePath(base.path());
        EXPECT_EQ(textAt(map.get(), "/Locations/RiserPresetPath"), base.path() + "/RiserPresets");
    }
    {
        const ulvo::refptr<StateMap> map = makeMap();
        map->registerProperty("/Locations/RiserPresetPath", StringTranslator::createInitialState("/mine", false), true);
        ulvo::refptr<LocationControl> locations(new LocationControl(nullptr, map.get()));
        locations->setBasePath(base.path());
        EXPECT_EQ(textAt(map.get(), "/Locations/RiserPresetPath"), "/mine");
    }
}

} // namespace
