// The file-transfer controller over a folder-backed drive model and a file
// service without a network: which drives it mounts and unmounts as the
// model changes, the drives it refuses, the host name it announces, the
// transfer state it polls and the debug listing of a folder.

#include "network/player/filetransfercontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/urltranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{

using testsupport::LogCapture;

// Drives kept as folders: one row per drive with the roles the devices
// controller's model gives (0 short name, 1 path, 9 migrated, 11 file size
// limit); rows are inserted, removed and reset as the real model does it.
class FolderDriveModel : public QAbstractListModel
{
public:
    struct Drive {
        Drive(const char* name, bool migrated = true, qint64 limit = 4294967295LL, QString folder = {})
            : Drive(QString::fromUtf8(name), migrated, limit, std::move(folder))
        {
        }
        Drive(QString name, bool migrated = true, qint64 limit = 4294967295LL, QString folder = {})
            : name(std::move(name))
            , migrated(migrated)
            , limit(limit)
            , folder(std::move(folder))
        {
        }
        QString name;
        bool migrated = true;
        qint64 limit = 4294967295LL;
        // The folder below the root, when not the name.
        QString folder;
        QString folderName() const { return folder.isEmpty() ? name : folder; }
    };

    explicit FolderDriveModel(QString root)
        : m_root(std::move(root))
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows.size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const Drive& drive = m_rows.at(index.row());
        switch (role) {
        case 0:
            return drive.name;
        case 1:
            return pathOf(drive.folderName());
        case 9:
            return drive.migrated;
        case 11:
            return drive.limit;
        default:
            return {};
        }
    }

    QString pathOf(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    void insert(int row, const QVector<Drive>& drives)
    {
        beginInsertRows({}, row, row + drives.size() - 1);
        for (int i = 0; i < drives.size(); ++i) {
            QDir(m_root).mkpath(drives.at(i).folderName());
            m_rows.insert(row + i, drives.at(i));
        }
        endInsertRows();
    }
    void remove(int first, int last)
    {
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
    }
    void reset(const QVector<Drive>& drives)
    {
        beginResetModel();
        m_rows = drives;
        for (const Drive& drive : drives)
            QDir(m_root).mkpath(drive.folderName());
        endResetModel();
    }

private:
    const QString m_root;
    QVector<Drive> m_rows;
};

class FileTransfer : public ::testing::Test
{
protected:
    FileTransfer()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , preferences(map.get())
        , nfs(new ulvoNfs)
        , factory(std::make_shared<ulvoNfsFileFactory>(false))
    {
        map->captureIdleThreadId();
        factory->setNfs(nfs);
        QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.controller.filetransfer.debug=true"));
    }
    ~FileTransfer() override
    {
        QLoggingCategory::setFilterRules(QString());
        controller = {};
        factory->setNfs(nullptr);
    }

    void makeController()
    {
        controller = ulvo::refptr<FileTransferController>(
            new FileTransferController(nfs, factory, nullptr, map.get(), preferences));
    }
    std::shared_ptr<FolderDriveModel> makeModel(const QVector<FolderDriveModel::Drive>& drives)
    {
        auto model = std::make_shared<FolderDriveModel>(folder.path());
        model->reset(drives);
        return model;
    }
    // What the service offers, as "name=path".
    QStringList offered() const
    {
        QStringList shares;
        for (const ulvoNfsOffer& offer : nfs->offeredDirectories())
            shares.append(offer.name + QLatin1Char('=') + offer.url.toLocalFile());
        return shares;
    }
    QString share(const QString& name) const { return name + QLatin1Char('=') + folder.file(name); }
    // The controller's register and unregister lines, in order.
    static QStringList mountLines(const LogCapture& log)
    {
        QStringList lines;
        for (const LogCapture::Entry& entry : log.entries())
            if (entry.category == QLatin1String("ulvo.vantor.controller.filetransfer")
                && (entry.text.startsWith(QLatin1String("Registering:"))
                    || entry.text.startsWith(QLatin1String("Unregistering:"))))
                lines.append(entry.text);
        return lines;
    }
    QString registering(const QString& name) const
    {
        return QStringLiteral("Registering: \"%1\" as \"%2\"").arg(folder.file(name), name);
    }
    QString unregistering(const QString& name) const
    {
        return QStringLiteral("Unregistering: \"%1\"").arg(folder.file(name));
    }
    QString text(const char* path) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        return translator ? translator->string() : QStringLiteral("<missing>");
    }

    const testsupport::TempFolder folder;
    ulvo::refptr<StateMap> map;
    // Free-standing, as a program without a player number has them.
    const NetworkPreferences preferences;
    ulvo::refptr<ulvoNfs> nfs;
    std::shared_ptr<ulvoNfsFileFactory> factory;
    ulvo::refptr<FileTransferController> controller;
};

