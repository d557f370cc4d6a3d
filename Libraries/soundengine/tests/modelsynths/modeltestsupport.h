#pragma once
// Shared pieces of the modelled synths' tests: a stream, a block renderer and
// the runs of enginetool part measured by the python Goertzel scan.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/qkdsp.h"
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace modeltest
{

constexpr long kBlock = 512;

struct Stream {
    explicit Stream(float rate = 44100.0f, int block = kBlock)
    {
        info.setSampleRate(rate);
        info.setMaxFrames(block);
        info.setNumInputChannels(2);
        info.setNumOutputChannels(2);
    }
    qkStreamInfo info;
};

// Two output channels a part adds into, cleared before each block.
struct Outputs {
    explicit Outputs(long frames = kBlock)
        : left(static_cast<std::size_t>(frames))
        , right(static_cast<std::size_t>(frames))
    {
    }
    // Renders one block; answers the flags.
    long render(qkDSP& part, long frames = kBlock)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = { left.data(), right.data() };
        long flags = qkDSP::kFlagOutputSilent;
        part.render(out, out, frames, flags, 0);
        return flags;
    }
    float peak() const
    {
        float p = 0.0f;
        for (const float s : left)
            p = std::max(p, std::fabs(s));
        return p;
    }
    std::vector<float> left;
    std::vector<float> right;
};

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
};

#ifdef ULVO_ENGINETOOL_PATH
inline ToolRun runPart(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part" } + arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(arguments.join(' '));
    ToolRun run;
    run.exitCode = process.exitCode();
    run.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    if (run.exitCode != 0)
        ADD_FAILURE() << process.readAllStandardError().constData();
    return run;
}
#endif

// The strongest frequency between low and high Hz of a WAV's first channel.
inline double pitchOf(const QString& wav, double low, double high, double start = 0.1)
{
    QProcess process;
    process.start("python3",
        { testsupport::besideProgram(ULVO_PITCHOF_SCRIPT), wav, QString::number(low), QString::number(high),
            QString::number(start) });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput().trimmed().toDouble();
}

inline void expectCleanRealtime(const QJsonObject& json)
{
    EXPECT_EQ(json.value("nonFinite").toInt(), 0);
    const QJsonObject realtime = json.value("realtime").toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(key).toInt(), 0) << key;
}

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// An events-file line with a raw record of `bytes`.
inline QString recordLine(double seconds, const QByteArray& bytes)
{
    return QStringLiteral("at %1 record %2\n").arg(seconds).arg(QString::fromLatin1(bytes.toHex()));
}

} // namespace modeltest
