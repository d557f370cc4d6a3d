#pragma once
// The deck effects on one deck of a slot, active and reset to a stream, and
// fxrender run on them.

#include "testsupport/besideprogram.h"
#include "../effects/effectstestsupport.h"

#include "testsupport/signallevel.h"
#include "ulvo/realtimescope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>

namespace algotest
{

using namespace effectstest;

// An effect made by `make` on one deck of a slot, active, reset to `info`.
template <class Algo> struct OneDeck {
    using Make = std::function<ulvo::refptr<VantorEffect>(ulvo::INode*, const QString&, StateMap*, const QString&)>;
    OneDeck(Make make, const char* type, float rate = 44100.0f, double bpm = 120.0, int maxFrames = 1024)
        : slot(1)
        , info(stream(rate, bpm, maxFrames))
        , effect(make(slot.node.get(), "DSP", slot.map.get(), type))
    {
        effect->init();
        effect->prepare(info);
        effect->dsp(0)->reset(&info);
        setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    }
    ~OneDeck() { effect->cleanForDestruction(true); }
    std::string path(const char* name) const { return std::string("/Slot1/DSP/") + name; }
    void value(const char* name, float v) { setNormalized(slot.map.get(), path(name), v); }
    void on(const char* name, bool v) { setOn(slot.map.get(), path(name), v); }
    void entry(const char* name, const QString& v) { setEntry(slot.map.get(), path(name), v); }
    Algo& algo() const { return *static_cast<Algo*>(effect->effectDsp(0)->algo()); }
    Stereo render(const Stereo& in, std::size_t split = 512, double beat0 = 0.0)
    {
        return renderBlocks(*effect->dsp(0), info, in, split, beat0);
    }
    Slot slot;
    qkStreamInfo info;
    ulvo::refptr<VantorEffect> effect;
};

// A sine given by its rate first, as these tests read best.
inline Stereo sineAt(double hz, double rate, std::size_t frames, float amplitude = 0.5f)
{
    return dsptest::sine(hz, amplitude, frames, rate);
}

using testsupport::rms;

#ifdef ULVO_FXRENDER_PATH
inline QByteArray runFxrenderRaw(const QStringList& arguments, int& exitCode, QString& errors)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_FXRENDER_PATH), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    errors = QString::fromLocal8Bit(process.readAllStandardError());
    return process.readAllStandardOutput();
}

inline QJsonObject runFxrender(const QStringList& arguments, int& exitCode, QString& errors)
{
    return QJsonDocument::fromJson(runFxrenderRaw(arguments, exitCode, errors)).object();
}

inline void expectClean(const QJsonObject& figures)
{
    EXPECT_EQ(figures["nonFinite"].toInt(-1), 0);
    EXPECT_EQ(figures["allocations"].toInt(-1), 0);
    EXPECT_EQ(figures["lockWaits"].toInt(-1), 0);
}
#endif

// Renders and resets `block` under the real-time guard; whether nothing was
// allocated, freed, waited for or logged.
template <class Render>::testing::AssertionResult realtimeClean(Render&& render)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        return ::testing::AssertionSuccess() << "this build counts no allocations";
    ulvo::RealtimeScope scope;
    render();
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    if (counts.clean())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << counts.allocations << " allocations, " << counts.frees << " frees, "
                                         << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

// Eight 512-frame blocks of a 440 Hz sine through `deck`, then the DSP's and
// the algorithm's reset and `more` (the effect's further reset work), under
// the real-time guard.
template <class Deck, class More>::testing::AssertionResult renderAndResetClean(Deck& deck, More&& more)
{
    Stereo in = sineAt(440.0, 44100.0, 4096);
    Stereo out = in;
    float* i[2] = { in.left.data(), in.right.data() };
    float* o[2] = { out.left.data(), out.right.data() };
    return realtimeClean([&] {
        for (int block = 0; block < 8; ++block) {
            long flags = 0;
            deck.effect->dsp(0)->audio(2, i, 2, o, 512, flags, block * 512);
        }
        (void)deck.effect->dsp(0)->reset(&deck.info);
        deck.algo().resetState();
        more();
    });
}

} // namespace algotest
