// The developer tools in processes of their own: guitool (view, scheme, skin,
// splash, languages), qmlshot (shot, diff) and scripts/with-xvfb.
#include "testsupport/besideprogram.h"
#include "guitestsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{

struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class ToolsTest : public guitest::GuiTest
{
protected:
    Result run(
        const QString& program, const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcess process;
        QProcessEnvironment environment = home().environment();
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        // Offscreen means no X server, whatever the test's own environment has.
        environment.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        Result result;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    Result guitool(const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment())
    {
        return run(testsupport::besideProgram(GUITOOL_PATH), arguments, extra);
    }
    Result qmlshot(const QStringList& arguments) { return run(testsupport::besideProgram(QMLSHOT_PATH), arguments); }
    QSettings programSettings() const
    {
        return QSettings(home().configFolder() + "/Trelmark/Solvane.conf", QSettings::IniFormat);
    }
};

TEST_F(ToolsTest, ViewRestoresAndStoresAsTheProgramDoes)
{
    Result result = guitool({ "view", "--geometry", "20,30,300,200", "--maximize" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_TRUE(result.out.startsWith("state 0\n")) << result.out.constData();
    EXPECT_EQ(programSettings().value("Geometry").toRect(), QRect(20, 30, 300, 200)) << "the rectangle before";
    EXPECT_EQ(programSettings().value("WindowState").toInt(), 2);

    result = guitool({ "view" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_TRUE(result.out.startsWith("state 2\n")) << result.out.constData();
    EXPECT_EQ(programSettings().value("Geometry").toRect(), QRect(20, 30, 300, 200));

    result = guitool({ "view", "--fullscreen" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_EQ(programSettings().value("WindowState").toInt(), 4);
    result = guitool({ "view" });
    EXPECT_TRUE(result.out.startsWith("state 4\n")) << result.out.constData();

    programSettings().setValue("WindowState", 1);
    result = guitool({ "view" });
    EXPECT_TRUE(result.out.startsWith("state 0\n")) << result.out.constData();
    EXPECT_EQ(guitool({ "view", "--maximize", "--fullscreen" }).status, 2);
}

TEST_F(ToolsTest, SchemeRequestsAndRefusals)
{
    Result result = guitool({ "scheme", "--dump" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    QList<QByteArray> lines = result.out.split('\n');
    ASSERT_GE(lines.size(), 362);
    EXPECT_EQ(lines[0], "colours 361");
    EXPECT_EQ(lines[1], "/Scheme/Inactive\t#ff000000");
    EXPECT_TRUE(result.out.contains("/Scheme/Decks/TrackDeck/Waveform/HeightLow\t#800759d5\n"));

    QTemporaryDir out;
    result = guitool({ "scheme", "--new", "Night" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    result = guitool({ "scheme", "--set", "/Scheme/Active=#ff102030", "--save", out.filePath("saved.scheme") });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    QFile saved(out.filePath("saved.scheme"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    EXPECT_TRUE(savedBytes.contains("/Scheme/Active\t#ff102030\n"));
    EXPECT_EQ(savedBytes.count('\n'), 361);
    const QString written = home().userDataFolder() + "/Schemes/KS05/Night.scheme";
    EXPECT_TRUE(QFile::exists(written));

    // The selection is remembered: Night is loaded next time.
    result = guitool({ "scheme", "--set", "/Scheme/Active=#ff0a0b0c", "--apply", "--dump" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    result = guitool({ "scheme", "--dump" });
    EXPECT_TRUE(result.out.contains("/Scheme/Active\t#ff0a0b0c\n")) << result.out.left(200).constData();

    for (const QStringList& refused :
        { QStringList { "--new", "../x" }, QStringList { "--duplicate", "a/b" }, QStringList { "--new", "" },
            QStringList { "--duplicate", "Default" }, QStringList { "--save", "relative.scheme" },
            QStringList { "--select", "Missing" }, QStringList { "--set", "/Client/Quit=#ffffffff" } }) {
        result = guitool(QStringList { "scheme" } + refused);
        EXPECT_NE(result.status, 0) << refused.join(" ").toStdString();
        EXPECT_FALSE(result.err.isEmpty()) << refused.join(" ").toStdString();
    }
    EXPECT_FALSE(QFile::exists(home().userDataFolder() + "/Schemes/x.scheme"));

    result = guitool({ "scheme", "--select", "Night", "--delete" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_NE(guitool({ "scheme", "--delete" }).status, 0) << "Default is never deleted";
}

TEST_F(ToolsTest, SchemeOfASkinOnDisk)
{
    QTemporaryDir skin;
    QDir().mkpath(skin.filePath("Schemes"));
    QFile file(skin.filePath("Schemes/Default.scheme"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("/Scheme/A #80ff0000\n/Scheme/B #fff\n");
    file.close();
    const Result result = guitool({ "scheme", "--skindir", skin.path(), "--duplicate", "Copy.scheme", "--dump" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    // The copy is selected and lists both colours, now written with eight digits.
    EXPECT_EQ(result.out, "colours 2\n/Scheme/A\t#80ff0000\n/Scheme/B\t#ffffffff\n");
    EXPECT_TRUE(QFile::exists(skin.filePath("Schemes/Copy.scheme")));
}

TEST_F(ToolsTest, SkinPrintsTheMainFile)
{
    Result result = guitool({ "skin" });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_EQ(result.out, "qrc:/Skins/KS05/main.qml\n");

    QTemporaryDir skins;
    QDir().mkpath(skins.filePath("Skins/Mine"));
    QFile main(skins.filePath("Skins/Mine/main.qml"));
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    main.close();
    result = guitool({ "skin", "-skindir", skins.filePath("Skins/Mine/main.qml") });
    EXPECT_EQ(result.out, QUrl::fromLocalFile(skins.filePath("Skins/Mine/main.qml")).toString().toUtf8() + "\n");

    QProcessEnvironment environment;
    environment.insert("VANTOR_GUI_SKINS_DIRECTORY", skins.filePath("Skins"));
    result = guitool({ "skin" }, environment);
    EXPECT_EQ(result.out, QUrl::fromLocalFile(skins.filePath("Skins/Mine/main.qml")).toString().toUtf8() + "\n");
    EXPECT_TRUE(result.err.contains("There is no skin ULVODJ")) << result.err.constData();
}

TEST_F(ToolsTest, AFolderWithoutSkinsEndsTheProgram)
{
    QTemporaryDir empty;
    QDir().mkpath(empty.filePath("DesktopCommon")); // no main.qml: no skin
    QProcessEnvironment environment;
    environment.insert("VANTOR_GUI_SKINS_DIRECTORY", empty.path());
    const Result result = guitool({ "skin" }, environment);
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(result.err.contains("The Application was not able to find any skins!!!")) << result.err.constData();
    EXPECT_TRUE(result.out.isEmpty());
}

TEST_F(ToolsTest, SplashPicture)
{
    const QString picture = home().home() + "/splash.png";
    const Result result = guitool({ "splash", "--progress", "0.5", "--grab", picture });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    const QImage image = QImage(picture).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(473, 300));
    EXPECT_EQ(guitest::countInRow(image, 295, qRgb(0x01, 0xec, 0x76)), 236);
}

TEST_F(ToolsTest, LanguagesOfAnEmptyFolder)
{
    QTemporaryDir translations;
    Result result = guitool({ "languages", "--translations", translations.path() });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_EQ(result.out, "languages 0\ncurrent -1\n");
    result = guitool({ "languages", "--translations", translations.path(), "--select", "Deutsch" });
    EXPECT_NE(result.status, 0);
}

const char* const kRectangle = "import QtQuick 2.0\n"
                               "Rectangle { width: 120; height: 80; color: '#204060'\n"
                               "  Rectangle { x: 10; y: 20; width: 50; height: 30; color: '#ff8000' } }\n";

TEST_F(ToolsTest, QmlShotAndDiff)
{
    QTemporaryDir work;
    QFile qml(work.filePath("rect.qml"));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write(kRectangle);
    qml.close();
    const QString shot = work.filePath("a.png");
    Result result = qmlshot({ "shot", "--size", "120x80", shot, qml.fileName() });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    const QImage image(shot);
    ASSERT_EQ(image.size(), QSize(120, 80));
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor("#204060"));
    EXPECT_EQ(QColor(image.pixel(30, 30)), QColor("#ff8000"));
    result = qmlshot({ "diff", shot, shot });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "differing 0 of 9600 (0)\n");

    QImage changed = image.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 12; ++x)
        changed.setPixel(x, 0, qRgb(0x21, 0x40, 0x60));
    const QString other = work.filePath("b.png");
    ASSERT_TRUE(changed.save(other));
    EXPECT_EQ(qmlshot({ "diff", shot, other }).status, 1);
    EXPECT_EQ(qmlshot({ "diff", shot, other, "--threshold", "1" }).status, 0);
    EXPECT_EQ(qmlshot({ "diff", shot, other, "--max-fraction", "0.01" }).status, 0);
    EXPECT_EQ(qmlshot({ "diff", shot, other, "--max-fraction", "0.001" }).status, 1);

    // QML errors and warnings fail the shot.
    QFile broken(work.filePath("broken.qml"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("import QtQuick 2.0\nRectangle { width: 10; height: 10; colour: 'red' }\n");
    broken.close();
    EXPECT_EQ(qmlshot({ "shot", work.filePath("c.png"), broken.fileName() }).status, 1);
    QFile warning(work.filePath("warning.qml"));
    ASSERT_TRUE(warning.open(QIODevice::WriteOnly));
    warning.write("import QtQuick 2.0\nRectangle { width: 10; height: 10; color: undefinedThing.color }\n");
    warning.close();
    EXPECT_EQ(qmlshot({ "shot", work.filePath("d.png"), warning.fileName() }).status, 1);
}

TEST_F(ToolsTest, AShotWithOpenGLOnXvfbEqualsTheOffscreenShot)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xauth").isEmpty())
        GTEST_SKIP() << "needs Xvfb and xauth";
    QTemporaryDir work;
    QFile qml(work.filePath("rect.qml"));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write(kRectangle);
    qml.close();
    const QString offscreen = work.filePath("offscreen.png");
    const QString gl = work.filePath("gl.png");
    Result result = qmlshot({ "shot", "--size", "120x80", offscreen, qml.fileName() });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_TRUE(result.err.contains("graphics: Software")) << result.err.constData();
    result = run(testsupport::besideProgram(WITH_XVFB_PATH),
        { testsupport::besideProgram(QMLSHOT_PATH), "shot", "--size", "120x80", gl, qml.fileName() });
    ASSERT_EQ(result.status, 0) << result.err.constData();
    EXPECT_TRUE(result.err.contains("graphics: OpenGL")) << result.err.constData();
    result = qmlshot({ "diff", offscreen, gl });
    EXPECT_EQ(result.status, 0) << result.out.constData();
}

TEST_F(ToolsTest, WithXvfbPassesTheStatusOnAndNeedsACommand)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xauth").isEmpty())
        GTEST_SKIP() << "needs Xvfb and xauth";
    Result result
        = run(testsupport::besideProgram(WITH_XVFB_PATH), { "sh", "-c", "echo \"$DISPLAY $QT_QPA_PLATFORM\"; exit 3" });
    EXPECT_EQ(result.status, 3);
    EXPECT_TRUE(result.out.startsWith(":")) << result.out.constData();
    EXPECT_TRUE(result.out.contains(" xcb")) << result.out.constData();
    EXPECT_EQ(run(testsupport::besideProgram(WITH_XVFB_PATH), {}).status, 2);
}

} // namespace
