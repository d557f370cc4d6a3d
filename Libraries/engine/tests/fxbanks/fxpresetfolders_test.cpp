#include "testsupport/besideprogram.h"
#include "fxbankstestsupport.h"

#include "engine/preferences/locationcontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

QString textAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    return property && property->translator() ? property->translator()->string() : QString();
}

// The factory presets ship read-only in the program's folder; the first
// start copies them into the user's folder, where they can be changed.
TEST(LocationControl, TheFirstStartSeedsTheUsersPresetFolder)
{
    const QTemporaryDir folder;
    const QString program = folder.filePath("program");
    const QString user = folder.filePath("user");
    ASSERT_TRUE(QDir().mkpath(program + "/FxPresets"));
    const QString factory = program + "/FxPresets/Wide.json";
    {
        QFile file(factory);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    QFile::setPermissions(factory, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Configuration/FxBanks", StringTranslator::createInitialState("True", false), true);
    const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    const ulvo::refptr<LocationControl> locations(new LocationControl(client.get(), map.get()));
    client->addChildNode(locations.get());
    locations->initFirstStage(user);
    EXPECT_EQ(textAt(map.get(), "/Client/Locations/FxPresetPath"), user + "/FxPresets");
    EXPECT_EQ(textAt(map.get(), "/Client/Locations/FxBankPresetPath"), user + "/FxBankPresets");
    EXPECT_TRUE(QFileInfo(user + "/FxBankPresets").isDir()) << "made with the effect banks";

    locations->setBasePath(program);
    const QString seeded = user + "/FxPresets/Wide.json";
    ASSERT_TRUE(QFileInfo::exists(seeded));
    EXPECT_TRUE(QFileInfo(seeded).permissions() & QFileDevice::WriteOwner);
    EXPECT_FALSE(QFileInfo(factory).permissions() & QFileDevice::WriteOwner) << "the factory file stays as shipped";

    // Later starts leave the user's folder alone: a preset the user removed stays removed.
    ASSERT_TRUE(QFile::remove(seeded));
    locations->setBasePath(program);
    EXPECT_FALSE(QFileInfo::exists(seeded));
    EXPECT_EQ(LocationControl::seedPresets(program + "/FxPresets", user + "/FxPresets"), 0);
    EXPECT_EQ(LocationControl::seedPresets(program + "/FxPresets", folder.filePath("fresh")), 1);
}

// The presets that ship: seeded into a fresh user folder, each loads its
// own effect into a slot.
TEST(LocationControl, TheShippedFactoryPresetsSeedAndLoad)
{
    const QDir factory(testsupport::besideProgram(ULVO_FACTORY_FX_PRESETS));
    const QStringList shipped = factory.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    ASSERT_GE(shipped.size(), 3);
    fxbankstest::FxRig rig;
    ASSERT_TRUE(QDir(rig.presets()).removeRecursively());
    EXPECT_EQ(LocationControl::seedPresets(factory.path(), rig.presets()), shipped.size());
    EXPECT_EQ(QDir(rig.presets()).entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name), shipped);
    for (const QString& name : shipped) {
        fxbankstest::WarningCatcher warnings;
        rig.setText(fxbankstest::FxRig::slotPath(0, 2) + "/LoadPreset", name);
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        ASSERT_TRUE(rig.slot(0, 2)->isDspLoaded())
            << name.toStdString() << ": " << warnings.lines().join("\n").toStdString();
        EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join("\n").toStdString();
    }
}

} // namespace