TEST_F(FileTransfer, MountsFollowTheRowsOfTheModel)
{
    makeController();
    const auto model = makeModel({ { "A" }, { "B" } });
    {
        const LogCapture log;
        controller->setDeviceModel(model);
        EXPECT_EQ(mountLines(log), QStringList({ registering("A"), registering("B") }));
    }
    EXPECT_EQ(offered(), QStringList({ share("A"), share("B") }));
    const std::array<FolderDriveModel::Drive, 3> inserted { { { "C", true, 0x7FFFFFFFFFFFFFFFLL }, { "D" }, { "E" } } };

    // Rows 2..4 inserted: exactly those three are mounted, with their limits.
    {
        const LogCapture log;
        model->insert(2, { inserted[0], inserted[1], inserted[2] });
        EXPECT_EQ(mountLines(log), QStringList({ registering("C"), registering("D"), registering("E") }));
    }
    EXPECT_EQ(offered(), QStringList({ share("A"), share("B"), share("C"), share("D"), share("E") }));
    EXPECT_EQ(nfs->offeredDirectories().at(2).fileSizeLimit, 0x7FFFFFFFFFFFFFFFLL);
    EXPECT_EQ(nfs->offeredDirectories().at(3).fileSizeLimit, 4294967295LL);

    // Row 0 removed: unmounted before it disappears, nothing else.
    {
        const LogCapture log;
        model->remove(0, 0);
        EXPECT_EQ(mountLines(log), QStringList({ unregistering("A") }));
    }
    EXPECT_EQ(offered(), QStringList({ share("B"), share("C"), share("D"), share("E") }));

    // A reset unmounts every drive, then mounts the drives of the new rows.
    {
        const LogCapture log;
        model->reset({ { "F" }, { "B" } });
        EXPECT_EQ(mountLines(log),
            QStringList({ unregistering("B"), unregistering("C"), unregistering("D"), unregistering("E"),
                registering("F"), registering("B") }));
    }
    EXPECT_EQ(offered(), QStringList({ share("F"), share("B") }));
    EXPECT_EQ(controller->mountedDrives().size(), 2);

    // Another model: the first one's drives go first, and the first one is no
    // longer followed.
    const auto other = makeModel({ { "X" }, { "Y" }, { "Z" } });
    {
        const LogCapture log;
        controller->setDeviceModel(other);
        EXPECT_EQ(mountLines(log),
            QStringList(
                { unregistering("F"), unregistering("B"), registering("X"), registering("Y"), registering("Z") }));
    }
    EXPECT_EQ(offered(), QStringList({ share("X"), share("Y"), share("Z") }));
    {
        const LogCapture log;
        model->insert(0, { { "G" } });
        EXPECT_TRUE(mountLines(log).isEmpty());
    }
    EXPECT_EQ(offered(), QStringList({ share("X"), share("Y"), share("Z") }));
}

TEST_F(FileTransfer, UnmigratedDrivesAndUnfitNamesAreNotShared)
{
    makeController();
    const auto model = makeModel({ { "Old", false }, { "USB" } });
    {
        const LogCapture log;
        controller->setDeviceModel(model);
        EXPECT_TRUE(log.captured().contains(
            QStringLiteral("ulvo.vantor.controller.filetransfer: Attempt to register unmigrated device: \"%1\"")
                .arg(folder.file("Old"))))
            << qPrintable(log.captured().join('\n'));
        EXPECT_EQ(mountLines(log), QStringList({ registering("USB") }));
    }
    EXPECT_EQ(offered(), QStringList({ share("USB") }));

    // A short name is one segment of the peers' paths.
    for (const QString& name : { QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
             QStringLiteral("nul") + QChar(0) + QStringLiteral("x") }) {
        const LogCapture log;
        controller->setDeviceModel(makeModel({ { name, true, 4294967295LL, "USB" } }));
        EXPECT_TRUE(log.contains(QStringLiteral("under an unfit name"))) << qPrintable(name);
        EXPECT_TRUE(offered().isEmpty()) << qPrintable(name) << qPrintable(offered().join(' '));
        controller->setDeviceModel(nullptr);
    }
}

