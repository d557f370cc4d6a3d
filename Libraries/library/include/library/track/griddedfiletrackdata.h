#pragma once
// A file's track data with a fixed grid from its first frame, for the tools
// and benchmarks that have no analyser: it can be synchronised. The grid is
// made with the track data, from its reader's rate and length, before any
// deck reads it; a file that does not decode keeps the unset grid.

#include "library/track/filetrackdata.h"

class GriddedFileTrackData : public FileTrackData
{
public:
    GriddedFileTrackData(const QString& path, std::shared_ptr<ulvoFileFormats> formats, double bpm);
    ~GriddedFileTrackData() override;
    bool canBeSynchronized() const override { return true; }
};
