#include "fxbankstestsupport.h"

#include "engine/mixer/fxparametercontrol.h"
#include "engine/mixer/fxpresetcontrol.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <new>
#include <string>
#include <thread>

namespace
{

using namespace fxbankstest;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The flanger's "Depth"-like first knob parameter of a slot, as its smart control names it.
std::string firstParameter(const FxRig& rig, unsigned b, unsigned s)
{
    const QString id = rig.text(FxRig::slotPath(b, s) + "/Parameters/Knob1/ParameterID");
    return FxRig::slotPath(b, s) + "/DSP/" + id.toStdString();
}

TEST(FxPresetControl, ListsJsonFilesByBaseNameInNameOrderAndFollowsTheFolder)
{
    FxRig rig;
    const std::string list = "/Engine/Mixer/Fx/FxPresetList";
    EXPECT_EQ(rig.entries(list), QStringList { QString() }) << "an empty folder lists the empty entry only";
    writeFile(rig.presets() + "/beta.json", "{}");
    writeFile(rig.presets() + "/Alpha.JSON", "{}");
    writeFile(rig.presets() + "/gamma.two.json", "{}");
    writeFile(rig.presets() + "/notes.txt", "{}");
    const QStringList expected { QString(), "Alpha", "beta", "gamma" };
    EXPECT_TRUE(waitFor([&]() { return rig.entries(list) == expected; }, kLongWaitMs))
        << rig.entries(list).join(",").toStdString();
    ASSERT_TRUE(QFile::rename(rig.presets() + "/beta.json", rig.presets() + "/delta.json"));
    const QStringList renamed { QString(), "Alpha", "delta", "gamma" };
    EXPECT_TRUE(waitFor([&]() { return rig.entries(list) == renamed; }, kLongWaitMs))
        << rig.entries(list).join(",").toStdString();
    ASSERT_TRUE(QFile::remove(rig.presets() + "/Alpha.JSON"));
    EXPECT_TRUE(waitFor([&]() { return rig.entries(list).size() == 3; }, kLongWaitMs));

    // The same folder again reads nothing; another folder is listed and watched.
    FxPresetControl* control = rig.fx->presetControl();
    rig.setText("/Client/Locations/FxPresetPath", rig.presets());
    EXPECT_EQ(control->watchedFolder(), rig.presets());
    const QString other = rig.folder.path() + "/Other";
    QDir().mkpath(other);
    rig.setText("/Client/Locations/FxPresetPath", other);
    EXPECT_EQ(rig.entries(list), QStringList { QString() });
    writeFile(other + "/one.json", "{}");
    EXPECT_TRUE(waitFor([&]() { return rig.entries(list).size() == 2; }, kLongWaitMs));
}

TEST(FxPresetControl, FollowsTheFolderWhenItIsRemovedAndMadeAgain)
{
    FxRig rig;
    const std::string list = "/Engine/Mixer/Fx/FxPresetList";
    ASSERT_TRUE(QDir(rig.presets()).removeRecursively());
    writeFile(rig.folder.path() + "/Elsewhere.json", "{}");
    // The first saved preset makes the folder again.
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Back.json");
    const QStringList expected { "", "Back" };
    EXPECT_TRUE(waitFor([&]() { return rig.entries(list) == expected; })) << rig.entries(list).join(",").toStdString();
    writeFile(rig.presets() + "/More.json", "{}");
    const QStringList more { "", "Back", "More" };
    EXPECT_TRUE(waitFor([&]() { return rig.entries(list) == more; })) << rig.entries(list).join(",").toStdString();
}

TEST(FxBankSlotControl, APresetSavedFromSlot1LoadsIntoSlot3)
{
    FxRig rig;
    rig.setType(0, 0, "FlangerSynced");
    const std::string parameter = firstParameter(rig, 0, 0);
    rig.setNumber(parameter, 0.8f);
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Wide.json");
    const QString file = rig.presets() + "/Wide.json";
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 0) + "/LoadPreset"), "Wide.json");
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 0) + "/SavePreset"), "");
    const QJsonObject json = readJson(file);
    EXPECT_EQ(json["info"].toObject()["version"].toString(), kVersion);
    EXPECT_EQ(json["data"].toObject().keys(), QStringList { "Slot1" });
    EXPECT_EQ(json["data"]["Slot1"]["children"]["LoadPreset"]["string"].toString(), "Wide.json")
        << "the file holds its own name";
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange + 1);
    EXPECT_EQ(rig.slot(0, 0)->presetsLoaded(), 0) << "the saved preset is not loaded again";
    EXPECT_TRUE(waitFor([&]() { return rig.text(FxRig::slotPath(0, 0) + "/Preset") == "Wide"; }, kLongWaitMs))
        << "the saved preset is selected once listed";

    // Into a slot that holds another effect: the stored one replaces it with its values.
    rig.setType(0, 2, "Brake");
    rig.setText(FxRig::slotPath(0, 2) + "/LoadPreset", "Wide.json");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange - 1);
    EXPECT_EQ(rig.slot(0, 2)->effect()->typeID(), "Brake") << "loaded only after 20 quiet ticks";
    rig.idle();
    ASSERT_TRUE(rig.slot(0, 2)->isDspLoaded());
    EXPECT_EQ(rig.slot(0, 2)->effect()->typeID(), "FlangerSynced");
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 2) + "/DSPType"), "FlangerSynced");
    EXPECT_NEAR(rig.number(firstParameter(rig, 0, 2)), 0.8f, 1e-4f);
    rig.idle();
    EXPECT_EQ(rig.bank(0)->bankDspForChannel(1)->dspInSlot(2), rig.slot(0, 2)->effect()->dsp(1));
    EXPECT_EQ(rig.text(FxRig::bankPath(0) + "/LED2"), "3") << "the bank was told of the slot";
}