TEST_F(FileTransfer, AModelThatDiesTakesItsMountsAlong)
{
    makeController();
    auto model = makeModel({ { "A" }, { "B" }, { "Old", false } });
    controller->setDeviceModel(model);
    ASSERT_EQ(offered(), QStringList({ share("A"), share("B") }));
    {
        const LogCapture log;
        model.reset();
        EXPECT_EQ(mountLines(log), QStringList({ unregistering("A"), unregistering("B") }));
    }
    EXPECT_TRUE(offered().isEmpty());
    EXPECT_TRUE(controller->mountedDrives().isEmpty());
    // A later model starts from nothing.
    const auto later = makeModel({ { "C" } });
    controller->setDeviceModel(later);
    EXPECT_EQ(offered(), QStringList({ share("C") }));
}

TEST_F(FileTransfer, TheHostNameComesFromThePlayerPreference)
{
    // Without the preference: the computer's name.
    makeController();
    EXPECT_EQ(nfs->hostName(), QHostInfo::localHostName());
    controller = {};

    // A preference that holds a number already is applied at once, and followed.
    const ulvo::refptr<Property> player = preferences.property(NetworkPreference::Player);
    ASSERT_TRUE(player->replace(
        StringListTranslator::createInitialState(1, 0, QStringList { "Booth 1", "Booth 2" }, 0, false), true));
    makeController();
    EXPECT_EQ(nfs->hostName(), "Booth 2");
    qobject_cast<StringListTranslator*>(player->translator().get())->setCurrentIdx(0);
    EXPECT_EQ(nfs->hostName(), "Booth 1");

    // Not a string list: the name stays.
    map->sendStateReplace(player.get(), StringTranslator::createInitialState("Other", false));
    EXPECT_EQ(nfs->hostName(), "Booth 1");
}

TEST_F(FileTransfer, TheTransferStateIsPolledEverySecondOutsideEmbeddedUnits)
{
    makeController();
    EXPECT_EQ(text("/FileTransfer/Transmitting"), "InActive");
    EXPECT_EQ(text("/FileTransfer/Receiving"), "InActive");
    EXPECT_TRUE(controller->pollTimer().isActive());
    EXPECT_EQ(controller->pollTimer().interval(), 1000);
    EXPECT_TRUE(controller->isPolling());
    controller->updateNetworkState();
    EXPECT_EQ(text("/FileTransfer/Transmitting"), "InActive");

    // An embedded unit: the timer runs, without effect.
    controller = {};
    map->registerProperty("/Configuration/Player", StringTranslator::createInitialState("true", false), true);
    makeController();
    EXPECT_TRUE(controller->pollTimer().isActive());
    EXPECT_FALSE(controller->isPolling());
}

TEST_F(FileTransfer, TheDebugListingWalksTheTreeWithoutLinksAndBounded)
{
    folder.write("Stick/Music/a.mp3", "a");
    folder.write("Stick/Music/b.mp3", "b");
    folder.write("Stick/c.txt", "c");
    folder.write("Outside/secret.txt", "s");
    ASSERT_TRUE(QFile::link(folder.file("Outside"), folder.file("Stick/link")));
    makeController();
    const ulvo::refptr<Property> debug = map->findProperty("/FileTransfer/DebugPrintFolder");
    ASSERT_TRUE(debug);
    const auto walk = [&](const QUrl& url) {
        const LogCapture log;
        map->sendStateReplace(debug.get(), UrlTranslator::createInitialState(url, true));
        controller->waitForDebugWalks();
        QStringList entries;
        for (const LogCapture::Entry& entry : log.entries())
            if (entry.text.startsWith(QLatin1String("entry: ")) || entry.text.startsWith(QLatin1String("PATH: ")))
                entries.append(entry.text);
        return entries;
    };

    QStringList lines = walk(QUrl::fromLocalFile(folder.file("Stick")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "PATH: " + folder.file("Stick"));
    lines.sort();
    EXPECT_EQ(lines,
        QStringList({ "entry: " + folder.file("Stick/Music"), "entry: " + folder.file("Stick/Music/a.mp3"),
            "entry: " + folder.file("Stick/Music/b.mp3"), "entry: " + folder.file("Stick/c.txt"),
            "entry: " + folder.file("Stick/link") }))
        << "the link is listed, not followed";

    controller->setDebugWalkLimit(2);
    EXPECT_EQ(walk(QUrl::fromLocalFile(folder.file("Stick"))).size(), 3) << "the path and two entries";

    // Without debug logging nothing is walked.
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.controller.filetransfer.debug=false"));
    EXPECT_TRUE(walk(QUrl::fromLocalFile(folder.file("Stick"))).isEmpty());
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.controller.filetransfer.debug=true"));
    EXPECT_TRUE(walk(QUrl()).isEmpty());
}

} // namespace
