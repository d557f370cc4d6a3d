// The track data signal mapper: each detection signal of a track's data comes
// again with the track's id and path, read when the mapper's slot runs.
#include "testsupport/besideprogram.h"
#include "trackdata/readers/fileformats.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatasignalmapper.h"

#include "testsupport/pumpuntil.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

ulvo::refptr<ITrackData> trackData(const QString& path)
{
    return ulvo::refptr<ITrackData>(new FileTrackData(path, std::make_shared<ulvoFileFormats>()));
}

struct Row {
    const char* name;
    std::function<void(ITrackData&)> emitFromTrackData;
    // The mapper signal's arguments as expected (id -1 for a file outside the library).
    QVariantList expected;
};

} // namespace

TEST(SignalMapperTest, EachDetectionSignalArrivesWithIdAndPath)
{
    const QString path = QStringLiteral("/music/a.wav");
    const Row rows[] = {
        { "detectionStarted", [](ITrackData& t) { emit t.detectionStarted(); }, { path } },
        { "detectionStopped", [](ITrackData& t) { emit t.detectionStopped(); }, { -1, path } },
        { "detectionFinished", [](ITrackData& t) { emit t.detectionFinished(123.5); }, { -1, path, 123.5 } },
        { "detectionProgress", [](ITrackData& t) { emit t.detectionProgress(0.25); }, { -1, path, 0.25 } },
        { "detectionError", [](ITrackData& t) { emit t.detectionError(); }, { -1, path } },
    };
    const ulvo::refptr<ITrackData> data = trackData(path);
    const ulvo::refptr<ITrackDataSignalMapper> mapper(new ITrackDataSignalMapper(data));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QVariantList received;
        int count = 0;
        const auto record = [&](const QVariantList& arguments) {
            received = arguments;
            ++count;
        };
        QMetaObject::Connection connection;
        if (std::string(row.name) == "detectionStarted")
            connection = QObject::connect(
                mapper.get(), &ITrackDataSignalMapper::detectionStarted, [&](QString p) { record({ p }); });
        else if (std::string(row.name) == "detectionStopped")
            connection
                = QObject::connect(mapper.get(), &ITrackDataSignalMapper::detectionStopped, [&](int64_t id, QString p) {
                      record({ static_cast<qlonglong>(id), p });
                  });
        else if (std::string(row.name) == "detectionFinished")
            connection = QObject::connect(
                mapper.get(), &ITrackDataSignalMapper::detectionFinished, [&](int64_t id, QString p, double bpm) {
                    record({ static_cast<qlonglong>(id), p, bpm });
                });
        else if (std::string(row.name) == "detectionProgress")
            connection = QObject::connect(
                mapper.get(), &ITrackDataSignalMapper::detectionProgress, [&](int64_t id, QString p, double progress) {
                    record({ static_cast<qlonglong>(id), p, progress });
                });
        else
            connection
                = QObject::connect(mapper.get(), &ITrackDataSignalMapper::detectionError, [&](int64_t id, QString p) {
                      record({ static_cast<qlonglong>(id), p });
                  });
        row.emitFromTrackData(*data);
        QObject::disconnect(connection);
        EXPECT_EQ(count, 1);
        QVariantList expected = row.expected;
        if (expected.size() > 1)
            expected[0] = static_cast<qlonglong>(-1);
        EXPECT_EQ(received, expected);
    }
}

TEST(SignalMapperTest, ReportsFromAnotherThreadArriveOnTheMappersThread)
{
    const ulvo::refptr<ITrackData> data = trackData(QStringLiteral("/music/b.wav"));
    const ulvo::refptr<ITrackDataSignalMapper> mapper(new ITrackDataSignalMapper(data));
    QThread* receivedOn = nullptr;
    double bpm = 0.0;
    QObject::connect(
        mapper.get(), &ITrackDataSignalMapper::detectionFinished, mapper.get(), [&](int64_t, QString, double value) {
            receivedOn = QThread::currentThread();
            bpm = value;
        });
    std::unique_ptr<QThread> emitter(QThread::create([&data] { emit data->detectionFinished(128.0); }));
    emitter->start();
    emitter->wait();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return receivedOn != nullptr; }));
    EXPECT_EQ(receivedOn, QThread::currentThread());
    EXPECT_EQ(bpm, 128.0);
}

TEST(SignalMapperTest, AProgramEndsWithATrackDataReleaseStillPostedToItsMainThread)
{
    QProcess program;
    program.start(testsupport::besideProgram(ULVO_RELEASE_AT_EXIT_PATH), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool ended = program.waitForFinished(30000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the program hangs as it ends";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST(SignalMapperTest, WithoutTrackDataNothingIsConnected)
{
    const ulvo::refptr<ITrackDataSignalMapper> mapper(new ITrackDataSignalMapper(nullptr));
    EXPECT_EQ(mapper->trackData(), nullptr);
}

TEST(SignalMapperTest, AGoneMapperLeavesNoConnectionBehind)
{
    const ulvo::refptr<ITrackData> data = trackData(QStringLiteral("/music/c.wav"));
    int reports = 0;
    {
        const ulvo::refptr<ITrackDataSignalMapper> mapper(new ITrackDataSignalMapper(data));
        QObject::connect(mapper.get(), &ITrackDataSignalMapper::detectionError, [&](int64_t, QString) { ++reports; });
        emit data->detectionError();
        EXPECT_EQ(reports, 1);
    }
    emit data->detectionError();
    EXPECT_EQ(reports, 1);
}

TEST(SignalMapperTest, TheDefaultKeyInfoIsNone)
{
    const ulvo::refptr<ITrackData> data = trackData(QStringLiteral("/music/d.wav"));
    int mode = 7;
    EXPECT_EQ(data->ITrackData::getKeyInfo(mode), 0);
    EXPECT_EQ(mode, 0);
}