TEST(FxBankSlotControl, SlotAndBankLoadsLeaveTheMapAsAPerThreadDetachDoes)
{
    FxRig rig;
    const auto expectDetachedByThisThread = [&](const char* what) {
        EXPECT_FALSE(rig.map->hasStateDeSerializer()) << what;
        EXPECT_EQ(rig.map->stateDeSerializer(), nullptr) << what;
        EXPECT_EQ(rig.map->restoringThread(), std::this_thread::get_id())
            << what << ": a thread that saw the load must still find its loader";
    };
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Kept.json");
    rig.setText(FxRig::slotPath(0, 1) + "/LoadPreset", "Kept.json");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange + 1);
    ASSERT_EQ(rig.slot(0, 1)->presetsLoaded(), 1);
    expectDetachedByThisThread("slot preset");

    rig.setText(FxRig::bankPath(0) + "/SavePreset", "Set.json");
    rig.map->setStateDeSerializer(nullptr);
    ASSERT_EQ(rig.map->restoringThread(), std::thread::id());
    rig.setText(FxRig::bankPath(1) + "/LoadPreset", "Set.json");
    ASSERT_TRUE(rig.slot(1, 0)->isDspLoaded());
    expectDetachedByThisThread("bank preset");
}

TEST(FxBankSlotControl, RefusedLoadsLeaveAReaderAnotherThreadAttached)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Kept.json");
    QJsonObject noInfo = readJson(rig.presets() + "/Kept.json");
    noInfo.remove(QStringLiteral("info"));
    writeFile(rig.presets() + "/NoInfo.json", QJsonDocument(noInfo).toJson());
    writeFile(rig.bankPresets() + "/NoInfo.json", QJsonDocument(noInfo).toJson());

    // A reader another thread attached for its own load.
    const ulvo::refptr<StateDeSerializer> other(new StateDeSerializer);
    std::thread loader([&] { rig.map->setThreadStateDeSerializer(other.get()); });
    loader.join();
    const auto expectOtherAttached = [&](const char* what) {
        EXPECT_TRUE(rig.map->hasStateDeSerializer()) << what;
        EXPECT_EQ(rig.map->stateDeSerializer(), other) << what;
        EXPECT_NE(rig.map->restoringThread(), std::this_thread::get_id()) << what;
    };

    // Loads that refuse their file never attach a reader of their own, so
    // they have none to detach.
    {
        WarningCatcher warnings;
        rig.setText(FxRig::slotPath(0, 1) + "/LoadPreset", "NoInfo.json");
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange + 1);
        EXPECT_TRUE(warnings.contains("has no \"info\"")) << "the slot load was refused";
        EXPECT_EQ(rig.slot(0, 1)->presetsLoaded(), 0);
        expectOtherAttached("refused slot preset");
    }
    {
        WarningCatcher warnings;
        rig.setText(FxRig::bankPath(1) + "/LoadPreset", "NoInfo.json");
        EXPECT_TRUE(warnings.contains("has no \"info\"")) << "the bank load was refused";
        expectOtherAttached("refused bank preset");
    }
    rig.map->setStateDeSerializer(nullptr);
}

