#include "mixeroutputtestsupport.h"

#include "../mixerblocks/blockstestsupport.h"

#include "engine/mixer/recordercontrol.h"
#include "engine/mixer/recordingviewstatecontroller.h"

#include "state/translators/integertranslator.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace mixeroutputtest;

constexpr float kRate = 44100.0f;
constexpr unsigned int kBlock = 512;
const std::string kNode = "/Engine/Mixer/Main/Recorder/";

// Answers the save prompt with a fixed path (empty: cancel).
class AnsweringPrompt : public RecorderSavePrompt
{
public:
    explicit AnsweringPrompt(QString answer)
        : m_answer(std::move(answer))
    {
    }
    QString askSavePath(const QString& caption, const QString&, const QString& filter) override
    {
        ++asked;
        EXPECT_EQ(caption, QStringLiteral("Save Recording As..."));
        EXPECT_EQ(filter, QStringLiteral("WAVE (*.wav)"));
        return m_answer;
    }
    int asked = 0;

private:
    const QString m_answer;
};

struct RecorderRig : ControlRig {
    QTemporaryDir runtime;
    QTemporaryDir device;
    QByteArray savedRuntime;
    ulvo::refptr<RefcountedStateNode> main;
    ulvo::refptr<ChannelRecorder> block { new ChannelRecorder };
    ulvo::refptr<RecorderControl> control;
    qkStreamInfo info = streamAt(kRate);
    std::vector<float> left = blockstest::sine(440.0, 0.5f, static_cast<std::size_t>(kRate) * 3, kRate);
    std::vector<float> right = blockstest::sine(660.0, 0.25f, static_cast<std::size_t>(kRate) * 3, kRate);
    std::size_t position = 0;

    explicit RecorderRig(bool embedded = false)
        : savedRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        if (embedded) {
            setConfiguration("Player", true);
            map->registerProperty(RecorderControl::kDevicesPath,
                StringListTranslator::createInitialState(
                    0, 0, QStringList { QStringLiteral("None"), device.path() }, 0, false),
                true);
        }
        main = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(mixer.get(), "Main", map.get(), false));
        mixer->addChildNode(main.get());
        (void)block->reset(&info);
        control = ulvo::refptr<RecorderControl>(new RecorderControl(main.get(), map.get(), block.get()));
        main->addChildNode(control.get());
    }
    ~RecorderRig()
    {
        control->stopRecording(false);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    std::string at(const char* name) const { return kNode + name; }
    // Feeds `seconds` of the sine through the recorder as the audio thread does.
    void feed(double seconds)
    {
        const auto frames = static_cast<std::size_t>(seconds * kRate);
        for (std::size_t done = 0; done < frames;) {
            const auto n = static_cast<unsigned int>(std::min<std::size_t>(kBlock, frames - done));
            float* in[2] = { left.data() + position, right.data() + position };
            long status = 0;
            block->audio(2, in, 2, in, n, status, 0);
            position += n;
            done += n;
        }
    }
    void selectDevice(int index) const
    {
        ulvo::refptr<Translator> holder;
        auto* devices = as<StringListTranslator>(RecorderControl::kDevicesPath, holder);
        ASSERT_NE(devices, nullptr);
        devices->setCurrentIdx(index);
    }
};

TEST(RecorderControl, TimeTextAndNames)
{
    int tenths = -1;
    EXPECT_EQ(RecorderControl::timeText(3725.47f, tenths), QStringLiteral("01:02:05"));
    EXPECT_EQ(tenths, 4);
    EXPECT_EQ(RecorderControl::timeText(0.0f, tenths), QStringLiteral("00:00:00"));
    EXPECT_EQ(tenths, 0);
    const struct {
        const char* name;
        bool bare;
    } rows[] = { { "set.wav", true }, { "../x", false }, { "..", false }, { ".", false }, { "", false },
        { "/tmp/x.wav", false }, { "a/b", false }, { "a\\b", false }, { "..x", true } };
    for (const auto& row : rows)
        EXPECT_EQ(RecorderControl::isBareFileName(QString::fromLatin1(row.name)), row.bare) << row.name;
    QString name = QStringLiteral("mix");
    RecorderControl::ensureFileSuffix(name);
    EXPECT_EQ(name, QStringLiteral("mix.wav"));
    name = QStringLiteral("MIX.WAV");
    RecorderControl::ensureFileSuffix(name);
    EXPECT_EQ(name, QStringLiteral("MIX.WAV.wav"));
}

