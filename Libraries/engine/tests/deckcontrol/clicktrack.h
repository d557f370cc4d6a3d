#pragma once
// The click track the transport, loop and cue tests play: 240 beats at
// 120 BPM written by sox, and track data whose beat detection has finished
// with a grid from sample 0.

#include "commandrig.h"

#include "library/track/filetrackdata.h"
#include "testsupport/sox.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace deckcontroltest
{

constexpr double kClickTrackSamples = 240 * 0.5 * 44100.0;

// A short click on every beat, 2 minutes; empty when sox fails.
inline QString writeClickTrack(const QTemporaryDir& folder)
{
    const QString beat = folder.filePath("beat.wav");
    const QString path = folder.filePath("click.wav");
    const QStringList one { "-n", "-r", "44100", "-c", "2", "-b", "16", beat, "synth", "0.02", "square", "1000", "pad",
        "0", "0.48" };
    if (testsupport::sox(one) != 0)
        return {};
    const QStringList all { beat, path, "repeat", "239" };
    return testsupport::sox(all) == 0 ? path : QString();
}

// A case with the click track written into a folder of its own; skipped
// where sox is not installed.
class ClickTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        path = writeClickTrack(folder);
        ASSERT_FALSE(path.isEmpty());
    }
    // Whether the base set-up left the case to run.
    bool clickTrackReady() const { return !IsSkipped() && !HasFatalFailure(); }

    QTemporaryDir folder;
    QString path;
};

class AnalysedTrackData : public FileTrackData
{
public:
    static constexpr double kSamples = kClickTrackSamples;
    AnalysedTrackData(const QString& path, std::shared_ptr<ulvoFileFormats> formats)
        : FileTrackData(path, std::move(formats))
    {
        setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, kSamples, 0.0, 120.0, true)), false);
    }
    bool canBeSynchronized() const override { return true; }
};

// Hands out a new `Data` for every path.
template <class Data = AnalysedTrackData> class AnalysedTrackDataFactory : public PathTrackDataFactory
{
public:
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        return ulvo::refptr<ITrackData>(new Data(path, fileFormats()));
    }
};

} // namespace deckcontroltest