TEST(FxBankSlotControl, ALoadThatThrowsLeavesNoReaderAndLaterLoadsRun)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Kept.json");
    rig.setText(FxRig::bankPath(0) + "/SavePreset", "Set.json");
    FxBankSlotControl* slot = rig.slot(0, 1);
    FxBankControl* bank = rig.bank(1);

    const struct {
        const char* what;
        std::string childList;
        std::function<void()> load;
        std::function<bool()> loading;
        std::function<bool()> loaded;
    } cases[] = {
        { "slot", FxRig::slotPath(0, 1) + "/children", [&] { slot->loadPresetDeferred(QStringLiteral("Kept.json")); },
            [&] { return slot->isLoading(); }, [&] { return slot->isDspLoaded(); } },
        { "bank", FxRig::bankPath(1) + "/children", [&] { bank->loadPreset(QStringLiteral("Set.json")); },
            [&] { return bank->isLoading(); }, [&] { return rig.slot(1, 0)->isDspLoaded(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ulvo::refptr<Property> list = rig.map->findProperty(c.childList);
        ASSERT_TRUE(list);
        const ulvo::refptr<FailingChildList> failing(new FailingChildList);
        list->addFilter(failing.get());
        EXPECT_THROW(c.load(), std::bad_alloc);
        list->removeFilter(failing.get());

        EXPECT_FALSE(rig.map->hasStateDeSerializer()) << "the failed load's reader is gone";
        EXPECT_EQ(rig.map->stateDeSerializer(), nullptr);
        EXPECT_FALSE(rig.map->suppressesNotifications()) << "this thread's changes are announced again";
        EXPECT_FALSE(c.loading());

        c.load();
        EXPECT_TRUE(c.loaded()) << "the next load runs";
        EXPECT_EQ(rig.map->stateDeSerializer(), nullptr);
    }
}

TEST(FxBankSlotControl, ALoadRebindsTheSmartControlsToTheNewEffectAndDropsTheOld)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Flanger.json");
    rig.setType(0, 0, "Decimator");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Decimator.json");
    FxBankSlotControl* slot = rig.slot(0, 1);
    const std::string parameters = FxRig::slotPath(0, 1) + "/Parameters/";
    const std::string dsp = FxRig::slotPath(0, 1) + "/DSP/";
    const auto control = [&](const std::string& name) -> FxSmartControl* {
        for (const ulvo::refptr<FxSmartControl>& c : slot->parameterControl()->smartControls()) {
            if (c->id() == name)
                return c.get();
        }
        return nullptr;
    };
    FxSmartControl* knob = control("Knob1");
    FxSmartControl* button = control("Button2");
    ASSERT_TRUE(knob && button);

    ulvo::refptr<Property> previousButtonTarget;
    for (const char* preset : { "Flanger.json", "Decimator.json", "Flanger.json" }) {
        SCOPED_TRACE(preset);
        slot->loadPresetDeferred(QString::fromLatin1(preset));
        rig.idle();
        ASSERT_EQ(slot->effect()->typeID(), QString::fromLatin1(preset).section('.', 0, 0));

        // The knob follows the new effect's parameter, both ways.
        const std::string mix = dsp + rig.text(parameters + "Knob1/ParameterID").toStdString();
        ASSERT_TRUE(knob->isBound());
        EXPECT_EQ(knob->boundParameter(), rig.map->findProperty(mix).get());
        EXPECT_EQ(knob->transformer()->original(), knob->boundParameter());
        EXPECT_EQ(knob->boundParameter()->translator(), slot->effect()->getProperty("Mix")->translator());
        rig.setNumber(mix, 0.2f);
        rig.idle();
        EXPECT_NEAR(rig.number(parameters + "Knob1/Parameter"), 0.2f, 1e-4f);
        rig.setNumber(parameters + "Knob1/Parameter", 0.7f);
        rig.idle();
        EXPECT_NEAR(rig.number(mix), 0.7f, 1e-4f);

        // The button follows its new parameter and no longer the old effect's.
        const std::string target = dsp + rig.text(parameters + "Button2/ParameterID").toStdString();
        ASSERT_TRUE(button->isBound());
        EXPECT_EQ(button->boundParameter(), rig.map->findProperty(target).get());
        EXPECT_EQ(button->transformer()->original(), button->boundParameter());
        const bool shown = rig.on(parameters + "Button2/Parameter");
        rig.setOn(parameters + "Button2/Parameter", !shown);
        rig.idle();
        EXPECT_EQ(rig.on(target), !shown);
        if (previousButtonTarget && previousButtonTarget->path() != target) {
            const ulvo::refptr<Translator> holder = previousButtonTarget->translator();
            auto* stale = qobject_cast<TwoStateTranslator*>(holder.get());
            ASSERT_NE(stale, nullptr);
            {
                const bool before = stale->state();
                stale->toggle(!before);
                rig.idle();
                EXPECT_EQ(rig.on(parameters + "Button2/Parameter"), !shown)
                    << "a write to the old parameter reaches nothing";
                rig.setOn(parameters + "Button2/Parameter", shown);
                rig.idle();
                EXPECT_EQ(stale->state(), !before) << "nor does the control reach the old parameter";
            }
        }
        previousButtonTarget = button->boundParameter();
    }
}

TEST(FxBankSlotControl, QuickChoicesLoadOnlyTheLastAndTheEmptyEntryClears)
{
    FxRig rig;
    for (const char* type : { "Brake", "Phaser", "Pumper" }) {
        rig.setType(0, 0, type);
        rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", QString::fromLatin1(type) + ".json");
    }
    rig.setType(0, 0, "");
    ASSERT_TRUE(waitFor([&]() { return rig.entries("/Engine/Mixer/Fx/FxPresetList").size() == 4; }));
    ASSERT_TRUE(waitFor([&]() { return rig.entries(FxRig::slotPath(0, 1) + "/Preset").size() == 4; }));
    FxBankSlotControl* slot = rig.slot(0, 1);
    for (const char* entry : { "Brake", "Phaser", "Pumper" }) {
        rig.setEntry(FxRig::slotPath(0, 1) + "/Preset", entry);
        rig.idle(5);
    }
    EXPECT_FALSE(slot->isDspLoaded());
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
    EXPECT_EQ(slot->presetsLoaded(), 1);
    ASSERT_TRUE(slot->isDspLoaded());
    EXPECT_EQ(slot->effect()->typeID(), "Pumper");
    // The same name again loads nothing.
    rig.setText(FxRig::slotPath(0, 1) + "/LoadPreset", "Pumper.json");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange + 1);
    EXPECT_EQ(slot->presetsLoaded(), 1);
    // The empty first entry removes the effect after the quiet ticks.
    rig.setEntry(FxRig::slotPath(0, 1) + "/Preset", "");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
    EXPECT_FALSE(slot->isDspLoaded());
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 1) + "/DSPType"), "");
}

