// The drive list and its filtered views, checked by Qt's model tester.
#include "library/librarycontrol/devicefiltermodel.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/preferences/librarypreferences.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "testsupport/pumpuntil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{

DeviceModel::DriveFacts local(const QString& name, int type = 1)
{
    DeviceModel::DriveFacts drive;
    drive.path = QStringLiteral("/media/") + name;
    drive.name = name;
    drive.type = type;
    drive.ejectable = true;
    return drive;
}

// Qt's model tester, failing the test on every structural fault it finds.
// The roles number from 0 and so share numbers with Qt's standard roles
// (size hint, font, check state, alignment), whose value types the tester
// also checks: those reports alone are let through.
class StructureTester
{
public:
    explicit StructureTester(QAbstractItemModel* model)
    {
        s_faults.clear();
        m_previous = qInstallMessageHandler(&StructureTester::record);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~StructureTester()
    {
        m_tester.reset();
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(s_faults.isEmpty()) << s_faults.join('\n').toStdString();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        static const char* const standardRoleChecks[]
            = { "canConvert<QSize>", "canConvert<QFont>", "Qt::PartiallyChecked", "Qt::AlignHorizontal_Mask" };
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        for (const char* check : standardRoleChecks)
            if (message.contains(QLatin1String(check)))
                return;
        s_faults << message;
    }

    static inline QStringList s_faults;
    QtMessageHandler m_previous = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QStringList names(const QAbstractItemModel& model)
{
    QStringList listed;
    for (int row = 0; row < model.rowCount(); ++row)
        listed << model.data(model.index(row, 0), DeviceModel::ShortNameRole).toString();
    return listed;
}

} // namespace

TEST(DeviceModelRolesTest, EighteenRolesFromZeroWithTheirQmlNames)
{
    DeviceModel model;
    const QHash<int, QByteArray> roles = model.roleNames();
    ASSERT_EQ(roles.size(), 18);
    EXPECT_EQ(roles.value(0), "shortName");
    EXPECT_EQ(roles.value(1), "path");
    EXPECT_EQ(roles.value(11), "FileSizeLimit");
    EXPECT_EQ(roles.value(17), "isCorrupted");
    EXPECT_EQ(DeviceModel::LastRole, 18);
}

TEST(DeviceModelTest, LocalDrivesListByUpperCasedNameBeforeNetworkDrives)
{
    DeviceModel model;
    StructureTester tester(&model);
    QSignalSpy counted(&model, &DeviceModel::numberOfDevicesChanged);

    EXPECT_TRUE(model.updateLocalDrives({ local("usb"), local("Backup"), local("archive") }));
    EXPECT_EQ(names(model), (QStringList { "archive", "Backup", "usb" }));
    EXPECT_EQ(counted.count(), 1);
    EXPECT_EQ(model.numberOfDevices(), 3);

    // A second "Backup" goes right after the first.
    DeviceModel::DriveFacts second = local("Backup");
    second.path = QStringLiteral("/media/Backup2");
    EXPECT_TRUE(model.updateLocalDrives({ local("usb"), local("Backup"), local("archive"), second }));
    EXPECT_EQ(model.rowOf("/media/Backup2"), 2);

    // A network row stays at the end; a local drive greater than it by name
    // still goes before it.
    model.setDevicePaths(model.devicePaths() << QStringLiteral("net://3f2a-11/Aaa"));
    EXPECT_TRUE(model.updateLocalDrives({ local("usb"), local("Backup"), local("archive"), second, local("zz") }));
    EXPECT_EQ(model.rowOf("/media/zz"), 4);
    EXPECT_EQ(model.rowOf("net://3f2a-11/Aaa"), 5);

    // A listed path is not inserted again, even with another name.
    DeviceModel::DriveFacts renamed = local("usb");
    renamed.name = QStringLiteral("Renamed");
    EXPECT_FALSE(model.updateLocalDrives({ renamed, local("Backup"), local("archive"), second, local("zz") }));
    EXPECT_EQ(model.getDeviceName("/media/usb"), "usb");

    // A drive gone from the list goes with one count change; an empty list
    // keeps only the network rows.
    counted.clear();
    EXPECT_TRUE(model.updateLocalDrives({ local("usb"), local("Backup"), second, local("zz") }));
    EXPECT_EQ(counted.count(), 1);
    EXPECT_LT(model.rowOf("/media/archive"), 0);
    EXPECT_TRUE(model.updateLocalDrives({}));
    EXPECT_EQ(model.devicePaths(), QStringList { "net://3f2a-11/Aaa" });
}

TEST(DeviceModelTest, RowsCarryTheDriveFactsAndOutOfRangeGivesAnEmptyText)
{
    DeviceModel model;
    DeviceModel::DriveFacts usb = local("USB");
    usb.fileSystemType = 2;
    usb.fileSizeLimit = 4294967295LL;
    usb.supported = true;
    usb.isMainDevice = true;
    ASSERT_TRUE(model.updateLocalDrives({ usb }));
    const QModelIndex row = model.index(0);
    EXPECT_EQ(model.data(row, DeviceModel::PathRole).toString(), "/media/USB");
    EXPECT_EQ(model.data(row, DeviceModel::TypeRole).toInt(), 1);
    EXPECT_EQ(model.data(row, DeviceModel::IdentifierRole).toString(), "unknown") << "no player preference";
    EXPECT_EQ(model.data(row, DeviceModel::FileSystemTypeRole).toInt(), 2);
    EXPECT_EQ(model.data(row, DeviceModel::FileSizeLimitRole).toLongLong(), 4294967295LL);
    EXPECT_EQ(model.data(row, DeviceModel::MigrationProgressRole).toInt(), -1);
    EXPECT_TRUE(model.data(row, DeviceModel::IsMigratedRole).toBool());
    EXPECT_TRUE(model.data(row, DeviceModel::IsLocalRole).toBool());
    EXPECT_TRUE(model.data(row, DeviceModel::IsMountableRole).toBool());
    EXPECT_TRUE(model.data(row, DeviceModel::IsSupported).toBool());

    for (const int role : { 18, -1 }) {
        const QVariant value = model.data(row, role);
        EXPECT_EQ(value.userType(), QMetaType::QString) << role;
        EXPECT_TRUE(value.toString().isEmpty()) << role;
        EXPECT_FALSE(model.setData(row, true, role)) << role;
    }
    EXPECT_EQ(model.data(model.index(5), DeviceModel::PathRole).userType(), QMetaType::QString);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(row, false, DeviceModel::HasModifiedTracksRole)) << "unchanged is still true";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.setData(row, true, DeviceModel::HasModifiedTracksRole));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int> { DeviceModel::HasModifiedTracksRole });

    // Paths compare with their case.
    EXPECT_EQ(model.rowOf("/media/usb"), -1);
    EXPECT_FALSE(model.hasDrive("/media/usb"));
}