TEST(RecorderControl, TheDesktopFolderIsPrivate)
{
    RecorderRig rig;
    const std::filesystem::path folder = RecorderControl::desktopRecordingFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(rig.runtime.path().toStdString()));
    struct stat info = {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Someone else's (here: a shared) folder of that name is refused.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_TRUE(RecorderControl::desktopRecordingFolder().empty());
}

TEST(RecorderControl, TwoSecondsRecordedAreSavedAsA24BitStereoWav)
{
    RecorderRig rig;
    const auto prompt = std::make_shared<AnsweringPrompt>(QDir(rig.device.path()).filePath(QStringLiteral("set")));
    rig.control->setSavePrompt(prompt);
    rig.setState(rig.at("Record"), true);
    ASSERT_EQ(rig.block->state(), ChannelRecorder::Recording) << rig.control->consumeErrorMessage().toStdString();
    EXPECT_TRUE(rig.state(rig.at("Active")));
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    EXPECT_TRUE(rig.control->recordingFile().fileName().startsWith(QStringLiteral("Session_")));
    EXPECT_EQ(rig.text(rig.at("FileName")), rig.control->recordingFile().fileName());
    rig.feed(2.0);
    rig.control->idle();
    EXPECT_EQ(rig.text(rig.at("RecordTime")), QStringLiteral("00:00:02"));

    rig.setState(rig.at("Record"), false);
    EXPECT_EQ(prompt->asked, 1);
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Idle);
    EXPECT_FALSE(rig.state(rig.at("Active")));
    EXPECT_FALSE(QFile::exists(recording));
    const blockstest::WavFile wav = blockstest::readWav(QDir(rig.device.path()).filePath(QStringLiteral("set.wav")));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bits, 24);
    EXPECT_NEAR(static_cast<double>(wav.frames()) / kRate, 2.0, 0.1);
    for (std::size_t i = 0; i < wav.frames(); i += 997) {
        ASSERT_NEAR(wav.samples[0][i], rig.left[i], 1e-4f) << i;
        ASSERT_NEAR(wav.samples[1][i], rig.right[i], 1e-4f) << i;
    }
    EXPECT_EQ(rig.text(rig.at("RecordTime")), QStringLiteral("00:00:00"));
    EXPECT_TRUE(rig.control->consumeErrorMessage().isEmpty());
}

TEST(RecorderControl, PartsAreRenamedWithTheSavedName)
{
    RecorderRig rig;
    rig.control->setSavePrompt(
        std::make_shared<AnsweringPrompt>(QDir(rig.device.path()).filePath(QStringLiteral("B.wav"))));
    rig.block->setFileSizeLimit(ChannelRecorder::kMinFileBytes);
    rig.setState(rig.at("Record"), true);
    ASSERT_EQ(rig.block->state(), ChannelRecorder::Recording);
    rig.feed(1.0);
    rig.setState(rig.at("Record"), false);
    EXPECT_TRUE(QFile::exists(QDir(rig.device.path()).filePath(QStringLiteral("B.wav"))));
    EXPECT_TRUE(QFile::exists(QDir(rig.device.path()).filePath(QStringLiteral("B.part2.wav"))))
        << QDir(rig.device.path()).entryList().join(QLatin1Char(' ')).toStdString();
}

// A file already at a part's saved name is never replaced: the recording and
// all its parts take the next free numbered name together, so no foreign file
// sits beside the saved one as if it were its part.
TEST(RecorderControl, APartNameInTheWayIsKeptAndTheWholeSetIsNumbered)
{
    for (const bool embedded : { false, true }) {
        SCOPED_TRACE(embedded ? "embedded" : "desktop");
        RecorderRig rig(embedded);
        const QDir folder
            = embedded ? QDir(QDir(rig.device.path()).filePath(QStringLiteral("Sessions"))) : QDir(rig.device.path());
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        const QString inTheWay = folder.filePath(QStringLiteral("B.part2.wav"));
        {
            QFile file(inTheWay);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("someone else's");
        }
        if (embedded)
            rig.selectDevice(1);
        else
            rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(folder.filePath(QStringLiteral("B.wav"))));
        rig.block->setFileSizeLimit(ChannelRecorder::kMinFileBytes);
        rig.setState(rig.at("Record"), true);
        ASSERT_EQ(rig.block->state(), ChannelRecorder::Recording);
        rig.feed(1.5);
        if (embedded) {
            ulvo::refptr<Translator> holder;
            rig.as<StringTranslator>(rig.at("FileName"), holder)->setString(QStringLiteral("B"));
        }
        rig.setState(rig.at("Record"), false);
        const std::string listing = folder.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(rig.control->consumeErrorMessage().isEmpty()) << listing;
        QFile kept(inTheWay);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
        for (const char* saved : { "B_1.wav", "B_1.part2.wav", "B_1.part3.wav" })
            EXPECT_TRUE(QFile::exists(folder.filePath(QString::fromLatin1(saved)))) << saved << ": " << listing;
        for (const char* absent : { "B.wav", "B.part3.wav" })
            EXPECT_FALSE(QFile::exists(folder.filePath(QString::fromLatin1(absent)))) << absent << ": " << listing;
    }
}

