#pragma once
// Shared pieces of the modelled synths' tests: a stream, a block renderer and
// the runs of enginetool part measured by the python Goertzel scan.
#include "../parttooltest.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/qkdsp.h"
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

#ifdef ULVO_ENGINETOOL_PATH
using parttool::runPart;
using parttool::ToolRun;
#endif
using parttool::expectCleanRealtime;
using parttool::pitchOf;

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
