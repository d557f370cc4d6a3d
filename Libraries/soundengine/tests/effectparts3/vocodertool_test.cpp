// The vocoder through enginetool part on a sox pink-noise modulator and
// sawtooth carrier, at the low rates where the engines run unreduced and at
// 192 kHz.
#include "../effectparts1/fx1tool.h"

#include "testsupport/sox.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace vocodertooltest
{

TEST(VocoderTool, RendersFiniteOutputAtLowAndHighRates)
{
    if (!testsupport::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* rate : { "16000", "8000", "192000" }) {
        const QString in = dir.filePath(QStringLiteral("in%1.wav").arg(rate));
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", rate, "-c", "2", "-b", "16", in, "synth", "1", "pinknoise", "sawtooth", "110",
                          "vol", "0.5" }),
            0);
        for (const char* mode : { "Digital", "Analog" }) {
            // Paced in real time (and counted) at 16 kHz only: the part's own test counts the rest.
            const QString what = QStringLiteral("%1 %2").arg(rate, mode);
            const bool counted = QString::fromLatin1(rate) == QLatin1String("16000");
            QStringList arguments { "Vocoder", "--rate", rate, "--seconds", counted ? "0.5" : "0.3", "--param",
                QStringLiteral("Mode=text:%1").arg(mode), "--param", "Formant=1", "--in", in };
            if (counted)
                arguments << "--realtime";
            const QString out = dir.filePath(QStringLiteral("out%1%2.wav").arg(rate, mode));
            arguments << "--out" << out;
            const QJsonObject run = fx1::runPart(arguments);
            // One mono result on both outputs, every sample finite.
            const QJsonObject channels = fx1::measure({ "channels", out });
            EXPECT_EQ(channels.value("nonFinite").toDouble(), 0.0) << qPrintable(what);
            EXPECT_EQ(channels.value("maxDiff").toDouble(), 0.0) << qPrintable(what);
            EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0) << qPrintable(what);
            EXPECT_GT(run.value("rms").toArray().at(0).toDouble(), 1e-3) << qPrintable(what);
            if (!counted)
                continue;
            EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0) << qPrintable(what);
            EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0) << qPrintable(what);
            EXPECT_EQ(run.value("realtime").toObject().value("logCalls").toDouble(), 0.0) << qPrintable(what);
        }
    }
}

} // namespace vocodertooltest
