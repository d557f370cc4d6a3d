#pragma once
// The real-time budget's render, shared by its test and its benchmark:
// tracks sox makes (plucked notes over pink noise, a tremolo each) and the
// enginetool script that plays them on key-locked track decks (tempo 126 over
// 120 BPM grids) looping 1, 2, 2 and 4 beats, optionally through five bank
// effects with every channel sending to both banks.

#include <QLatin1String>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport
{

// Makes track `k` (1 to 4) of `seconds` at `path`; false when sox failed.
inline bool makeLoopingTrack(const QString& path, int k, double seconds)
{
    const int note = 100 + 20 * k;
    return QProcess::execute("sox",
               { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "pluck",
                   QString::number(note), "pluck", QString::number(note * 3 / 2), "pinknoise", "tremolo",
                   QString::number(k + 1), "80", "vol", "0.3" })
        == 0;
}

// The script for `decks` decks (1 to 4); the effects need enginetool's --all-mixer.
inline QString loopingDecksScript(int decks, bool effects)
{
    QString script;
    const char* loops[] = { "4 5", "4 6", "6 8", "4 8" };
    for (int k = 1; k <= decks && k <= 4; ++k)
        script += QStringLiteral("at 0 event %1 tempo 126\nat 0 event %1 play force\nat 0.5 event %1 loop %2\n")
                      .arg(k)
                      .arg(QLatin1String(loops[k - 1]));
    if (!effects)
        return script;
    const char* types[] = { "FlangerSynced", "PhaserSynced", "Reverb", "DynDelaySynced", "TranceGate" };
    for (int i = 0; i < 5; ++i)
        script += QStringLiteral("at 0 set /Engine/Mixer/Fx/Bank%1/Slot%2/DSPType %3\n"
                                 "at 0.1 set /Engine/Mixer/Fx/Bank%1/Slot%2/DSP/Active On\n")
                      .arg(i / 3 + 1)
                      .arg(i % 3 + 1)
                      .arg(QLatin1String(types[i]));
    for (int k = 1; k <= decks; ++k)
        script += QStringLiteral(
            "at 0 set /Engine/Mixer/Channel%1/FxSend1 On\nat 0 set /Engine/Mixer/Channel%1/FxSend2 On\n")
                      .arg(k);
    return script;
}

} // namespace testsupport