// When the set cannot be named (a part's name too long for the file system,
// a folder that may not be written), nothing moves: the whole recording stays
// where it was made, nothing is left at the target, and the message gives the
// real reason with both paths.
TEST(RecorderControl, ASetThatCannotBeClaimedStaysWhereItWasRecorded)
{
    // 250 characters: the first file's name fits, its parts' ".partN.wav" names do not.
    const QString longName(250, QLatin1Char('x'));
    const struct {
        const char* what;
        bool embedded;
        QString name;
        bool readOnlyTarget;
        int error;
    } rows[] = { { "desktop, name too long", false, longName, false, ENAMETOOLONG },
        { "embedded, name too long", true, longName, false, ENAMETOOLONG },
        { "desktop, unwritable folder", false, QStringLiteral("B"), true, EACCES } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.readOnlyTarget && ::geteuid() == 0) {
            std::cout << "skipped \"" << row.what << "\": root writes into any folder\n";
            continue;
        }
        RecorderRig rig(row.embedded);
        const QDir folder = row.embedded ? QDir(QDir(rig.device.path()).filePath(QStringLiteral("Sessions")))
                                         : QDir(rig.device.path());
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        if (row.embedded)
            rig.selectDevice(1);
        else
            rig.control->setSavePrompt(
                std::make_shared<AnsweringPrompt>(folder.filePath(row.name + QStringLiteral(".wav"))));
        rig.block->setFileSizeLimit(ChannelRecorder::kMinFileBytes);
        rig.setState(rig.at("Record"), true);
        ASSERT_EQ(rig.block->state(), ChannelRecorder::Recording);
        const QFileInfo recording = rig.control->recordingFile();
        rig.feed(1.0);
        if (row.embedded) {
            ulvo::refptr<Translator> holder;
            rig.as<StringTranslator>(rig.at("FileName"), holder)->setString(row.name);
        }
        const QByteArray target = QFile::encodeName(folder.path());
        if (row.readOnlyTarget) {
            ASSERT_EQ(::chmod(target.constData(), 0500), 0);
        }
        rig.setState(rig.at("Record"), false);
        if (row.readOnlyTarget) {
            ASSERT_EQ(::chmod(target.constData(), 0700), 0);
        }

        const QString message = rig.control->consumeErrorMessage();
        const QString part = folder.filePath(row.name + QStringLiteral(".part2.wav"));
        EXPECT_EQ(message,
            QLatin1Char('"') + part + QStringLiteral("\" could not be created: ")
                + QString::fromLocal8Bit(std::strerror(row.error)) + QStringLiteral("; original file at: \"")
                + recording.absoluteFilePath() + QLatin1Char('"'));
        const QDir source = recording.absoluteDir();
        EXPECT_TRUE(QFile::exists(recording.absoluteFilePath())) << "the recording stays where it was made";
        EXPECT_TRUE(QFile::exists(source.filePath(recording.completeBaseName() + QStringLiteral(".part2.wav"))))
            << "and its parts stay with it";
        QStringList left = folder.entryList(QDir::Files);
        if (row.embedded)
            left = left.filter(QRegularExpression(QStringLiteral("^(?!Session-0001)")));
        EXPECT_TRUE(left.isEmpty()) << "no claimed name is left at the target: "
                                    << left.join(QLatin1Char(' ')).toStdString();
        QDir(source.path()).removeRecursively();
    }
}

// A part whose move fails leaves no empty file at the name claimed for it.
TEST(RecorderControl, ClaimedPartNamesAreReleasedWhenTheirMoveFails)
{
    RecorderRig rig;
    const QDir folder(rig.device.path());
    rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(folder.filePath(QStringLiteral("B.wav"))));
    rig.block->setFileSizeLimit(ChannelRecorder::kMinFileBytes);
    rig.setState(rig.at("Record"), true);
    const QFileInfo recording = rig.control->recordingFile();
    rig.feed(1.0);
    // The writer reports a part that is not on disk: its move fails.
    rig.control->onRecordSplit(recording.completeBaseName() + QStringLiteral(".part9.wav"));
    rig.setState(rig.at("Record"), false);
    const QString message = rig.control->consumeErrorMessage();
    EXPECT_TRUE(message.contains(folder.filePath(QStringLiteral("B.part9.wav")))) << message.toStdString();
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("B.part9.wav")))) << "no empty claim is left";
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("B.part2.wav"))));
}

