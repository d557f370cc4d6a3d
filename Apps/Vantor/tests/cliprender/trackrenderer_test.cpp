// The track renderer over a real library and its real rendering thread:
// numbered loop names, the rendered-loops folder, renders at once, the error
// path and bad loop regions, with files made by sox and checked by sox.
#include "emittedsignals.h"

#include "waveform/TrackRenderer.h"

#include "librarytracktestsupport.h"

#include "library/librarytrack/librariantrackdatafactory.h"

#include "state/property.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"

#include <QPointer>
#include <QProcess>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

using namespace librarytracktest;

namespace
{

constexpr int kSourceFrames = 88200;

// What sox says of a file; empty when it cannot read it.
QString soxInfo(const QString& option, const QString& path)
{
    QProcess sox;
    sox.start(QStringLiteral("soxi"), { option, path });
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    return QString::fromUtf8(sox.readAllStandardOutput()).trimmed();
}

// Lowers the largest file size this process may write while it lives; a
// write past it fails (as on a full disk) instead of raising a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved {};
    void (*m_savedHandler)(int) = nullptr;
};

using cliprendertest::Emitted;

class TrackRendererTest : public LibraryTrackTest
{
protected:
    TrackRendererTest() { factory->setLibrarianController(controller); }

    void SetUp() override
    {
        source = computer.path() + QStringLiteral("/Music/Song.wav");
        ASSERT_TRUE(QDir().mkpath(computer.path() + QStringLiteral("/Music")));
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            { QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-n"), QStringLiteral("-c"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), source, QStringLiteral("synth"),
                QString::number(kSourceFrames) + QLatin1Char('s'), QStringLiteral("sine"), QStringLiteral("440") });
        ASSERT_TRUE(sox.waitForFinished(60000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
        // The interface renders loops of tracks it shows: their file is open.
        sourceTrackData = factory->getTrackData(source);
        ASSERT_TRUE(sourceTrackData && sourceTrackData->audioFormatReader());
    }

    void setLocation(const QString& folder)
    {
        const ulvo::refptr<Property> property = map->getProperty(TrackRenderer::kRenderedLoopsLocationPath);
        property->replace(StringTranslator::createInitialState(folder.toUtf8().toStdString(), false), true);
    }

    // A renderer whose signals are recorded in `emitted`; it deletes itself.
    QPointer<TrackRenderer> makeRenderer(Emitted& emitted)
    {
        auto* renderer = new TrackRenderer(map, ulvo::refptr<ITrackDataFactory>(factory.get()));
        cliprendertest::recordSignals(renderer, emitted);
        return renderer;
    }

    // Renders [in, out) and waits until the renderer deleted itself.
    Emitted renderAndWait(const QString& loopName, double in, double out)
    {
        Emitted emitted;
        QPointer<TrackRenderer> renderer = makeRenderer(emitted);
        // As the script root hands it to QML: a started render owns itself.
        QQmlEngine::setObjectOwnership(renderer, QQmlEngine::JavaScriptOwnership);
        renderer->render(source, loopName, in, out);
        EXPECT_EQ(QQmlEngine::objectOwnership(renderer), QQmlEngine::CppOwnership);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return renderer.isNull(); }));
        return emitted;
    }

    // Renders with a call that must fail at once: nothing emitted, no job
    // started, the renderer left to its owner (QML's collector).
    Emitted renderFailingAtOnce(const QString& loopName, double in, double out)
    {
        Emitted emitted;
        const QPointer<TrackRenderer> renderer = makeRenderer(emitted);
        QQmlEngine::setObjectOwnership(renderer, QQmlEngine::JavaScriptOwnership);
        renderer->render(source, loopName, in, out);
        EXPECT_TRUE(emitted.signalNames.isEmpty());
        EXPECT_TRUE(renderer->destinationPath().isEmpty());
        EXPECT_EQ(QQmlEngine::objectOwnership(renderer), QQmlEngine::JavaScriptOwnership);
        delete renderer.data();
        return emitted;
    }

    static void expectLoopFile(const QString& path, long long frames)
    {
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_EQ(soxInfo(QStringLiteral("-b"), path), QStringLiteral("24"));
        EXPECT_EQ(soxInfo(QStringLiteral("-s"), path), QString::number(frames));
        EXPECT_EQ(soxInfo(QStringLiteral("-c"), path), QStringLiteral("2"));
        EXPECT_EQ(soxInfo(QStringLiteral("-r"), path), QStringLiteral("44100"));
    }

    QString source;
    ulvo::refptr<ITrackData> sourceTrackData;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<LibrarianTrackDataFactory> factory { new LibrarianTrackDataFactory(
        librarian, fileFormats, 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory) };
};

} // namespace