TEST(FxBankSlotControl, ANewerVersionIsRefusedWithTheWarningAndTheRoutingComesBack)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "New.json");
    QJsonObject json = readJson(rig.presets() + "/New.json");
    json["info"] = QJsonObject { { "version", "99.0.0" } };
    writeFile(rig.presets() + "/Newer.json", QJsonDocument(json).toJson());
    rig.setType(0, 1, "Phaser");
    const QString before = rig.text(FxRig::slotPath(0, 1) + "/Parameters/Knob1/ParameterID");
    ASSERT_FALSE(before.isEmpty());
    WarningCatcher warnings;
    rig.setText(FxRig::slotPath(0, 1) + "/LoadPreset", "Newer.json");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
    EXPECT_TRUE(warnings.contains("StateSerializer denied the File due to version mismatch"))
        << warnings.lines().join("\n").toStdString();
    ASSERT_TRUE(rig.slot(0, 1)->isDspLoaded());
    EXPECT_EQ(rig.slot(0, 1)->effect()->typeID(), "Phaser") << "nothing restored";
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 1) + "/Parameters/Knob1/ParameterID"), before);
    EXPECT_EQ(rig.target(FxRig::bankPath(0) + "/Knob2"), FxRig::slotPath(0, 1) + "/Parameters/Knob1/Parameter")
        << "the routing is re-applied";
}

TEST(FxBankSlotControl, BadPresetFilesLoadNothingAndSay)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Good.json");
    QFile good(rig.presets() + "/Good.json");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // Every mention of the type, in "DSPType" and on the "DSP" node.
    const QByteArray unknown = good.readAll().replace("\"Flanger\"", "\"StereoReverb\"");
    QJsonObject noInfo = readJson(rig.presets() + "/Good.json");
    noInfo.remove("info");
    writeFile(rig.presets() + "/NotJson.json", "this is { not json");
    writeFile(rig.presets() + "/NoInfo.json", QJsonDocument(noInfo).toJson());
    writeFile(rig.presets() + "/Good.txt", QJsonDocument(readJson(rig.presets() + "/Good.json")).toJson());
    writeFile(rig.presets() + "/Unknown.json", unknown);
    const struct {
        const char* name;
        const char* warning;
    } cases[] = {
        { "NotJson.json", "is not a JSON state document" },
        { "NoInfo.json", "has no \"info\"" },
        { "Good.txt", "is not a \".json\" file" },
        { "Unknown.json", "Unknown effect type StereoReverb" },
        { "../Good.json", "not a bare file name" },
    };
    // The slot's own effect stays when a preset is refused.
    rig.setType(0, 2, "Phaser");
    for (const auto& c : cases) {
        FxBankSlotControl* slot = rig.slot(0, 2);
        WarningCatcher warnings;
        rig.setText(FxRig::slotPath(0, 2) + "/LoadPreset", c.name);
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        ASSERT_TRUE(slot->isDspLoaded()) << c.name;
        EXPECT_EQ(slot->effect()->typeID(), "Phaser") << c.name;
        EXPECT_TRUE(warnings.contains(c.warning)) << c.name << ": " << warnings.lines().join("\n").toStdString();
    }

    // A missing file, a name that is not ".json" and the empty name hold no
    // file to refuse: they become the choice, and asking again does nothing.
    const struct {
        const char* name;
        bool keepsEffect;
    } choices[] = {
        { "Missing.json", true },
        { "Good.txt", true },
        { "", false },
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        FxBankSlotControl* slot = rig.slot(0, 2);
        ASSERT_NE(slot->currentPreset(), c.name);
        const int loaded = slot->presetsLoaded();
        rig.setText(FxRig::slotPath(0, 2) + "/LoadPreset", c.name);
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        EXPECT_EQ(slot->currentPreset(), c.name);
        EXPECT_EQ(slot->isDspLoaded(), c.keepsEffect);
        rig.setType(0, 2, "Phaser");
        WarningCatcher warnings;
        slot->loadPreset(QString::fromLatin1(c.name));
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        EXPECT_EQ(slot->currentPreset(), c.name);
        ASSERT_TRUE(slot->isDspLoaded()) << "asked again, nothing happens";
        EXPECT_EQ(slot->effect()->typeID(), "Phaser");
        EXPECT_EQ(slot->presetsLoaded(), loaded);
        EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join("\n").toStdString();
    }
}