TEST(RecorderControl, CancellingTheSaveDeletesTheRecording)
{
    RecorderRig rig;
    rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(QString()));
    rig.setState(rig.at("Record"), true);
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    rig.feed(0.5);
    rig.setState(rig.at("Record"), false);
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(recording).absolutePath())) << "our empty folder is removed";
}

TEST(RecorderControl, LowSpaceStopsTheRecordingAndKeepsTheFile)
{
    RecorderRig rig;
    std::uintmax_t available = 400 * RecorderControl::kMiB;
    rig.control->setSpaceProvider([&available](const std::filesystem::path&, std::error_code& error) {
        error.clear();
        return std::filesystem::space_info { 1u << 30, available, available };
    });
    rig.setState(rig.at("Record"), true);
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    rig.feed(0.2);
    rig.control->idle();
    EXPECT_TRUE(rig.state(rig.at("WarningDiskSpace")));
    EXPECT_FALSE(rig.state(rig.at("CriticalDiskSpace")));
    int failed = 0;
    QObject::connect(rig.control.get(), &RecorderControl::recordingFailed, [&failed]() { ++failed; });
    available = 50 * RecorderControl::kMiB;
    rig.control->idle();
    EXPECT_TRUE(rig.state(rig.at("CriticalDiskSpace")));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Idle);
    EXPECT_EQ(rig.control->consumeErrorMessage(),
        QStringLiteral("Recording has stopped because destination drive is low on space. Recording saved as \"")
            + recording + QStringLiteral("\"."))
        << "the full path, so it can be found";
    EXPECT_TRUE(QFile::exists(recording));
    QFile::remove(recording);
}

TEST(RecorderControl, EmbeddedRecordingsAreNumberedInTheDevicesSessionsFolder)
{
    RecorderRig rig(true);
    rig.selectDevice(1);
    const QDir sessions(QDir(rig.device.path()).filePath(QStringLiteral("Sessions")));
    ASSERT_TRUE(QDir().mkpath(sessions.path()));
    for (const char* present : { "Session-0001.wav", "Session-0002.wav" }) {
        QFile file(sessions.filePath(QString::fromLatin1(present)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    rig.setState(rig.at("Record"), true);
    ASSERT_EQ(rig.block->state(), ChannelRecorder::Recording);
    EXPECT_EQ(rig.control->recordingFile().fileName(), QStringLiteral("Session-0003.wav"));
    rig.feed(0.2);
    // A name that leaves the folder is refused: the recording keeps its own (numbered) name.
    ulvo::refptr<Translator> holder;
    rig.as<StringTranslator>(rig.at("FileName"), holder)->setString(QStringLiteral("../x"));
    rig.setState(rig.at("Record"), false);
    EXPECT_FALSE(QFile::exists(QDir(rig.device.path()).filePath(QStringLiteral("x.wav"))));
    EXPECT_FALSE(QFile::exists(QDir(rig.device.path()).filePath(QStringLiteral("x"))));
    EXPECT_TRUE(QFile::exists(sessions.filePath(QStringLiteral("Session-0003.wav"))));

    rig.setState(rig.at("Record"), true);
    rig.feed(0.2);
    rig.as<StringTranslator>(rig.at("FileName"), holder)->setString(QStringLiteral("Opening"));
    rig.setState(rig.at("Record"), false);
    EXPECT_TRUE(QFile::exists(sessions.filePath(QStringLiteral("Opening.wav"))));
}

TEST(RecorderControl, AnUnusableDeviceFolderIsReported)
{
    RecorderRig rig(true);
    // A file where the "Sessions" folder belongs: no folder can be made there, not even by root.
    QFile blocker(QDir(rig.device.path()).filePath(QStringLiteral("Sessions")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rig.selectDevice(1);
    rig.setState(rig.at("Record"), true);
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Idle);
    EXPECT_FALSE(rig.state(rig.at("Active")));
    EXPECT_EQ(rig.control->consumeErrorMessage(),
        QStringLiteral("Unable to create destination directory on the selected device"));
}

TEST(RecorderControl, AbortForgetsTheRecordingAndReturnsToOff)
{
    RecorderRig rig;
    rig.setState(rig.at("Record"), true);
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    rig.feed(0.2);
    rig.setState(rig.at("Abort"), true);
    EXPECT_FALSE(rig.state(rig.at("Abort")));
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Idle);
    EXPECT_TRUE(rig.control->recordingFile().filePath().isEmpty());
    EXPECT_TRUE(QFile::exists(recording)) << "abort deletes no file";
    QFile::remove(recording);
}

TEST(RecorderControl, AnEmbeddedSaveUnderTheSameNameIsNumbered)
{
    RecorderRig rig(true);
    rig.selectDevice(1);
    rig.setState(rig.at("Record"), true);
    ASSERT_EQ(rig.control->recordingFile().fileName(), QStringLiteral("Session-0001.wav"));
    rig.feed(0.2);
    rig.setState(rig.at("Record"), false);
    const QDir sessions(QDir(rig.device.path()).filePath(QStringLiteral("Sessions")));
    EXPECT_TRUE(QFile::exists(sessions.filePath(QStringLiteral("Session-0001_1.wav"))))
        << sessions.entryList().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(sessions.filePath(QStringLiteral("Session-0001.wav"))));
}

TEST(RecorderControl, AMoveThatFailsKeepsTheRecordingAndNamesBothPaths)
{
    RecorderRig rig;
    // A folder where the file should go: rename(2) refuses to replace it.
    const QString target = QDir(rig.device.path()).filePath(QStringLiteral("taken.wav"));
    ASSERT_TRUE(QDir().mkpath(QDir(target).filePath(QStringLiteral("inside"))));
    rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(target));
    rig.setState(rig.at("Record"), true);
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    rig.feed(0.2);
    rig.setState(rig.at("Record"), false);
    const QString message = rig.control->consumeErrorMessage();
    EXPECT_TRUE(message.contains(target)) << message.toStdString();
    EXPECT_TRUE(message.contains(recording)) << message.toStdString();
    EXPECT_TRUE(QFile::exists(recording)) << "the recording stays where it was made";
    EXPECT_TRUE(QFileInfo(target).isDir());
    QFile::remove(recording);
}

TEST(RecorderControl, RecordOnWhilePausedDoesNotResume)
{
    RecorderRig rig;
    rig.setState(rig.at("Record"), true);
    const QFileInfo recording = rig.control->recordingFile();
    rig.control->pauseRecording();
    ASSERT_EQ(rig.block->state(), ChannelRecorder::Prepared);
    EXPECT_TRUE(rig.state(rig.at("Active")));
    rig.setState(rig.at("Record"), false);
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Prepared) << "Off while paused does nothing";
    rig.setState(rig.at("Record"), true);
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Prepared);
    EXPECT_EQ(rig.control->consumeErrorMessage(),
        QStringLiteral("Unable to start recording; could not open file for writing."));
    EXPECT_EQ(rig.control->recordingFile(), recording) << "the paused recording keeps its file";
    EXPECT_EQ(recording.absoluteDir().entryList(QDir::Files).size(), 1) << "no stray empty file is left";
    rig.control->resumeRecording();
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Recording);
}

