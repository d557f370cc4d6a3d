// A generated kit played through the one part renderer, enginetool part,
// into a WAV file that the test reads back: onsets at their events, and a
// reversed slice as the time mirror of the forward one.
#include "testsupport/besideprogram.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

constexpr int kRate = 44100;

bool sox(const QStringList& arguments)
{
    QProcess process;
    process.start("sox", arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// The left channel of a 32-bit float stereo WAV file the tool wrote.
std::vector<float> readLeft(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray bytes = file.readAll();
    const int data = bytes.indexOf("data");
    std::vector<float> left;
    if (data < 0)
        return left;
    for (int at = data + 8; at + 8 <= bytes.size(); at += 8) {
        float v = 0.0f;
        std::memcpy(&v, bytes.constData() + at, 4);
        left.push_back(v);
    }
    return left;
}

QJsonObject runPart(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part", "DrumModule" } + arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

TEST(DrumKitTool, SixteenPadsSoundWithinAFrameOfTheirNotes)
{
    QTemporaryDir dir;
    QFile events(dir.filePath("events.txt"));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    for (int pad = 0; pad < 16; ++pad) {
        const QString wav = dir.filePath(QStringLiteral("pad%1.wav").arg(pad));
        ASSERT_TRUE(sox({ "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.05", "sine",
            QString::number(200 + 50 * pad) }));
        events.write(QStringLiteral("at 0 data %1 text:%2\n").arg(1302 + 15 * pad).arg(wav).toUtf8());
        events.write(QStringLiteral("at %1 note %2 127\n").arg(0.1 + 0.15 * pad).arg(48 + pad).toUtf8());
    }
    events.close();
    const QString out = dir.filePath("kit.wav");
    const QJsonObject json
        = runPart({ "--seconds", "2.7", "--events", dir.filePath("events.txt"), "--out", out, "--json" });
    EXPECT_EQ(json.value("nonFinite").toInt(), 0);
    const std::vector<float> left = readLeft(out);
    ASSERT_GE(left.size(), static_cast<std::size_t>(2.6 * kRate));
    for (int pad = 0; pad < 16; ++pad) {
        const long event = std::lround((0.1 + 0.15 * pad) * kRate);
        long onset = -1;
        for (long k = event - 2000; k < event + 2000; ++k) {
            if (std::fabs(left[static_cast<std::size_t>(k)]) > 1e-6f) {
                onset = k;
                break;
            }
        }
        EXPECT_LE(std::labs(onset - event), 1) << "pad " << pad + 1;
        float peak = 0.0f;
        for (long k = event; k < event + 2205; ++k)
            peak = std::max(peak, std::fabs(left[static_cast<std::size_t>(k)]));
        EXPECT_GT(peak, 0.05f) << "pad " << pad + 1;
    }
    const QJsonObject realtime = json.value("realtime").toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(key).toInt(), 0) << key;
}

TEST(DrumKitTool, AReversedSliceIsTheTimeMirrorOfTheForwardOne)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("chirp.wav");
    ASSERT_TRUE(
        sox({ "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "100-2000", "vol", "0.5" }));
    // The slice 0.25 .. 0.5 of the second.
    QByteArray view(20, '\0');
    const double start = 0.25;
    const double end = 0.5;
    const std::int32_t marker = 1;
    std::memcpy(view.data(), &start, 8);
    std::memcpy(view.data() + 8, &end, 8);
    std::memcpy(view.data() + 16, &marker, 4);
    std::vector<float> takes[2];
    for (int reverse = 0; reverse < 2; ++reverse) {
        const QString out = dir.filePath(QStringLiteral("take%1.wav").arg(reverse));
        QFile events(dir.filePath("events.txt"));
        ASSERT_TRUE(events.open(QIODevice::WriteOnly | QIODevice::Truncate));
        events.write(QStringLiteral("at 0 data 1302 text:%1\nat 0 data 1303 %2\nat 0.1 note 48 127\n")
                         .arg(wav, QString::fromLatin1(view.toHex()))
                         .toUtf8());
        events.close();
        (void)runPart({ "--seconds", "0.5", "--events", dir.filePath("events.txt"), "--param",
            QStringLiteral("A1_Reverse=%1").arg(reverse), "--param", "A_Decay=1", "--out", out, "--json" });
        takes[reverse] = readLeft(out);
        ASSERT_GE(takes[reverse].size(), static_cast<std::size_t>(0.45 * kRate));
    }
    // Compare the slice's middle (the filter's start-up aside) with the mirrored take.
    const long first = std::lround(0.1 * kRate);
    const long length = std::lround(0.25 * kRate);
    double dot = 0.0, forward = 0.0, backward = 0.0;
    for (long k = 2000; k < length - 2000; ++k) {
        const double a = takes[0][static_cast<std::size_t>(first + k)];
        const double b = takes[1][static_cast<std::size_t>(first + length - 1 - k)];
        dot += a * b;
        forward += a * a;
        backward += b * b;
    }
    ASSERT_GT(forward, 0.0);
    EXPECT_GT(dot / std::sqrt(forward * backward), 0.95);
    EXPECT_NEAR(backward / forward, 1.0, 0.1);
}

} // namespace