TEST_F(TrackRendererTest, LoopFilesAreNumberedInTheRenderedLoopsFolderMadeWithItsParents)
{
    const QString folder = computer.path() + QStringLiteral("/Rendered/Loops/Deep");
    setLocation(folder);

    const Emitted first = renderAndWait(QStringLiteral("A/B"), 1000, 1000 + 22050);
    EXPECT_EQ(first.signalNames.first(), QStringLiteral("renderingProgress"));
    EXPECT_EQ(first.progress.front(), 0.0);
    EXPECT_EQ(first.progress.back(), 1.0);
    EXPECT_EQ(first.signalNames.mid(first.signalNames.size() - 3),
        (QStringList {
            QStringLiteral("renderingProgress"), QStringLiteral("loadClip"), QStringLiteral("setClipName") }));
    EXPECT_EQ(first.clipPath, folder + QStringLiteral("/Song.A_B.wav"));
    EXPECT_EQ(first.clipName, QStringLiteral("A/B"));
    EXPECT_GE(first.tempo, 0.0f);
    expectLoopFile(first.clipPath, 22050);

    const Emitted second = renderAndWait(QStringLiteral("A/B"), 0, 4410);
    EXPECT_EQ(second.clipPath, folder + QStringLiteral("/Song.A_B (1).wav"));
    expectLoopFile(second.clipPath, 4410);
    expectLoopFile(first.clipPath, 22050);
}

TEST_F(TrackRendererTest, WithoutALocationTheLoopGoesNextToTheSource)
{
    // A folder below a regular file can never be made.
    const QString file = computer.path() + QStringLiteral("/file.txt");
    QFile regular(file);
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();
    for (const QString& location : { QString(), file + QStringLiteral("/loops") }) {
        SCOPED_TRACE(location.toStdString());
        setLocation(location);
        const Emitted emitted = renderAndWait(QStringLiteral("Intro"), 0, 100);
        EXPECT_EQ(QFileInfo(emitted.clipPath).absolutePath(), QFileInfo(source).absolutePath());
        expectLoopFile(emitted.clipPath, 100);
    }
}

TEST_F(TrackRendererTest, TwoRendersAtOnceWriteTwoFiles)
{
    setLocation(computer.path() + QStringLiteral("/Loops"));
    Emitted a;
    Emitted b;
    QPointer<TrackRenderer> first = makeRenderer(a);
    QPointer<TrackRenderer> second = makeRenderer(b);
    first->render(source, QStringLiteral("Drop"), 0, 44100);
    second->render(source, QStringLiteral("Drop"), 100, 100 + 8820);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return first.isNull() && second.isNull(); }));
    EXPECT_NE(a.clipPath, b.clipPath);
    expectLoopFile(a.clipPath, 44100);
    expectLoopFile(b.clipPath, 8820);
}

TEST_F(TrackRendererTest, NamesStayInsideTheFolder)
{
    const QString folder = computer.path() + QStringLiteral("/Loops");
    setLocation(folder);
    for (const QString& name : { QStringLiteral("../../escape"), QStringLiteral(".."),
             QStringLiteral("a\\b:c?d\"e<f>g|h"), QStringLiteral("%1 %2") }) {
        SCOPED_TRACE(name.toStdString());
        TrackRenderer renderer(map, ulvo::refptr<ITrackDataFactory>(factory.get()));
        const QString path = renderer.createLoopFile(source, name);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
        EXPECT_EQ(QFileInfo(path).fileName(),
            QStringLiteral("Song.") + TrackRenderer::cleanedLoopName(name) + QStringLiteral(".wav"));
        EXPECT_EQ(QFileInfo(path).size(), 0);
    }
    EXPECT_EQ(
        TrackRenderer::cleanedLoopName(QStringLiteral("a\\b/c:d?e\"f<g>h|i*")), QStringLiteral("a_b_c_d_e_f_g_h_i*"));
}