TEST(RecorderControl, AWriterErrorStopsTheRecordingAndReportsIt)
{
    RecorderRig rig;
    int failed = 0;
    QObject::connect(rig.control.get(), &RecorderControl::recordingFailed, [&failed]() { ++failed; });
    rig.setState(rig.at("Record"), true);
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    rig.feed(0.2);
    rig.control->onRecorderError(ChannelRecorder::kOverflow);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Idle);
    EXPECT_EQ(rig.control->consumeErrorMessage(),
        QStringLiteral(
            "Recording was stopped because drive speed is too slow to record. Please record to another drive."));
    EXPECT_TRUE(QFile::exists(recording));
    // One that arrives after the recording was cleared is still reported.
    rig.control->onRecorderError(ChannelRecorder::kWriteFailed);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(rig.control->consumeErrorMessage(), QStringLiteral("Error when writing to device."));
    QFile::remove(recording);
}

TEST(RecorderControl, RecordFromAControllerThreadRunsOnTheMainThread)
{
    RecorderRig rig;
    std::thread controller([&rig]() { rig.setState(rig.at("Record"), true); });
    controller.join();
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Idle) << "nothing starts on the controller's thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.block->state(), ChannelRecorder::Recording);
    rig.control->stopRecording(false);
    rig.control->clearRecording(true);
}

// Answers like a file dialog: events (queued controller changes) run while it is open.
class EventRunningPrompt : public RecorderSavePrompt
{
public:
    EventRunningPrompt(QString answer, std::function<void()> whileOpen)
        : m_answer(std::move(answer))
        , m_whileOpen(std::move(whileOpen))
    {
    }
    QString askSavePath(const QString&, const QString&, const QString&) override
    {
        m_whileOpen();
        QCoreApplication::processEvents();
        return m_answer;
    }

private:
    const QString m_answer;
    const std::function<void()> m_whileOpen;
};

