// The drives view's controller in browsertool's headless client tree:
// folder drives below a device root of the test's own, libraries made by
// libdb, the real job controller with the device switch and ejection jobs.
// The tool runs in a process of its own and is driven a few lines at a time,
// so the test can change the drives' folders in between.

#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

constexpr const char* kNode = "/Client/Librarian/DevicesController/";

class Tool
{
public:
    Tool(const testsupport::TempFolder& folder, const QStringList& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.file(QStringLiteral("config")));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(testsupport::besideProgram(BROWSERTOOL_PATH));
        m_process.setArguments(
            QStringList { "--create", "--library", folder.file("library"), "--device-roots", folder.file("roots") }
            + extra + QStringList { "session" });
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(60000));
    }
    ~Tool()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            m_process.waitForFinished(60000);
        }
    }

    // Sends the lines and returns what the tool printed for them.
    QString send(const QString& lines)
    {
        static int marker = 0;
        const QString end = QStringLiteral("@@end%1").arg(++marker);
        m_process.write((lines + QStringLiteral("\necho ") + end + QLatin1Char('\n')).toUtf8());
        QString output;
        while (!output.contains(end + QLatin1Char('\n'))) {
            if (!m_process.waitForReadyRead(120000)) {
                ADD_FAILURE() << "no answer to " << lines.toStdString() << "; so far: " << output.toStdString()
                              << m_process.readAllStandardError().toStdString();
                return output;
            }
            output += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        return output.left(output.indexOf(end));
    }
    QString get(const QString& name) { return send(QStringLiteral("get ") + kNode + name).trimmed(); }
    // The tool's exit status after the end of its input.
    int finish()
    {
        m_process.closeWriteChannel();
        EXPECT_TRUE(m_process.waitForFinished(120000));
        m_errors = QString::fromUtf8(m_process.readAllStandardError());
        return m_process.exitCode();
    }
    const QString& errors() const { return m_errors; }

private:
    QProcess m_process;
    QString m_errors;
};

class DevicesViewTest : public ::testing::Test
{
protected:
    DevicesViewTest() { QDir().mkpath(folder.file(QStringLiteral("roots"))); }

    QString drive(const QString& name) const { return folder.file(QStringLiteral("roots/") + name); }
    // A drive folder holding a library made by libdb.
    QString driveWithLibrary(const QString& name) const
    {
        const QString root = drive(name);
        QProcess libdb;
        libdb.start(testsupport::besideProgram(LIBDB_PATH), { "init", root + "/Korvel Library" });
        EXPECT_TRUE(libdb.waitForFinished(60000));
        EXPECT_EQ(libdb.exitCode(), 0) << libdb.readAllStandardError().toStdString();
        return root;
    }
    static QString set(const QString& name, const QString& value)
    {
        return QStringLiteral("set ") + kNode + name + QLatin1Char(' ') + value;
    }
    // Makes the drive at `row` of "Devices" current and waits for the jobs.
    static QString select(int row)
    {
        return set("DeviceSourceSelectionIndex", QString::number(row)) + QLatin1Char('\n') + set("SelectDevice", "true")
            + QStringLiteral("\nwait 60000");
    }
    // The row of `path` in the "Devices" answer ("INDEX A|B|C").
    static int rowIn(const QString& devices, const QString& path)
    {
        return static_cast<int>(devices.section(QLatin1Char(' '), 1).split(QLatin1Char('|')).indexOf(path));
    }

    testsupport::TempFolder folder;
};

TEST_F(DevicesViewTest, ListsTheDrivesAndRecordingTargetsWithNothingSelected)
{
    Tool tool(folder);
    tool.send(QStringLiteral("wait 60000"));
    // The computer's own volume is the only row: nothing is current.
    const QString devices = tool.get("Devices");
    EXPECT_TRUE(devices.startsWith(QStringLiteral("-1 "))) << devices.toStdString();
    EXPECT_FALSE(devices.contains(folder.file("roots"))) << devices.toStdString();
    EXPECT_TRUE(tool.get("RecordingDevices").startsWith(QStringLiteral("0 NO DEVICE")))
        << tool.get("RecordingDevices").toStdString();
    EXPECT_EQ(tool.get("CurrentDevice"), QString());
    EXPECT_EQ(tool.get("HasUsbDeviceConnected"), QStringLiteral("false"));

    // Filtered properties refuse writes from outside.
    tool.send(set("IsSelectingDevice", "true") + QLatin1Char('\n') + set("CurrentDeviceType", "USB"));
    EXPECT_EQ(tool.get("IsSelectingDevice"), QStringLiteral("false"));
    EXPECT_EQ(tool.get("CurrentDeviceType"), QString());
    EXPECT_EQ(tool.finish(), 0) << tool.errors().toStdString();
}

