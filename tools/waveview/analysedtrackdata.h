#pragma once
// A file track data that counts as analysed once it has a valid beat grid,
// so the views draw its beats: the tracks analysed in this process and the
// synthetic tracks of the tests and the benchmark.

#include "library/track/filetrackdata.h"
#include "trackdata/beatgrid/beatgrid.h"

class AnalysedFileTrackData : public FileTrackData
{
public:
    using FileTrackData::FileTrackData;
    bool canBeSynchronized() const override
    {
        const ulvo::refptr<BeatGrid> grid = beatGrid();
        return grid && grid->isValid();
    }
};
