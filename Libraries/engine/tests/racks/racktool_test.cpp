#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun racktool(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_RACKTOOL_PATH), arguments);
    ToolRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(Racktool, RunsItsCommandsInOrder)
{
    testsupport::TempFolder folder;
    folder.write("Big.tfx", "x");
    folder.write("a.tfx", "x");
    folder.write("notes.txt", "x");
    const ToolRun run = racktool({ "--presets", folder.path(), "presets", "target", "/Engine/Rack1/EffectRackKnob1",
        "set", "/Engine/Mixer/Channel1/FxSend1", "On", "set", "/Engine/Rack1/Mode", "Riser", "get",
        "/Engine/Mixer/Channel1/FxSend1", "get", "/Engine/Mixer/Main/RiserFX1/Active", "target",
        "/Engine/Rack1/EffectRackKnob1", "target", "/Engine/Rack1/EffectRackKnob4Shift", "midi", "set",
        "/Engine/Rack1/EffectRackButton2", "On", "midi", "get", "/Engine/Mixer/Main/RiserFX1/PadState2", "set",
        "/Engine/Rack1/Mode", "Effects", "get", "/Engine/Mixer/Channel1/FxSend1", "target",
        "/Engine/Rack1/EffectButtonLabel1" });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList expected {
        "a",
        "Big",
        "notes.txt",
        "/Engine/Mixer/Fx/Bank1/Knob1",
        "/Engine/Mixer/Channel1/FxSend1=Off locked",
        "/Engine/Mixer/Main/RiserFX1/Active=Off",
        "/Engine/Mixer/Main/RiserFX1/PumperDepth",
        "/Engine/Mixer/Main/RiserFX1/Level",
        "1 90 31 7f 00",
        "1 80 30 00 00",
        "1 80 32 00 00",
        "/Engine/Mixer/Main/RiserFX1/PadState2=On",
        "/Engine/Mixer/Channel1/FxSend1=On",
        "-",
    };
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts), expected) << run.out.toStdString();
}

TEST(Racktool, SaysWhatItCouldNotDo)
{
    const struct {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        { { "get", "/Engine/Nothing" }, 1 },
        { { "set", "/Engine/Rack1/Mode", "Sideways" }, 1 },
        { { "target", "/Engine/Rack1/Mode" }, 1 },
        { { "get" }, 2 },
        { { "dance" }, 2 },
        { { "--presets" }, 2 },
    };
    for (const auto& c : cases) {
        const ToolRun run = racktool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

} // namespace