TEST_F(DevicesViewTest, AMigratedDriveBecomesCurrentThroughTheSwitchAndAnUnmigratedOneIsRefused)
{
    Tool tool(folder);
    tool.send(QStringLiteral("wait 60000"));
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    const QString plain = drive(QStringLiteral("Plain"));
    QDir().mkpath(plain);
    tool.send(QStringLiteral("mount ") + usb + QStringLiteral("\nmount ") + plain + QStringLiteral("\nwait 60000"));
    const QString devices = tool.get("Devices");
    ASSERT_GE(rowIn(devices, usb), 0) << devices.toStdString();
    ASSERT_GE(rowIn(devices, plain), 0) << devices.toStdString();
    EXPECT_TRUE(tool.send(QStringLiteral("jobs")).contains(QStringLiteral("\tUpgrading database of USB\t")));

    tool.send(select(rowIn(devices, plain)));
    EXPECT_EQ(tool.get("CurrentDevice"), QString()) << "a drive without an upgraded library is refused";
    EXPECT_EQ(tool.get("IsSelectingDevice"), QStringLiteral("false"));

    const QString watched = tool.send(QStringLiteral("watch devices\n") + select(rowIn(devices, usb)));
    EXPECT_TRUE(watched.contains(QStringLiteral("IsSelectingDevice true"))) << watched.toStdString();
    EXPECT_EQ(tool.get("CurrentDevice"), usb);
    EXPECT_EQ(tool.get("CurrentDeviceName"), QStringLiteral("USB"));
    EXPECT_EQ(tool.get("CurrentDeviceNetworkPath"), QStringLiteral("net:///USB"));
    EXPECT_EQ(tool.get("IsSelectingDevice"), QStringLiteral("false"));
    EXPECT_EQ(tool.get("Devices").section(QLatin1Char(' '), 0, 0), QString::number(rowIn(devices, usb)));
    EXPECT_EQ(tool.send(QStringLiteral("call devices.getCurrentDevicePath")).trimmed(), usb);
    // The switch queues the drive's history list for the session.
    const QString jobs = tool.send(QStringLiteral("wait 60000\njobs"));
    EXPECT_TRUE(jobs.contains(QStringLiteral("\tCreating history list for USB\t"))) << jobs.toStdString();

    // The drive's folder goes: the computer's library is current again and
    // the interface is asked to choose a source.
    ASSERT_TRUE(QDir(usb).removeRecursively());
    tool.send(QStringLiteral("unmount ") + usb + QStringLiteral("\nwait 60000"));
    EXPECT_EQ(tool.get("CurrentDevice"), QString());
    EXPECT_EQ(tool.send(QStringLiteral("get /GUI/SelectDatabaseSource")).trimmed(), QStringLiteral("true"));
    EXPECT_EQ(tool.finish(), 0) << tool.errors().toStdString();
}

TEST_F(DevicesViewTest, TheFeedSetBeforeMountingIsWrittenToTheDriveAsItIs)
{
    const QByteArray feed("<?xml version=\"1.0\"?>\n<updates>\r\n\t<entry a=\"\xc3\xa9\"/>\0tail</updates>", 60);
    const QString feedFile = folder.write(QStringLiteral("feed.xml"), feed);
    Tool tool(folder);
    tool.send(QStringLiteral("wait 60000\nset /GUI/AutoUpdate/UpdatesXML @") + feedFile);
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    const QString watched = tool.send(QStringLiteral("watch devices\nmount ") + usb + QStringLiteral("\nwait 60000"));
    EXPECT_TRUE(watched.contains(QStringLiteral("devices.deviceAdded(") + usb + QLatin1Char(')')))
        << watched.toStdString();
    QFile version(usb + QStringLiteral("/Korvel Library/version"));
    ASSERT_TRUE(version.open(QIODevice::ReadOnly));
    EXPECT_EQ(version.readAll(), feed);

    // The update checker is pointed at the drive's file.
    tool.send(QStringLiteral("call devices.checkDeviceForFirmwareUpdate ") + usb);
    EXPECT_EQ(tool.send(QStringLiteral("get /GUI/AutoUpdate/CheckFileForUpdates")).trimmed(),
        usb + QStringLiteral("/Korvel Library/version"));
    EXPECT_EQ(tool.finish(), 0) << tool.errors().toStdString();
}

