#pragma once
// A real track deck control with a sox click track loaded and analysed
// (240 beats at 120 BPM), rendered block by block on the test thread at a
// sound card's pace, for the loop, auto-loop, saved-loop and beat-jump
// controls. The presses go straight to the properties, as a controller's.

#include "../deckcontrol/commandrig.h"

#include "engine/deck/events/deckevents.h"
#include "engine/deck/events/eventmanager.h"
#include "engine/deck/loopcontrol.h"
#include "engine/loops/autoloopcontrol.h"
#include "engine/loops/loopregionscontrol.h"
#include "engine/transport/playcuecontrol.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "state/translators/colortranslator.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/doubletranslator.h"
#include "testsupport/pumpuntil.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/loopdata.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace looptest
{

constexpr unsigned int kBlock = 512;
constexpr double kClickTrackSamples = 240 * 0.5 * 44100.0;

// 240 beats at 120 BPM: a short click on every beat, 2 minutes.
inline QString writeClickTrack(const QTemporaryDir& folder)
{
    const QString beat = folder.filePath("beat.wav");
    const QString path = folder.filePath("click.wav");
    const QStringList one { "-n", "-r", "44100", "-c", "2", "-b", "16", beat, "synth", "0.02", "square", "1000", "pad",
        "0", "0.48" };
    if (QProcess::execute("sox", one) != 0)
        return {};
    const QStringList all { beat, path, "repeat", "239" };
    return QProcess::execute("sox", all) == 0 ? path : QString();
}

// A file whose beat detection has finished: a 120 BPM grid from sample 0.
class AnalysedTrackData : public FileTrackData
{
public:
    AnalysedTrackData(const QString& path, std::shared_ptr<ulvoFileFormats> formats)
        : FileTrackData(path, std::move(formats))
    {
        setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, kClickTrackSamples, 0.0, 120.0, true)), false);
    }
    bool canBeSynchronized() const override { return true; }
};

// The same with data that cannot be synchronised (a track without a usable grid).
class UnsyncableTrackData : public AnalysedTrackData
{
public:
    using AnalysedTrackData::AnalysedTrackData;
    bool canBeSynchronized() const override { return false; }
};

template <class Data> class TrackDataFactory : public deckcontroltest::PathTrackDataFactory
{
public:
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        return ulvo::refptr<ITrackData>(new Data(path, fileFormats()));
    }
};

template <class Data = AnalysedTrackData> deckcontroltest::CommandRigServices withTrackData()
{
    deckcontroltest::CommandRigServices options;
    options.factory = ulvo::refptr<deckcontroltest::PathTrackDataFactory>(new TrackDataFactory<Data>);
    return options;
}

inline deckcontroltest::CommandRigServices analysed()
{
    return withTrackData<AnalysedTrackData>();
}

struct LoopRig : deckcontroltest::CommandRig {
    explicit LoopRig(const deckcontroltest::CommandRigServices& services = analysed())
        : CommandRig({}, services)
    {
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(static_cast<int>(kBlock));
        EXPECT_TRUE(control->trackDeck()->reset(&stream));
    }
    LoopControl& loops() const { return *control->loopControl(); }
    PlayCueControl& playCue() const { return *control->playCueControl(); }
    AutoLoopControl& autoLoop() const { return *control->loopControl()->autoLoopControl(); }
    LoopRegionsControl& regions() const { return *control->loopControl()->loopRegionsControl(); }
    double beat() const { return control->trackDeck()->getCurrentBeat(); }
    ulvo::refptr<LoopData> loopData() const
    {
        const ulvo::refptr<ITrackData> file = control->trackDeck()->getFile();
        return file ? file->loopData() : ulvo::refptr<LoopData>();
    }
    double number(const char* name) const
    {
        auto* t = as<DoubleTranslator>(track(name));
        return t ? t->value() : -999.0;
    }
    QString listText(const char* name) const
    {
        auto* t = as<StringListTranslator>(track(name));
        return t ? t->string() : QString();
    }
    QString colour(const char* name) const
    {
        auto* t = as<ColorTranslator>(track(name));
        return t ? t->string() : QString();
    }
    // A trigger press as a controller sends it (the control resets it).
    void trigger(const char* name) const { setOn(name, true); }
    void trigger(const std::string& name) const { setOn(name.c_str(), true); }

    void renderBlock()
    {
        float* out[2] = { left.data(), right.data() };
        control->trackDeck()->audio(0, nullptr, 2, out, kBlock, position, 0);
        position += kBlock;
        control->trackDeck()->eventManager()->idle();
        control->idle();
    }
    // Renders `seconds` at the pace of a sound card, so streaming keeps up.
    void render(double seconds)
    {
        const long blocks = std::lround(seconds * 44100.0 / kBlock);
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < blocks; ++i) {
            renderBlock();
            std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * kBlock * 1000000L / 44100));
        }
        (void)events();
    }
    // Renders until `condition` holds (the common long limit).
    [[nodiscard]] bool renderUntil(const std::function<bool()>& condition)
    {
        return testsupport::pumpUntil([&] {
            renderBlock();
            return condition();
        });
    }

    qkStreamInfo stream;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long position = 0;
};

} // namespace looptest
