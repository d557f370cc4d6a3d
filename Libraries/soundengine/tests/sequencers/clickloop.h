#pragma once
// A loop the sequencer import tests slice: eight clicks, one per beat at
// 120 BPM (four seconds of 16-bit mono at 44.1 kHz), made with sox.

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace seqsupport
{

inline ::testing::AssertionResult writeClickLoop(const QString& wav)
{
    QProcess sox;
    sox.start("sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.01", "noise", "pad", "0", "0.49", "repeat",
            "7" });
    if (!sox.waitForFinished(30000))
        return ::testing::AssertionFailure() << "sox did not finish";
    if (sox.exitCode() != 0)
        return ::testing::AssertionFailure() << sox.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace seqsupport