TEST(FxBankSlotControl, ARefusedPresetLeavesTheChoiceAsItWasSoChoosingItAgainTriesAgain)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Good.json");
    const QByteArray good = QJsonDocument(readJson(rig.presets() + "/Good.json")).toJson();
    ASSERT_FALSE(good.isEmpty());
    QJsonObject newer = readJson(rig.presets() + "/Good.json");
    newer["info"] = QJsonObject { { "version", "99.0.0" } };
    QJsonObject noInfo = readJson(rig.presets() + "/Good.json");
    noInfo.remove("info");
    QByteArray unknown = good;
    unknown.replace("\"Flanger\"", "\"StereoReverb\"");

    const std::string slotPath = FxRig::slotPath(0, 1);
    FxBankSlotControl* slot = rig.slot(0, 1);
    rig.setText(slotPath + "/LoadPreset", "Good.json");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
    ASSERT_EQ(slot->presetsLoaded(), 1);
    // The loading slot shows the name it loaded.
    EXPECT_EQ(rig.text(slotPath + "/LoadPreset"), "Good.json");

    const struct {
        const char* entry;
        QByteArray bytes;
        const char* warning;
    } cases[] = {
        { "Newer", QJsonDocument(newer).toJson(), "StateSerializer denied the File due to version mismatch" },
        { "NoInfo", QJsonDocument(noInfo).toJson(), "has no \"info\"" },
        { "NotJson", "this is { not json", "is not a JSON state document" },
        { "Unknown", unknown, "Unknown effect type StereoReverb" },
    };
    for (const auto& c : cases)
        writeFile(rig.presets() + "/" + c.entry + ".json", c.bytes);
    ASSERT_TRUE(waitFor([&]() { return rig.entries(slotPath + "/Preset").size() == 6; }));
    ASSERT_EQ(rig.text(slotPath + "/Preset"), "Good");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const int loaded = slot->presetsLoaded();
        {
            WarningCatcher warnings;
            rig.setEntry(slotPath + "/Preset", c.entry);
            rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
            EXPECT_TRUE(warnings.contains(c.warning)) << warnings.lines().join("\n").toStdString();
        }
        EXPECT_EQ(slot->presetsLoaded(), loaded);
        EXPECT_EQ(slot->currentPreset(), "Good.json") << "the choice is the preset the slot still holds";
        EXPECT_EQ(rig.text(slotPath + "/LoadPreset"), "Good.json");
        EXPECT_EQ(rig.text(slotPath + "/Preset"), "Good") << "the selection moves back";
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        EXPECT_EQ(slot->presetsLoaded(), loaded) << "the choice moved back loads nothing";

        // Mended on disk, the same entry chosen again loads.
        writeFile(rig.presets() + "/" + c.entry + ".json", good);
        rig.setEntry(slotPath + "/Preset", c.entry);
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        EXPECT_EQ(slot->presetsLoaded(), loaded + 1);
        EXPECT_EQ(slot->currentPreset(), QString::fromLatin1(c.entry) + ".json");
        // The file holds "Good.json"; the slot shows its own name.
        EXPECT_EQ(rig.text(slotPath + "/LoadPreset"), QString::fromLatin1(c.entry) + ".json");
        EXPECT_EQ(rig.text(slotPath + "/Preset"), c.entry);

        rig.setEntry(slotPath + "/Preset", "Good");
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        ASSERT_EQ(slot->currentPreset(), "Good.json");
    }

    // A refused name is tried, and refused, again each time it is chosen.
    for (int attempt = 0; attempt < 2; ++attempt) {
        WarningCatcher warnings;
        rig.setText(slotPath + "/LoadPreset", "../Good.json");
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        EXPECT_TRUE(warnings.contains("not a bare file name")) << attempt;
        EXPECT_EQ(slot->currentPreset(), "Good.json") << attempt;
        EXPECT_EQ(rig.text(slotPath + "/LoadPreset"), "Good.json") << attempt;
    }
}

