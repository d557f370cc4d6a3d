#pragma once
// A test folder ready for enginetool render with a library of the computer
// in it: the sox click track held with a grid of a given tempo, and copies of
// it held with grids of their own. The library is made and closed before the
// tool opens it. Skipped where sox is not installed.

#include "../deck/enginetoolrun.h"
#include "clicktrack.h"
#include "tracklibrary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace decktest
{

struct ClickTrackLibraryTest : ::testing::Test {
    QTemporaryDir folder;
    QString wav;
    QString libraryFolder;

    // The click track with a grid of `bpm`, and each copy (file name, tempo) with its own.
    void makeLibrary(double bpm, const std::vector<std::pair<QString, double>>& copies = {})
    {
        if (!deckcontroltest::haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(makeRenderFolders(folder));
        wav = deckcontroltest::writeClickTrack(folder);
        ASSERT_FALSE(wav.isEmpty());
        ASSERT_FALSE(wav.contains(' ')) << "a script word";
        std::vector<std::pair<QString, double>> tracks { { wav, bpm } };
        for (const auto& [name, tempo] : copies) {
            tracks.emplace_back(folder.filePath(name), tempo);
            ASSERT_TRUE(QFile::copy(wav, tracks.back().first));
        }
        const deckcontroltest::TrackLibrary library(folder.filePath("computer"));
        ASSERT_TRUE(library.opened());
        for (const auto& [path, tempo] : tracks) {
            ASSERT_TRUE(library.addTrack(path));
            ASSERT_TRUE(library.storeAnalysis(path,
                ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, deckcontroltest::kClickTrackSamples, 0.0, tempo, true))));
        }
        ASSERT_TRUE(library.waitForSaves());
        libraryFolder = folder.filePath("computer/Library");
    }
};

} // namespace decktest
