#include "library/track/griddedfiletrackdata.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/readers/audioformatreader.h"

#include <cmath>
#include <utility>

GriddedFileTrackData::GriddedFileTrackData(const QString& path, std::shared_ptr<ulvoFileFormats> formats, double bpm)
    : FileTrackData(path, std::move(formats))
{
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return;
    try {
        const std::shared_ptr<ulvoAudioFormatReader> reader = newReader(true);
        if (reader && reader->sampleRate() > 0 && reader->numFrames() > 0)
            setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(static_cast<double>(reader->sampleRate()),
                            static_cast<double>(reader->numFrames()), 0.0, bpm, true)),
                false);
    } catch (...) {
        // The deck's load reports the file that cannot be read.
    }
}

GriddedFileTrackData::~GriddedFileTrackData() = default;
