#pragma once
// The real-time budget's render, shared by its test and its benchmark:
// tracks sox makes (plucked notes over pink noise, a tremolo each) and the
// enginetool script that plays them on key-locked track decks (tempo 126 over
// 120 BPM grids) looping 1, 2, 2 and 4 beats, optionally through five bank
// effects with every channel sending to both banks, and optionally jumping
// (unforeseen jumps inside their loops, one deck every 0.37 s).

#include <QLatin1String>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>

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

// The jumps of `decks` decks from 2 s to `seconds`: deck by deck in turn, a
// jump a quarter to half a beat past its loop's start.
inline QString loopingDecksJumps(int decks, double seconds)
{
    QString script;
    const int starts[] = { 4, 4, 6, 4 };
    int n = 0;
    for (double t = 2.0; t < seconds - 1.0; t += 0.37, ++n) {
        const int k = n % decks + 1;
        script += QStringLiteral("at %1 event %2 jump %3\n")
                      .arg(t, 0, 'f', 3)
                      .arg(k)
                      .arg(starts[k - 1] + 0.25 + 0.125 * (n % 3));
    }
    return script;
}

// How many jumps loopingDecksJumps gives deck `k` (1 to `decks`).
inline int loopingDecksJumpCount(int decks, double seconds, int k)
{
    int count = 0;
    int n = 0;
    for (double t = 2.0; t < seconds - 1.0; t += 0.37, ++n)
        count += n % decks + 1 == k ? 1 : 0;
    return count;
}

// The script for `decks` decks (1 to 4); the effects need enginetool's --all-mixer.
inline QString loopingDecksScript(int decks, bool effects, bool jumps = false, double seconds = 60.0)
{
    QString script;
    const char* loops[] = { "4 5", "4 6", "6 8", "4 8" };
    for (int k = 1; k <= decks && k <= 4; ++k)
        script += QStringLiteral("at 0 event %1 tempo 126\nat 0 event %1 play force\nat 0.5 event %1 loop %2\n")
                      .arg(k)
                      .arg(QLatin1String(loops[k - 1]));
    if (jumps)
        script += loopingDecksJumps(std::min(decks, 4), seconds);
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