TEST(RecorderControl, ALatePartOfAnEarlierRecordingIsNotSavedWithTheNextOne)
{
    RecorderRig rig;
    const QString saved = QDir(rig.device.path()).filePath(QStringLiteral("B.wav"));
    rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(saved));
    rig.setState(rig.at("Record"), true);
    const QDir folder = rig.control->recordingFile().absoluteDir();
    // The earlier recording's writer reports a part only after it was forgotten.
    const QString stale = folder.filePath(QStringLiteral("Session_earlier.part2.wav"));
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::thread writer([&rig]() { emit rig.block->recordSplit(QStringLiteral("Session_earlier.part2.wav")); });
    writer.join();
    QCoreApplication::processEvents();
    rig.feed(0.2);
    rig.control->idle();
    EXPECT_TRUE(rig.control->partFiles().isEmpty());
    rig.setState(rig.at("Record"), false);
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_FALSE(QFile::exists(QDir(rig.device.path()).filePath(QStringLiteral("B.part2.wav"))));
    EXPECT_TRUE(QFile::exists(stale)) << "someone else's part is neither renamed nor deleted";
    QFile::remove(stale);
}

TEST(RecorderControl, AWriterErrorReportedAtTheStopDoesNotDropTheSave)
{
    RecorderRig rig;
    const QString saved = QDir(rig.device.path()).filePath(QStringLiteral("B.wav"));
    rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(saved));
    rig.setState(rig.at("Record"), true);
    rig.feed(0.5);
    std::thread writer([&rig]() { emit rig.block->error(ChannelRecorder::kOverflow); });
    writer.join();
    rig.setState(rig.at("Record"), false);
    EXPECT_TRUE(QFile::exists(saved)) << "the recording is saved with the error reported";
    EXPECT_EQ(rig.control->consumeErrorMessage(),
        QStringLiteral(
            "Recording was stopped because drive speed is too slow to record. Please record to another drive."));
}

TEST(RecorderControl, AnAbortArrivingWhileTheSavePromptIsOpenWaitsForTheSave)
{
    RecorderRig rig;
    const QString saved = QDir(rig.device.path()).filePath(QStringLiteral("B.wav"));
    rig.control->setSavePrompt(std::make_shared<EventRunningPrompt>(saved, [&rig]() {
        std::thread controller([&rig]() { rig.setState(rig.at("Abort"), true); });
        controller.join();
    }));
    rig.setState(rig.at("Record"), true);
    const QString first = rig.control->recordingFile().absoluteFilePath();
    rig.feed(0.5);
    rig.setState(rig.at("Record"), false);
    QCoreApplication::processEvents();
    const blockstest::WavFile wav = blockstest::readWav(saved);
    ASSERT_TRUE(wav.ok) << "the save went ahead";
    EXPECT_NEAR(static_cast<double>(wav.frames()) / kRate, 0.5, 0.05);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(rig.state(rig.at("Abort"))) << "the abort ran after the save";
    EXPECT_TRUE(rig.control->recordingFile().filePath().isEmpty());
}

TEST(RecorderControl, AFailedFirstMoveKeepsThePartsWithIt)
{
    RecorderRig rig;
    const QString target = QDir(rig.device.path()).filePath(QStringLiteral("taken.wav"));
    ASSERT_TRUE(QDir().mkpath(QDir(target).filePath(QStringLiteral("inside"))));
    rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(target));
    rig.block->setFileSizeLimit(ChannelRecorder::kMinFileBytes);
    rig.setState(rig.at("Record"), true);
    const QFileInfo recording = rig.control->recordingFile();
    rig.feed(1.0);
    rig.setState(rig.at("Record"), false);
    const QString message = rig.control->consumeErrorMessage();
    EXPECT_TRUE(message.contains(recording.absoluteFilePath())) << message.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(rig.device.path()).filePath(QStringLiteral("taken.part2.wav"))));
    EXPECT_TRUE(QFile::exists(recording.absoluteDir().filePath(recording.completeBaseName() + ".part2.wav")))
        << recording.absoluteDir().entryList().join(QLatin1Char(' ')).toStdString();
    QDir(recording.absolutePath()).removeRecursively();
}

TEST(RecorderControl, ARefusedSaveAnswerNamesWhereTheRecordingIs)
{
    RecorderRig rig;
    rig.control->setSavePrompt(std::make_shared<AnsweringPrompt>(rig.device.path() + QStringLiteral("/..")));
    rig.setState(rig.at("Record"), true);
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    rig.feed(0.2);
    rig.setState(rig.at("Record"), false);
    const QString message = rig.control->consumeErrorMessage();
    EXPECT_TRUE(message.contains(recording)) << message.toStdString();
    EXPECT_TRUE(QFile::exists(recording));
    QFile::remove(recording);
}