TEST(DeviceModelTest, ThePlayerNumberComesFromThePreference)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const LibraryPreferences preferences(map.get());
    const ulvo::refptr<Property> player = preferences.property(LibraryPreference::Player);
    ASSERT_TRUE(
        player->replace(StringListTranslator::createInitialState(1, 0, QStringList { "1", "2" }, 0, false), true));
    DeviceModel model(player, nullptr);
    ASSERT_TRUE(model.updateLocalDrives({ local("USB") }));
    EXPECT_EQ(model.data(model.index(0), DeviceModel::IdentifierRole).toString(), "2");
}

TEST(DeviceModelTest, SettersFromAnotherThreadApplyByPathOnTheModelsThread)
{
    DeviceModel model;
    StructureTester tester(&model);
    ASSERT_TRUE(model.updateLocalDrives({ local("b"), local("c") }));
    // Sent for "c" at row 1; a drive inserted before it moves it to row 2
    // before the call is applied.
    std::thread([&] {
        model.setMigrationProgress("/media/c", 0.996f);
        model.setIsMigrated("/media/c", true);
        model.setCorrupted("/media/c", true);
    }).join();
    ASSERT_TRUE(model.updateLocalDrives({ local("a"), local("b"), local("c") }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.migrationProgress("/media/c") == 100; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.data(model.index(2), DeviceModel::IsCorrupted).toBool(); }));
    EXPECT_TRUE(model.isDeviceMigrated("/media/c"));
    EXPECT_EQ(model.migrationProgress("/media/a"), -1);
    EXPECT_EQ(model.migrationProgress("/media/b"), -1);
    model.setMigrationProgress("/media/gone", 0.5f);
    model.setMigrationProgress("/media/a", 0.5f);
    EXPECT_EQ(model.migrationProgress("/media/a"), 50);
}

TEST(DeviceFilterModelTest, KeepsMatchingRowsAndRefiltersOnlyForItsRoles)
{
    DeviceModel model;
    DeviceModel::DriveFacts fixed = local("Internal");
    fixed.ejectable = false;
    ASSERT_TRUE(model.updateLocalDrives({ local("USB"), fixed, local("SD") }));

    DeviceFilterModel all(&model, {});
    EXPECT_EQ(all.devicePathList(), model.devicePaths());

    // An int 1 matches the stored bool true by QVariant equality.
    DeviceFilterModel ejectable(&model, { { DeviceModel::IsEjectableRole, QVariant(1) } });
    StructureTester tester(&ejectable);
    EXPECT_EQ(ejectable.devicePathList(), (QStringList { "/media/SD", "/media/USB" }));

    // A change of a filter role filters again; one that names none, or no
    // role at all, leaves the rows as they are.
    QSignalSpy inserted(&ejectable, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&ejectable, &QAbstractItemModel::rowsRemoved);
    (void)model.setData(model.index(model.rowOf("/media/Internal")), true, DeviceModel::IsEjectableRole);
    (void)model.setData(model.index(model.rowOf("/media/SD")), false, DeviceModel::IsEjectableRole);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(ejectable.devicePathList(), (QStringList { "/media/Internal", "/media/USB" }));
    emit model.dataChanged(model.index(0), model.index(2), { DeviceModel::HasModifiedTracksRole });
    emit model.dataChanged(model.index(0), model.index(2), {});
    EXPECT_EQ(inserted.count() + removed.count(), 2);

    // Inserted rows are followed by the proxy itself.
    ASSERT_TRUE(model.updateLocalDrives({ local("USB"), fixed, local("SD"), local("Card") }));
    EXPECT_TRUE(ejectable.devicePathList().contains("/media/Card"));
    EXPECT_TRUE(ejectable.devicePathList().contains("/media/Internal"));
    EXPECT_FALSE(ejectable.devicePathList().contains("/media/SD"));
}
