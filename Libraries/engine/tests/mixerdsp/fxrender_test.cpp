// The offline renderer run as a program: the echo of a quarter beat at 120
// BPM, the same for every block split, nothing allocated while rendering.
#include "testsupport/besideprogram.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#ifdef ULVO_FXRENDER_PATH

namespace
{

QJsonObject runFxrender(const QStringList& arguments, int& exitCode, QString& errors)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_FXRENDER_PATH), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    errors = QString::fromLocal8Bit(process.readAllStandardError());
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

TEST(Fxrender, TheDelayEchoesAQuarterBeatLater)
{
    int exitCode = 0;
    QString errors;
    const QJsonObject figures
        = runFxrender({ "--block", "djfx.Delay", "--tempo", "120", "--param", "rate=0.25", "--input", "impulse",
                          "--seconds", "1", "--split", "1,7,64,512,1024", "--json" },
            exitCode, errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(figures["frames"].toInt(), 44100);
    EXPECT_EQ(figures["firstNonZero"].toInt(), 5513);
    EXPECT_EQ(figures["onsets"].toArray(), QJsonArray({ 5513 }));
    EXPECT_TRUE(figures["splitsIdentical"].toBool());
    EXPECT_EQ(figures["nonFinite"].toInt(), 0);
    EXPECT_EQ(figures["allocations"].toInt(), 0);
    EXPECT_EQ(figures["lockWaits"].toInt(), 0);
}

TEST(Fxrender, MeasuresTheFilterAndRefusesBadArguments)
{
    int exitCode = 0;
    QString errors;
    const QJsonObject figures = runFxrender({ "--block", "djfx.DualFilter", "--param", "freq=0.25", "--input",
                                                "sine:1094:-20", "--measure", "1094", "--json" },
        exitCode, errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_NEAR(figures["gainDb"].toObject()["1094"].toDouble(), -3.10, 0.05);

    const QStringList bad[] = {
        { "--block", "djfx.Nothing", "--json" },
        { "--block", "djfx.Delay", "--param", "nothing=1", "--json" },
        { "--block", "djfx.Delay", "--seconds", "1000", "--json" },
        { "--block", "djfx.Delay", "--block-size", "4096", "--json" },
        { "--block", "djfx.Delay", "--input", "sine:30000:-6", "--json" },
        { "--block", "djfx.Delay", "--input", "/nonexistent.wav", "--json" },
        { "--block", "djfx.Delay" },
    };
    runFxrender({ "--block", "djfx.Delay", "--input", "noise:1", "--seconds", "0.00001", "--json" }, exitCode, errors);
    EXPECT_EQ(exitCode, 2);
    EXPECT_TRUE(errors.contains("less than one frame")) << errors.toStdString();

    for (const QStringList& arguments : bad) {
        runFxrender(arguments, exitCode, errors);
        EXPECT_EQ(exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(errors.contains("fxrender: ")) << errors.toStdString();
    }
}

} // namespace

#endif
