// The desktop skin in the whole program on an X server of its own with
// OpenGL (scripts/with-xvfb), in debug mode ("-aaa"): it loads without QML
// diagnostics and with "/GUI/QmlWarnings" empty, its picture matches the
// reference, "-showDimensionInfo" shows the window's size, and two quit
// requests end the program normally. A probe folder beside a copy of the
// skins loads the skin's own "main.qml" and reports what it sees.
#include "testsupport/besideprogram.h"
#include "app/programrun.h"
#include "drivenwindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

using guitest::hasQmlDiagnostics;
using shelltest::ProgramRun;
using shelltest::TestHome;

const QByteArray kComplete = "Progress: 100 % : Complete";

// Waits for the skin, then prints the main window's fixed values, the
// warnings property, the dimension overlay and the text of its label, saves
// a picture of the skin and closes the window twice.
const QByteArray kProbe = R"(import QtQuick 2.5
Item {
    width: 1280; height: 711
    function find(item, name) {
        if (item.objectName === name) return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = find(item.children[i], name)
            if (found) return found
        }
        return null
    }
    Loader { id: skin; anchors.fill: parent; source: "../KS05/main.qml" }
    Timer {
        interval: 1500; running: skin.status === Loader.Ready
        onTriggered: {
            var info = find(skin.item, "dimensionInfo")
            console.warn("probe: root " + skin.item.objectName + " base " + skin.item.baseWidth + "x" + skin.item.baseHeight
                         + " margin " + skin.item.margin + " keys " + skin.item.keyColors.length)
            console.warn("probe: size [" + skin.item.width + " x " + skin.item.height + "]")
            console.warn("probe: warnings [" + Vantor.getProperty("/GUI/QmlWarnings").translator.string + "]")
            console.warn("probe: dimension " + (info && info.visible) + " [" + find(skin.item, "dimensionText").text + "]")
            skin.item.grabToImage(function(result) {
                console.warn("probe: saved " + result.saveToFile(Vantor.localFileFromUrl(Qt.resolvedUrl("shot.png"))))
                // Two quit requests, as a user closing the window twice.
                MainWindow.close()
                MainWindow.close()
            })
        }
    }
}
)";

void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

// A copy of the skins with the probe folder beside them.
class ProbeSkins
{
public:
    ProbeSkins()
    {
        copyTree(testsupport::besideProgram(SKINS_SOURCE_DIR), m_root.path());
        // The probe is the skin folder the window loads: it carries KS05's schemes.
        copyTree(m_root.filePath(QStringLiteral("KS05/Schemes")), m_root.filePath(QStringLiteral("Probe/Schemes")));
        QFile probe(m_root.filePath(QStringLiteral("Probe/main.qml")));
        EXPECT_TRUE(probe.open(QIODevice::WriteOnly));
        probe.write(kProbe);
    }
    QString probeFolder() const { return m_root.filePath(QStringLiteral("Probe")); }
    QString shot() const { return m_root.filePath(QStringLiteral("Probe/shot.png")); }

private:
    QTemporaryDir m_root;
};

QByteArray output(const ProgramRun& run)
{
    return run.out() + run.err();
}

} // namespace

TEST(DesktopSkin, LoadsCleanlyAndLooksLikeItsReference)
{
    for (const bool dimensions : { true, false }) {
        SCOPED_TRACE(dimensions ? "-showDimensionInfo" : "without the overlay");
        const TestHome home;
        const ProbeSkins skins;
        QStringList arguments { QStringLiteral("-noSplashScreen"), QStringLiteral("-aaa"), QStringLiteral("-skindir"),
            skins.probeFolder() };
        if (dimensions)
            arguments << QStringLiteral("-showDimensionInfo");
        ProgramRun run(home, arguments, { testsupport::besideProgram(WITH_XVFB_PATH) });
        ASSERT_TRUE(run.waitForOutput("probe: saved")) << output(run).constData();
        EXPECT_EQ(run.waitForExit(), 0) << output(run).constData();
        const QByteArray all = output(run);
        EXPECT_TRUE(all.contains("probe: root ULVODJMainWindow base 1280x711 margin 3 keys 24")) << all.constData();
        EXPECT_TRUE(all.contains("probe: warnings []")) << all.constData();
        EXPECT_TRUE(all.contains("probe: saved true")) << all.constData();
        EXPECT_FALSE(hasQmlDiagnostics(all)) << all.constData();
        // The overlay shows the window's size.
        const int at = all.indexOf("probe: size [");
        ASSERT_GE(at, 0);
        const QByteArray size = all.mid(at + 12, all.indexOf(']', at) - at - 11);
        if (dimensions)
            EXPECT_TRUE(all.contains("probe: dimension true " + size)) << all.constData();
        else
            EXPECT_TRUE(all.contains("probe: dimension false")) << all.constData();
        if (dimensions)
            continue;
        // The control panel above the browser, in the default scheme.
        QProcess diff;
        diff.start(testsupport::besideProgram(QMLSHOT_PATH),
            { QStringLiteral("diff"), skins.shot(),
                testsupport::besideProgram(VANTOR_TESTS_DIR "/gui/references/ks05.png"), QStringLiteral("--threshold"),
                QStringLiteral("16"), QStringLiteral("--max-fraction"), QStringLiteral("0.01") });
        ASSERT_TRUE(diff.waitForFinished(30000));
        EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().constData()
                                      << diff.readAllStandardError().constData()
                                      << " picture: " << skins.shot().toStdString();
    }
}

// The skin in the resources, offscreen: the signals go to the program itself.
TEST(DesktopSkin, TheBuiltInSkinRunsWithoutDiagnosticsAndTwoQuitRequestsEndIt)
{
    const TestHome home;
    ProgramRun run(home, { QStringLiteral("-noSplashScreen"), QStringLiteral("-aaa") });
    ASSERT_TRUE(run.waitForOutput(kComplete)) << output(run).constData();
    run.signal(SIGTERM);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), 0) << output(run).constData();
    const QByteArray all = output(run);
    EXPECT_FALSE(hasQmlDiagnostics(all)) << all.constData();
    EXPECT_FALSE(all.contains("Showing the QML error page")) << all.constData();
}