TEST(RecorderControl, ACopyToAnotherDriveNeverWritesThroughAPlantedName)
{
    QTemporaryDir folder;
    const std::filesystem::path base(folder.path().toStdString());
    const std::filesystem::path source = base / "source.wav";
    const std::filesystem::path target = base / "target.wav";
    const std::filesystem::path victim = base / "victim";
    const auto write = [](const std::filesystem::path& path, const char* text) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs(text, out);
        std::fclose(out);
    };
    write(source, "recorded");
    write(victim, "victim");
    // Names another user could plant in a shared folder.
    std::filesystem::create_symlink(victim, base / "target.wav.saving");
    std::filesystem::create_symlink(victim, target);
    std::error_code error;
    ASSERT_TRUE(RecorderControl::copyAndReplace(source, target, error)) << error.message();
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(std::filesystem::file_size(target), 8u);
    EXPECT_EQ(std::filesystem::file_size(victim), 6u) << "nothing was written through a link";
    EXPECT_EQ(std::filesystem::file_size(source), 8u) << "the caller removes the source";
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(base))
        ++entries;
    EXPECT_EQ(entries, 4) << "no temporary is left";
    EXPECT_FALSE(RecorderControl::copyAndReplace(base / "missing.wav", base / "other.wav", error));
    EXPECT_FALSE(std::filesystem::exists(base / "other.wav"));
}

// --- the recording view over the recorder ----------------------------------------

using View = RecordingViewStateController;

// Counts a signal of the view wherever it is raised.
struct SignalCount {
    template <class Signal>
    SignalCount(View* view, Signal signal)
        : connection(QObject::connect(
            view, signal, view, [this] { ++n; }, Qt::DirectConnection))
    {
    }
    ~SignalCount() { QObject::disconnect(connection); }
    int count() const { return n.load(); }
    std::atomic<int> n { 0 };
    QMetaObject::Connection connection;
};

