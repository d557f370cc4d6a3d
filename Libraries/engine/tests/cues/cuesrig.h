#pragma once
// A real track deck control over a sox click track (120 BPM, a grid from
// sample 0, analysed at load) with the scheme's shipped pad palette. The test
// thread is the main thread and renders the deck's blocks between presses.

#include "../deckcontrol/clicktrack.h"
#include "../deckcontrol/commandrig.h"

#include "engine/deck/quickcuecontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "state/translators/colortranslator.h"
#include "testsupport/pumpuntil.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <map>
#include <mutex>
#include <cmath>
#include <string>
#include <vector>

namespace cuestest
{

constexpr unsigned int kBlock = 512;
constexpr double kSamplesPerBeat = 22050.0;
inline const std::array<const char*, 8> kShippedPalette { "#f4d345", "#ef8130", "#9253c4", "#ce3232", "#87c63e",
    "#1ebc61", "#30c1b9", "#4b88e2" };

using deckcontroltest::AnalysedTrackData;
using deckcontroltest::writeClickTrack;
using AnalysedTrackDataFactory = deckcontroltest::AnalysedTrackDataFactory<>;

// Hands out one track data per path, as a library keeps a track's cues
// between loads.
class KeepingTrackDataFactory : public AnalysedTrackDataFactory
{
public:
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ulvo::refptr<ITrackData>& kept = m_kept[path];
        if (!kept)
            kept = AnalysedTrackDataFactory::getTrackData(path);
        return kept;
    }

private:
    std::mutex m_mutex;
    std::map<QString, ulvo::refptr<ITrackData>> m_kept;
};

inline deckcontroltest::CommandRigServices analysed(bool keeping = false)
{
    deckcontroltest::CommandRigServices options;
    options.factory = keeping ? ulvo::refptr<deckcontroltest::PathTrackDataFactory>(new KeepingTrackDataFactory)
                              : ulvo::refptr<deckcontroltest::PathTrackDataFactory>(new AnalysedTrackDataFactory);
    return options;
}

struct CuesRig : deckcontroltest::CommandRig {
    explicit CuesRig(bool keepingTrackData = false)
        : CommandRig({}, analysed(keepingTrackData))
    {
        for (int i = 0; i < 8; ++i)
            map->registerProperty("/Scheme/ActionPanel/PadPalette/Color" + std::to_string(i + 1),
                ColorTranslator::createInitialState(QColor(kShippedPalette[static_cast<std::size_t>(i)])), true);
        stream.setSampleRate(44100.0f);
        stream.setMaxFrames(static_cast<int>(kBlock));
        EXPECT_TRUE(control->trackDeck()->reset(&stream));
    }
    QuickCueControl& cues() const { return *control->quickCueControl(); }
    ulvo::refptr<CueData> cueData() const
    {
        const ulvo::refptr<ITrackData> t = control->trackData();
        return t ? t->cueData() : ulvo::refptr<CueData>();
    }
    static std::string cue(int number, const char* kind = "") { return "QuickCue" + std::to_string(number) + kind; }
    bool exists(int number) const { return isOn(cue(number, "Exists").c_str()); }
    QString name(int number) const { return text(cue(number, "Name").c_str()); }
    QString icon(int number) const { return text(cue(number, "Icon").c_str()); }
    int position(int number) const { return integer(cue(number, "Position").c_str()); }
    QColor colour(int number) const
    {
        auto* t = as<ColorTranslator>(track(cue(number, "Color").c_str()));
        return t ? t->color() : QColor();
    }
    // One block on the deck's audio side, under the real-time guard (its
    // counts add up in `audioCounts`), then the idle side.
    void renderBlock()
    {
        float* out[2] = { left.data(), right.data() };
        {
            ulvo::RealtimeScope scope;
            control->trackDeck()->audio(0, nullptr, 2, out, kBlock, frame, 0);
            const ulvo::RealtimeScope::Counts c = scope.counts();
            audioCounts.allocations += c.allocations;
            audioCounts.frees += c.frees;
            audioCounts.lockWaits += c.lockWaits;
            audioCounts.logCalls += c.logCalls;
        }
        frame += kBlock;
        control->trackDeck()->eventManager()->idle();
    }
    double beat() const { return control->trackDeck()->getCurrentBeat(); }
    // Jumps the paused deck to `beat` and waits until it stands there.
    [[nodiscard]] bool standAt(double beatPosition)
    {
        static_cast<void>(control->trackDeck()->eventManager()->scheduleEventForAudio(
            std::make_unique<JumpEvents::Jump>(beatPosition)));
        return testsupport::pumpUntil([&] {
            renderBlock();
            return std::abs(beat() - beatPosition) < 0.01;
        });
    }
    // A press on an empty hot cue, rendered until the hot cue exists.
    [[nodiscard]] bool create(int number)
    {
        setOn(cue(number).c_str(), true);
        setOn(cue(number).c_str(), false);
        return testsupport::pumpUntil([&] {
            renderBlock();
            return exists(number);
        });
    }

    qkStreamInfo stream;
    ulvo::RealtimeScope::Counts audioCounts;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long frame = 0;
};

} // namespace cuestest
