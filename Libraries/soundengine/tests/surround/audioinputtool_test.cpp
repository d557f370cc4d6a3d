// The audio input through enginetool part --host-in: a six-input host's
// channels reach the six output channels high-passed as the model says, the
// blocks report eight channels, the meter notices arrive through the idle
// passes and the render stays clean; a file that cannot be read is refused.
#include "../parttooltest.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace audioinputtooltest
{

constexpr const char* kScript = "surroundcheck.py";

TEST(AudioInputTool, HostInputsAreMixedInHighPassedAndMarkEightChannels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString host = dir.filePath("host.wav"), out = dir.filePath("out.wav");
    (void)parttool::python(kScript, { "make", host, "44100", "0.5", "11" });
    const QJsonObject run = parttool::runPartJson({ "AudioInput", "--rate", "44100", "--channels", "6", "--seconds",
        "0.5", "--in", "silence", "--host-in", host, "--out", out, "--json" });
    parttool::expectCleanRealtime(run);
    const QJsonArray formats = run.value("formats").toArray();
    ASSERT_FALSE(formats.isEmpty());
    for (const QJsonValue f : formats)
        EXPECT_EQ(f.toInt(), 15);
    int meterNotices = 0;
    for (const QJsonValue n : run.value("notices").toArray())
        meterNotices += n.toObject().value("id").toInt() == 2 ? 1 : 0;
    EXPECT_GT(meterNotices, 0);
    EXPECT_LT(parttool::python(kScript, { "hostin", host, out, "0" }), 1e-5);

    QProcess missing;
    missing.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "AudioInput", "--rate", "44100", "--seconds", "0.1", "--host-in", dir.filePath("none.wav"),
            "--json" });
    ASSERT_TRUE(missing.waitForFinished(60000));
    EXPECT_NE(missing.exitCode(), 0);
    EXPECT_TRUE(missing.readAllStandardError().contains("cannot read"));
}

} // namespace audioinputtooltest