TEST_F(TrackRendererTest, AnExistingFileIsNeverWrittenTo)
{
    const QString folder = computer.path() + QStringLiteral("/Loops");
    setLocation(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile taken(folder + QStringLiteral("/Song.Loop.wav"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("keep");
    taken.close();
    ASSERT_TRUE(
        QFile::link(computer.path() + QStringLiteral("/elsewhere.wav"), folder + QStringLiteral("/Song.Loop (1).wav")));

    const Emitted emitted = renderAndWait(QStringLiteral("Loop"), 0, 1000);
    EXPECT_EQ(emitted.clipPath, folder + QStringLiteral("/Song.Loop (2).wav"));
    expectLoopFile(emitted.clipPath, 1000);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(computer.path() + QStringLiteral("/elsewhere.wav")));
}

TEST_F(TrackRendererTest, AnErrorDuringRenderingKeepsTheFileAndUnloadsTheClip)
{
    const QString folder = computer.path() + QStringLiteral("/Loops");
    setLocation(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::LogCapture capture;
    Emitted emitted;
    {
        // The disk fills up while the loop is written: no file of this
        // process may grow past the limit meanwhile.
        const FileSizeLimit limit(64 * 1024);
        QPointer<TrackRenderer> renderer = makeRenderer(emitted);
        renderer->render(source, QStringLiteral("Full"), 0, kSourceFrames);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return renderer.isNull(); }));
    }
    EXPECT_TRUE(capture.contains(QStringLiteral("TrackRenderer::onRenderingError() Error occured during rendering!")));
    EXPECT_EQ(emitted.signalNames.last(), QStringLiteral("unloadClip"));
    EXPECT_FALSE(emitted.signalNames.contains(QStringLiteral("loadClip")));
    EXPECT_EQ(emitted.progress.back(), 0.0);
    // The named file stays; the half-written one does not.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Song.Full.wav") });
}

TEST_F(TrackRendererTest, WithoutDestinationTrackDataItsEmptyFileIsRemoved)
{
    // Track data for the source only.
    class SourceOnlyFactory : public ITrackDataFactory
    {
    public:
        SourceOnlyFactory(ulvo::refptr<ITrackDataFactory> factory, QString source)
            : ITrackDataFactory(nullptr)
            , m_factory(std::move(factory))
            , m_source(std::move(source))
        {
        }
        ulvo::refptr<ITrackData> getTrackData(const QString& path) override
        {
            return path == m_source ? m_factory->getTrackData(path) : ulvo::refptr<ITrackData>();
        }
        bool saveCacheEntries() override { return true; }

    private:
        ulvo::refptr<ITrackDataFactory> m_factory;
        QString m_source;
    };
    const QString folder = computer.path() + QStringLiteral("/Loops");
    setLocation(folder);
    testsupport::LogCapture capture;
    TrackRenderer renderer(map,
        ulvo::refptr<ITrackDataFactory>(new SourceOnlyFactory(ulvo::refptr<ITrackDataFactory>(factory.get()), source)));
    bool emitted = false;
    QObject::connect(&renderer, &ClipRendererBase::renderingProgress, [&] { emitted = true; });
    renderer.render(source, QStringLiteral("L"), 0, 100);
    EXPECT_TRUE(capture.contains(QStringLiteral("Couldn't get track data for the destination file!")));
    EXPECT_FALSE(emitted);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TrackRendererTest, ASecondRenderWhileOneRunsIsRefused)
{
    const QString folder = computer.path() + QStringLiteral("/Loops");
    setLocation(folder);
    testsupport::LogCapture capture;
    Emitted emitted;
    QPointer<TrackRenderer> renderer = makeRenderer(emitted);
    renderer->render(source, QStringLiteral("First"), 0, kSourceFrames);
    renderer->render(source, QStringLiteral("Second"), 0, 100);
    EXPECT_TRUE(capture.contains(QStringLiteral("TrackRenderer::render() A loop is being rendered already!")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return renderer.isNull(); }));
    EXPECT_EQ(emitted.clipPath, folder + QStringLiteral("/Song.First.wav"));
    EXPECT_EQ(emitted.clipName, QStringLiteral("First"));
    expectLoopFile(emitted.clipPath, kSourceFrames);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Song.First.wav") });
}