TEST(FxBankSlotControl, EveryRefusedFileSaysWhyAndTheChoiceShowsThePresetHeld)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Good.json");
    QByteArray unknown = QJsonDocument(readJson(rig.presets() + "/Good.json")).toJson();
    unknown.replace("\"Flanger\"", "\"StereoReverb\"");
    QByteArray deep = QByteArray(2000, '[') + QByteArray(2000, ']');
    deep = "{\"info\": " + deep + "}";
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(static_cast<char>((i * 7919 + 13) % 256));
    const struct {
        const char* entry;
        QByteArray bytes;
    } cases[] = {
        { "Empty", QByteArray() },
        { "Unknown", unknown },
        { "BadText", QByteArray("{\"info\": {\"version\": \"\xff\xfe\xc3\"}}") },
        { "Deep", deep },
        { "Noise", noise },
    };
    for (const auto& c : cases)
        writeFile(rig.presets() + "/" + c.entry + ".json", c.bytes);

    const std::string slotPath = FxRig::slotPath(0, 1);
    FxBankSlotControl* slot = rig.slot(0, 1);
    ASSERT_TRUE(waitFor([&]() { return rig.entries(slotPath + "/Preset").size() == 7; }));
    rig.setEntry(slotPath + "/Preset", "Good");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
    ASSERT_EQ(slot->currentPreset(), "Good.json");
    ASSERT_TRUE(slot->isDspLoaded());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const int loaded = slot->presetsLoaded();
        WarningCatcher warnings;
        rig.setEntry(slotPath + "/Preset", c.entry);
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        EXPECT_TRUE(warnings.contains(QString::fromLatin1(c.entry) + ".json"))
            << warnings.lines().join("\n").toStdString();
        EXPECT_EQ(slot->presetsLoaded(), loaded);
        ASSERT_TRUE(slot->isDspLoaded());
        EXPECT_EQ(slot->effect()->typeID(), "Flanger");
        EXPECT_EQ(slot->currentPreset(), "Good.json");
        EXPECT_EQ(rig.text(slotPath + "/LoadPreset"), "Good.json");
        EXPECT_EQ(rig.text(slotPath + "/Preset"), "Good");
    }
}

TEST(FxBankSlotControl, PresetNamesWithAPathAreRefusedAndWriteNothing)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    const QString outside = rig.folder.path() + "/x.json";
    const QString absolute = rig.folder.path() + "/abs.json";
    for (const QString& name :
        { QStringLiteral("../x.json"), absolute, QStringLiteral(".."), QStringLiteral("a\\b.json") }) {
        WarningCatcher warnings;
        rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", name);
        EXPECT_TRUE(warnings.contains("Refused the preset name")) << name.toStdString();
        EXPECT_EQ(rig.text(FxRig::slotPath(0, 0) + "/SavePreset"), "");
        WarningCatcher bankWarnings;
        rig.setText(FxRig::bankPath(0) + "/SavePreset", name);
        EXPECT_TRUE(bankWarnings.contains("Refused the preset name")) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(absolute));
    EXPECT_EQ(QDir(rig.presets()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(rig.bankPresets()).entryList(QDir::Files), QStringList());
    // A link inside the folder that leads outside is refused too.
    writeFile(outside, "{}");
    ASSERT_TRUE(QFile::link(outside, rig.presets() + "/link.json"));
    WarningCatcher warnings;
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "link.json");
    EXPECT_TRUE(warnings.contains("leads outside"));
    EXPECT_EQ(readJson(outside), QJsonObject());
}