TEST_F(DevicesViewTest, TheArtworkIsReadWithinItsBounds)
{
    Tool tool(folder);
    tool.send(QStringLiteral("wait 60000"));
    const QString usb = driveWithLibrary(QStringLiteral("USB"));
    const QString big = driveWithLibrary(QStringLiteral("Big"));
    QImage logo(16, 16, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(usb + QStringLiteral("/Korvel Library/logo.png")));
    const qint64 logoSize = QFileInfo(usb + QStringLiteral("/Korvel Library/logo.png")).size();
    {
        QFile huge(big + QStringLiteral("/Korvel Library/logo.png"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(50LL * 1024 * 1024));
    }
    tool.send(QStringLiteral("mount ") + usb + QStringLiteral("\nmount ") + big + QStringLiteral("\nwait 60000"));
    const QString devices = tool.get("Devices");
    tool.send(select(rowIn(devices, usb)));
    EXPECT_EQ(tool.get("CurrentDeviceArtwork"), QString::number(logoSize) + QStringLiteral(" bytes"));
    tool.send(select(rowIn(devices, big)));
    EXPECT_EQ(tool.get("CurrentDevice"), big);
    EXPECT_EQ(tool.get("CurrentDeviceArtwork"), QStringLiteral("0 bytes")) << "50 MB are not read";
    EXPECT_EQ(tool.finish(), 0) << tool.errors().toStdString();
}

TEST_F(DevicesViewTest, EjectAllEjectsTheCurrentDriveLast)
{
    Tool tool(folder);
    tool.send(QStringLiteral("wait 60000"));
    const QString a = driveWithLibrary(QStringLiteral("A"));
    const QString b = driveWithLibrary(QStringLiteral("B"));
    tool.send(QStringLiteral("mount ") + a + QStringLiteral("\nmount ") + b + QStringLiteral("\nwait 60000"));
    // Each found drive has its own upgrade, titled after it.
    const QString upgrades = tool.send(QStringLiteral("jobs"));
    EXPECT_TRUE(upgrades.contains(QStringLiteral("\tUpgrading database of A\t"))) << upgrades.toStdString();
    EXPECT_TRUE(upgrades.contains(QStringLiteral("\tUpgrading database of B\t"))) << upgrades.toStdString();
    const QString devices = tool.get("Devices");
    tool.send(select(rowIn(devices, a)));
    ASSERT_EQ(tool.get("CurrentDevice"), a);
    const QString watched = tool.send(QStringLiteral("watch devices\ncall devices.ejectAllDevices\nwait 60000"));
    const int first = watched.indexOf(QStringLiteral("NameOfDeviceBeingEjected B"));
    const int second = watched.indexOf(QStringLiteral("NameOfDeviceBeingEjected A"));
    EXPECT_GE(first, 0) << watched.toStdString();
    EXPECT_GT(second, first) << watched.toStdString();
    EXPECT_TRUE(watched.contains(QStringLiteral("devices.allEjected()"))) << watched.toStdString();
    EXPECT_EQ(tool.get("CurrentDevice"), QString());
    EXPECT_EQ(rowIn(tool.get("Devices"), a), -1);
    EXPECT_EQ(rowIn(tool.get("Devices"), b), -1);
    EXPECT_EQ(tool.finish(), 0) << tool.errors().toStdString();
}

TEST_F(DevicesViewTest, ASecondEjectionRequestWhileOneRunsIsIgnored)
{
    Tool tool(folder);
    tool.send(QStringLiteral("wait 60000"));
    const QString a = driveWithLibrary(QStringLiteral("A"));
    const QString b = driveWithLibrary(QStringLiteral("B"));
    tool.send(QStringLiteral("mount ") + a + QStringLiteral("\nmount ") + b + QStringLiteral("\nwait 60000"));
    const QString watched = tool.send(QStringLiteral("watch devices\ncall devices.ejectDevice ") + a
        + QStringLiteral("\ncall devices.ejectDevice ") + b + QStringLiteral("\nwait 60000"));
    EXPECT_EQ(watched.count(QStringLiteral("EjectionInProgress true")), 1) << watched.toStdString();
    EXPECT_EQ(rowIn(tool.get("Devices"), a), -1);
    EXPECT_GE(rowIn(tool.get("Devices"), b), 0);
    EXPECT_EQ(tool.finish(), 0) << tool.errors().toStdString();
}

// What the computer's playlist holds for a drive's track is a reference row
// of the computer's library that names the file on the drive (as
// `libjobs list` prints it). While the drive is away (pulled, its files gone;
// or ejected) the row is checked again and shows as missing; with the drive
// back it is there again. The playlist stays shown all along.
TEST_F(DevicesViewTest, ADrivesTrackInTheComputersPlaylistIsMissingWhileTheDriveIsAway)
{
    const QString stick = drive(QStringLiteral("STICK"));
    const auto run = [](const QStringList& arguments) {
        QProcess process;
        process.start(arguments.first(), arguments.mid(1));
        EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    QDir().mkpath(stick + QStringLiteral("/Music"));
    QDir().mkpath(folder.file(QStringLiteral("Music")));
    const QString onDrive = stick + QStringLiteral("/Music/set.wav");
    const QString own = folder.file(QStringLiteral("Music/own.wav"));
    for (const QString& file : { onDrive, own })
        run({ QStringLiteral("sox"), "-n", "-r", "8000", "-c", "1", file, "synth", "1", "sine", "440" });
    const QString libjobs = testsupport::besideProgram(LIBJOBS_PATH);
    const QStringList computer { libjobs, "--library", folder.file("library"), "--device-roots", folder.file("roots") };
    run({ libjobs, "--create", "--library", stick + "/Korvel Library", "--device-roots", folder.file("roots"), "add",
        onDrive });
    run(QStringList { computer.first(), "--create" } + computer.mid(1)
        + QStringList { "add", "--playlist", "Set", own });
    // The drive's track dropped onto the computer's playlist, as the window does it.
    run(computer + QStringList { "import", "--playlist", "Set", onDrive });
    const QString listed = run(computer
        + QStringList { "list", "--playlist", "Set", "--format", "tsv", "--columns", "filename,path,missing" });
    EXPECT_EQ(listed, QStringLiteral("filename\tpath\tmissing\nown.wav\t%1\tno\nset.wav\t%2\tno\n").arg(own, onDrive));

    // The window's configuration, whose browser checks the shown files.
    Tool tool(folder, { QStringLiteral("--config"), QStringLiteral("KS05") });
    tool.send(QStringLiteral("wait 60000\nshow playlist Set\nwait 60000"));
    // The rows once they read `expected` (the check is a job of its own,
    // queued once the drive's change is handled), or as they stand then.
    const auto rows = [&tool](const QString& expected) {
        QString shown;
        for (int i = 0; i < 200 && shown != expected; ++i)
            shown = tool.send(QStringLiteral("wait 60000\nrows filename fileMissing")).trimmed();
        return shown.toStdString();
    };
    const QString present = QStringLiteral("own.wav\tfalse\nset.wav\tfalse");
    EXPECT_EQ(rows(present), present.toStdString());

    // Pulled out: its files are gone with it.
    ASSERT_TRUE(QDir().rename(stick, stick + QStringLiteral(".away")));
    tool.send(QStringLiteral("unmount ") + stick + QStringLiteral("\nwait 60000"));
    const QString away = QStringLiteral("own.wav\tfalse\nset.wav\ttrue");
    EXPECT_EQ(rows(away), away.toStdString());
    // Back: there again.
    ASSERT_TRUE(QDir().rename(stick + QStringLiteral(".away"), stick));
    tool.send(QStringLiteral("mount ") + stick + QStringLiteral("\nwait 60000"));
    EXPECT_EQ(rows(present), present.toStdString());
    // Ejected: let go by the library, the row is away with the drive also
    // where its folder stays (a folder stands for the drive here).
    // (An eject shows the whole collection: the playlist is shown again.)
    tool.send(QStringLiteral("call librarian.ejectDevice ") + stick
        + QStringLiteral("\nwait 60000\nshow playlist Set\nwait 60000"));
    EXPECT_EQ(rows(away), away.toStdString());
    EXPECT_TRUE(QFileInfo::exists(onDrive));
    EXPECT_EQ(tool.finish(), 0) << tool.errors().toStdString();
}

} // namespace