TEST_F(TrackRendererTest, AStaleRenderedEntryForANewFileIsNotLoaded)
{
    const QString folder = computer.path() + QStringLiteral("/Loops");
    setLocation(folder);
    Emitted first;
    QPointer<TrackRenderer> renderer = makeRenderer(first);
    renderer->render(source, QStringLiteral("Old"), 0, 1000);
    // A clip still holds the loop's track data while its file is deleted.
    const ulvo::refptr<ITrackData> held = factory->getTrackData(renderer->destinationPath());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return renderer.isNull(); }));
    ASSERT_TRUE(held && held->isRendered());
    ASSERT_TRUE(QFile::remove(first.clipPath));

    testsupport::LogCapture capture;
    const Emitted second = renderFailingAtOnce(QStringLiteral("Old"), 0, 1000);
    EXPECT_TRUE(capture.contains(QStringLiteral("TrackRenderer::render() The destination file is still in use!")));
    EXPECT_TRUE(second.signalNames.isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(TrackRendererTest, FailingCallsEmitNothing)
{
    const QString folder = computer.path() + QStringLiteral("/Loops");
    setLocation(folder);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        QString loopName;
        double in;
        double out;
        const char* warning;
    };
    const Case cases[] = {
        { "in equals out", QStringLiteral("L"), 100, 100, "Invalid loop region!" },
        { "in after out", QStringLiteral("L"), 200, 100, "Invalid loop region!" },
        { "negative in", QStringLiteral("L"), -1, 100, "Invalid loop region!" },
        { "past the end", QStringLiteral("L"), 0, kSourceFrames + 1, "Invalid loop region!" },
        { "NaN", QStringLiteral("L"), nan, 100, "Invalid loop region!" },
        { "infinite", QStringLiteral("L"), 0, inf, "Invalid loop region!" },
        { "less than one frame", QStringLiteral("L"), 10, 10.5, "Invalid loop region!" },
        { "name too long", QString(300, QLatin1Char('x')), 0, 100,
            "TrackRenderer::createLoopFile() Couldn't create output file for rendering!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture capture;
        const Emitted emitted = renderFailingAtOnce(c.loopName, c.in, c.out);
        EXPECT_TRUE(capture.contains(QString::fromLatin1(c.warning)));
        EXPECT_TRUE(emitted.signalNames.isEmpty());
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The whole track is a valid loop.
    const Emitted whole = renderAndWait(QStringLiteral("All"), 0, kSourceFrames);
    expectLoopFile(whole.clipPath, kSourceFrames);
}

TEST_F(TrackRendererTest, ASourceWithoutTrackDataOrOpenFileEmitsNothing)
{
    struct Case {
        const char* what;
        ulvo::refptr<ITrackDataFactory> factory;
        QString file;
        const char* warning;
    };
    const QString unopened = computer.path() + QStringLiteral("/Music/Unopened.wav");
    ASSERT_TRUE(QFile::copy(source, unopened));
    const Case cases[] = {
        { "no factory", nullptr, source, "TrackRenderer::render() Couldn't get track data for the source file!" },
        { "file not open yet", ulvo::refptr<ITrackDataFactory>(factory.get()), unopened,
            "TrackRenderer::render() Couldn't get reader for the source file!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture capture;
        TrackRenderer renderer(map, c.factory);
        bool emitted = false;
        QObject::connect(&renderer, &ClipRendererBase::renderingProgress, [&] { emitted = true; });
        QObject::connect(&renderer, &ClipRendererBase::loadClip, [&] { emitted = true; });
        renderer.render(c.file, QStringLiteral("L"), 0, 100);
        // Refused before any job: nothing can arrive later.
        EXPECT_TRUE(renderer.destinationPath().isEmpty());
        EXPECT_TRUE(capture.contains(QString::fromLatin1(c.warning)));
        EXPECT_FALSE(emitted);
    }
}