TEST(FxBankSlotControl, OnlyLinksLeadingOutsideTheFolderAreRefusedForLoadingAndSaving)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Kept.json");
    rig.setType(0, 0, "");
    const QString outside = rig.folder.path() + "/Outside.json";
    ASSERT_TRUE(QFile::copy(rig.presets() + "/Kept.json", outside));
    ASSERT_TRUE(QFile::link(rig.presets() + "/Kept.json", rig.presets() + "/Inside.json"));
    ASSERT_TRUE(QFile::link(outside, rig.presets() + "/Out.json"));
    ASSERT_TRUE(QFile::link(rig.presets() + "/Missing.json", rig.presets() + "/Dangling.json"));
    // The folder reached through a link of its own holds its files as they are.
    ASSERT_TRUE(QFile::link(rig.presets(), rig.folder.path() + "/Linked"));

    const struct {
        const char* folder;
        const char* name;
        bool loads;
    } cases[] = {
        { "FxPresets", "Kept.json", true },
        { "FxPresets/", "Kept.json", true },
        { "Linked/../FxPresets", "Kept.json", true },
        { "FxPresets", "Inside.json", true },
        { "Linked", "Kept.json", true },
        { "Linked", "Inside.json", true },
        { "FxPresets", "Out.json", false },
        { "FxPresets/", "Out.json", false },
        { "Linked", "Out.json", false },
        { "FxPresets", "Dangling.json", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.setText("/Client/Locations/FxPresetPath", rig.folder.path() + "/" + c.folder);
        FxBankSlotControl* slot = rig.slot(0, 1);
        const int before = slot->presetsLoaded();
        WarningCatcher warnings;
        slot->loadPresetDeferred(QString());
        slot->loadPresetDeferred(QString::fromLatin1(c.name));
        EXPECT_EQ(slot->presetsLoaded(), before + (c.loads ? 1 : 0)) << c.folder;
        EXPECT_EQ(warnings.contains("leads outside"), !c.loads) << c.folder;
    }

    // A save through the linked folder to the link that leads outside is
    // refused too and leaves the file it leads to as it was.
    QFile outsideFile(outside);
    ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
    const QByteArray outsideBefore = outsideFile.readAll();
    outsideFile.close();
    rig.setText("/Client/Locations/FxPresetPath", rig.folder.path() + "/Linked");
    rig.setType(0, 2, "Decimator");
    {
        WarningCatcher warnings;
        rig.setText(FxRig::slotPath(0, 2) + "/SavePreset", "Out.json");
        EXPECT_TRUE(warnings.contains("leads outside"));
    }
    ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(outsideFile.readAll(), outsideBefore);
    EXPECT_TRUE(QFileInfo(rig.presets() + "/Out.json").isSymLink()) << "the link itself stays";
}

TEST(FxBankSlotControl, AFailedWriteIsLoggedWithThePath)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    // A folder where the file should be: the write cannot replace it.
    QDir().mkpath(rig.presets() + "/Taken.json");
    WarningCatcher warnings;
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Taken.json");
    EXPECT_TRUE(warnings.contains("Could not save the preset")) << warnings.lines().join("\n").toStdString();
    EXPECT_TRUE(warnings.contains(rig.presets() + "/Taken.json"));
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 0) + "/LoadPreset"), "") << "a failed save selects nothing";

    // Nor does it touch a choice on its way: its countdown runs on.
    FxBankSlotControl* slot = rig.slot(0, 0);
    rig.setText(FxRig::slotPath(0, 0) + "/LoadPreset", "Pending.json");
    rig.idle(5);
    ASSERT_EQ(slot->countdown(), FxBankSlotControl::IdleCallsTillPresetChange - 5);
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Taken.json");
    EXPECT_EQ(slot->countdown(), FxBankSlotControl::IdleCallsTillPresetChange - 5);
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 0) + "/LoadPreset"), "Pending.json");
}

TEST(FxBankControl, ABankLoadRefusesASlotPresetOrAnUnknownTypeAndKeepsItsEffects)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Slot.json");
    ASSERT_TRUE(QFile::copy(rig.presets() + "/Slot.json", rig.bankPresets() + "/Slot.json"));
    rig.setText(FxRig::bankPath(0) + "/SavePreset", "Bank.json");
    QFile bank(rig.bankPresets() + "/Bank.json");
    ASSERT_TRUE(bank.open(QIODevice::ReadOnly));
    writeFile(rig.bankPresets() + "/Unknown.json", bank.readAll().replace("\"Flanger\"", "\"StereoReverb\""));

    rig.setType(1, 0, "Phaser");
    const struct {
        const char* name;
        const char* warning;
    } cases[] = {
        { "Slot.json", "rather than a bank" },
        { "Unknown.json", "Unknown effect type StereoReverb" },
    };
    for (const auto& c : cases) {
        WarningCatcher warnings;
        rig.setText(FxRig::bankPath(1) + "/LoadPreset", c.name);
        EXPECT_TRUE(warnings.contains(c.warning)) << c.name << ": " << warnings.lines().join("\n").toStdString();
        ASSERT_TRUE(rig.slot(1, 0)->isDspLoaded()) << c.name;
        EXPECT_EQ(rig.slot(1, 0)->effect()->typeID(), "Phaser") << c.name;
    }
}