// Pumps the main thread (where the recorder's signals arrive) until the view
// has processed every event posted and the condition holds.
bool settle(
    const ulvo::refptr<View>& view, const std::function<bool()>& condition = [] { return true; })
{
    QElapsedTimer timer;
    timer.start();
    // Settled once a pass of the main thread's events (the recorder's
    // notifications of what the last event did) posts nothing new.
    for (;;) {
        QCoreApplication::processEvents();
        if (view->pendingEvents() == 0 && !view->isProcessingEvent() && condition())
            return true;
        if (timer.elapsed() > 60000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool postAndSettle(const ulvo::refptr<View>& view, View::Event event, View::State expected)
{
    view->processEvent(event);
    return settle(view, [&] { return view->state() == expected; });
}

TEST(RecordingView, StartPauseResumeStopSaveMakeTheFile)
{
    RecorderRig rig(true);
    const ulvo::refptr<View> view(new View(rig.control.get()));
    EXPECT_EQ(view->state(), View::DriveSelect);
    // The one device is chosen by opening the view.
    ASSERT_TRUE(postAndSettle(view, View::Open, View::Ready));
    ASSERT_TRUE(postAndSettle(view, View::Start, View::Recording));
    ASSERT_EQ(rig.block->state(), ChannelRecorder::Recording);
    rig.feed(0.2);
    ASSERT_TRUE(postAndSettle(view, View::Pause, View::Paused));
    ASSERT_TRUE(postAndSettle(view, View::Resume, View::Recording));
    rig.feed(0.2);
    ASSERT_TRUE(postAndSettle(view, View::Stop, View::Stopped));
    ASSERT_TRUE(postAndSettle(view, View::Save, View::FilenamePrompt));
    ulvo::refptr<Translator> holder;
    rig.as<StringTranslator>(rig.at("FileName"), holder)->setString(QStringLiteral("Take"));
    ASSERT_TRUE(postAndSettle(view, View::OK, View::Result));
    EXPECT_TRUE(view->errorMessage().isEmpty()) << view->errorMessage().toStdString();
    const QDir sessions(QDir(rig.device.path()).filePath(QStringLiteral("Sessions")));
    EXPECT_TRUE(QFile::exists(sessions.filePath(QStringLiteral("Take.wav"))));
    // After a save the device is still chosen.
    ASSERT_TRUE(postAndSettle(view, View::OK, View::Ready));
}

TEST(RecordingView, EventsPostedBackToBackAreProcessedInOrder)
{
    RecorderRig rig(true);
    const ulvo::refptr<View> view(new View(rig.control.get()));
    // Reversed, the Stop would find nothing recording and the Start would leave it recording.
    for (const View::Event event : { View::Open, View::Start, View::Stop })
        view->processEvent(event);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view->state(), View::Stopped);
    for (const View::Event event : { View::Clear, View::OK })
        view->processEvent(event);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view->state(), View::Ready);
}

TEST(RecordingView, EventsThatDoNotApplyChangeNothingButStillShowProcessing)
{
    RecorderRig rig(true);
    const ulvo::refptr<View> view(new View(rig.control.get()));
    ASSERT_TRUE(postAndSettle(view, View::Open, View::Ready));
    const struct {
        View::Event event;
        View::State state;
    } rows[] = { { View::Pause, View::Ready }, { View::Resume, View::Ready }, { View::Stop, View::Ready },
        { View::Save, View::Ready }, { View::Clear, View::Ready }, { View::Cancel, View::Ready },
        { View::Close, View::Ready }, { static_cast<View::Event>(0), View::Ready } };
    for (const auto& row : rows) {
        SignalCount processing(view.get(), &View::isProcessingEventChanged);
        SignalCount states(view.get(), &View::stateChanged);
        view->processEvent(row.event);
        ASSERT_TRUE(settle(view, [&] { return processing.count() >= 2; })) << row.event;
        EXPECT_EQ(view->state(), row.state) << row.event;
        EXPECT_EQ(processing.count(), 2) << row.event;
        EXPECT_EQ(states.count(), 0) << row.event;
        EXPECT_EQ(rig.block->state(), ChannelRecorder::Idle) << row.event;
    }
    // Back with exactly one device closes the view and stays ready.
    SignalCount closes(view.get(), &View::backShouldClose);
    view->processEvent(View::Back);
    ASSERT_TRUE(settle(view, [&] { return closes.count() == 1; }));
    EXPECT_EQ(view->state(), View::Ready);
}

TEST(RecordingView, AFailedStartShowsTheRecordersErrorAndDeselectsTheDevice)
{
    RecorderRig rig(true);
    // A file where the "Sessions" folder belongs: the recording cannot start.
    QFile blocker(QDir(rig.device.path()).filePath(QStringLiteral("Sessions")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ulvo::refptr<View> view(new View(rig.control.get()));
    ASSERT_TRUE(postAndSettle(view, View::Open, View::Ready));
    ASSERT_TRUE(postAndSettle(view, View::Start, View::Result))
        << view->state() << " " << view->errorMessage().toStdString();
    EXPECT_EQ(view->errorMessage(), QStringLiteral("Unable to create destination directory on the selected device"));
    EXPECT_FALSE(rig.control->deviceIsSet());
    // Acknowledged, the error goes; no device is chosen any more.
    EXPECT_TRUE(postAndSettle(view, View::OK, View::DriveSelect))
        << view->state() << " " << view->errorMessage().toStdString();
    EXPECT_TRUE(view->errorMessage().isEmpty());
}

TEST(RecordingView, ADriveRemovedWhileRecordingEndsInTheResultAndKeepsTheRecording)
{
    RecorderRig rig(true);
    const ulvo::refptr<View> view(new View(rig.control.get()));
    ASSERT_TRUE(postAndSettle(view, View::Open, View::Ready));
    ASSERT_TRUE(postAndSettle(view, View::Start, View::Recording));
    rig.feed(0.2);
    const QString recording = rig.control->recordingFile().absoluteFilePath();
    ASSERT_FALSE(recording.isEmpty());
    // The device list loses its choice, as when the drive goes.
    rig.selectDevice(0);
    ASSERT_TRUE(settle(view, [&] { return view->state() == View::Result; }));
    EXPECT_TRUE(QFile::exists(recording)) << "what was recorded so far is kept";
}

TEST(RecordingView, AReplacedViewFinishesItsEventsAndTheNewOneStartsOver)
{
    RecorderRig rig(true);
    ulvo::refptr<View> view(new View(rig.control.get()));
    std::atomic<bool> oldViewGone { false };
    QObject::connect(
        view.get(), &QObject::destroyed, view.get(), [&oldViewGone] { oldViewGone = true; }, Qt::DirectConnection);
    view->processEvent(View::Open);
    const ulvo::refptr<View> replacement(new View(rig.control.get()));
    view.reset();
    EXPECT_EQ(replacement->state(), View::DriveSelect);
    ASSERT_TRUE(postAndSettle(replacement, View::Open, View::Ready));
    // The old view goes once its own events are over, before the recorder does.
    ASSERT_TRUE(settle(replacement, [&] { return oldViewGone.load(); }));
}

} // namespace