TEST(FxBankControl, ABankPresetRoundTripRestoresRateAndLayoutButNotMix)
{
    FxRig rig;
    const std::string bank = FxRig::bankPath(0);
    rig.setType(0, 0, "Flanger");
    rig.setType(0, 2, "Reverb");
    rig.setEntry(bank + "/Rate", "1/8");
    rig.setOn(bank + "/GenericParameterLayout", false);
    rig.setNumber(bank + "/Mix", 0.3f);
    rig.setText(bank + "/SavePreset", "Set.json");
    EXPECT_EQ(rig.text(bank + "/SavePreset"), "");
    const QJsonObject json = readJson(rig.bankPresets() + "/Set.json");
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ(json["info"].toObject()["version"].toString(), "");
    const QJsonObject stored = json["data"].toObject()["Bank1"].toObject()["children"].toObject();
    EXPECT_TRUE(stored.contains("Rate"));
    EXPECT_TRUE(stored.contains("GenericParameterLayout"));
    EXPECT_TRUE(stored.contains("Knob1Assignment"));
    EXPECT_FALSE(stored.contains("Mix"));

    // Into the other bank, whose state differs everywhere.
    const std::string other = FxRig::bankPath(1);
    rig.setType(1, 0, "Phaser");
    rig.setType(1, 1, "Brake");
    rig.setNumber(other + "/Mix", 0.6f);
    rig.setText(other + "/LoadPreset", "Set.json");
    EXPECT_EQ(rig.text(other + "/LoadPreset"), "");
    EXPECT_EQ(rig.text(other + "/Rate"), "1/8");
    EXPECT_FALSE(rig.on(other + "/GenericParameterLayout"));
    ASSERT_TRUE(rig.slot(1, 0)->isDspLoaded());
    EXPECT_EQ(rig.slot(1, 0)->effect()->typeID(), "Flanger");
    EXPECT_FALSE(rig.slot(1, 1)->isDspLoaded());
    ASSERT_TRUE(rig.slot(1, 2)->isDspLoaded());
    EXPECT_EQ(rig.slot(1, 2)->effect()->typeID(), "Reverb");
    EXPECT_EQ(rig.text(other + "/Knob2Assignment"), "/Slot3/Parameters/Knob1/ParameterID");
    EXPECT_FLOAT_EQ(rig.number(other + "/Mix"), 0.6f) << "the mix is not in presets";

    // A new bank starts at 100 %.
    FxRig fresh;
    EXPECT_FLOAT_EQ(fresh.number(FxRig::bankPath(0) + "/Mix"), 1.0f);
}

TEST(FxBankSlotControl, ARestoredLoadPresetOnlyMovesTheSelection)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Kept.json");
    rig.setType(0, 0, "");
    ASSERT_TRUE(waitFor([&]() { return rig.entries("/Engine/Mixer/Fx/FxPresetList").size() == 2; }));
    QString saved;
    const ulvo::refptr<StateSerializer> writer(new StateSerializer(rig.map.get()));
    ASSERT_TRUE(writer->saveToString(saved, { "/Engine/" }, kVersion));

    // A second section built from that state, with the preset file in its folder.
    FxRig restored(2, saved, [](FxRig& rig) { writeFile(rig.presets() + "/Kept.json", "{}"); });
    EXPECT_EQ(restored.text(FxRig::slotPath(0, 0) + "/LoadPreset"), "Kept.json");
    EXPECT_EQ(restored.text(FxRig::slotPath(0, 0) + "/Preset"), "Kept");
    restored.idle(FxBankSlotControl::IdleCallsTillPresetChange + 1);
    EXPECT_EQ(restored.slot(0, 0)->presetsLoaded(), 0) << "no file is read";
}

} // namespace

namespace
{

TEST(FxBankSlotControl, ASavedPresetIsWhatTheWriterGivesForTheSlotOnceItShowsTheName)
{
    FxRig rig;
    rig.setType(0, 0, "Flanger");
    const std::string slot = FxRig::slotPath(0, 0);
    for (const char* name : { "First.json", "Second.json" }) {
        SCOPED_TRACE(name);
        rig.setText(slot + "/SavePreset", name);
        ASSERT_EQ(rig.text(slot + "/LoadPreset"), name);
        QString expected;
        const ulvo::refptr<StateSerializer> writer(new StateSerializer(rig.map.get()));
        ASSERT_TRUE(writer->saveToString(expected, { QString::fromStdString(slot + "/") }, kVersion));
        QFile file(rig.presets() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), expected.toUtf8());
    }
}

} // namespace
