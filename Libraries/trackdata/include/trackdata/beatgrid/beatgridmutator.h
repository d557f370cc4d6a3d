#pragma once
// The edits of a beat grid's current anchors: building from a tempo and a
// first downbeat, moving the grid, inserting and deleting manual anchors.
//
// Each operation first checks its arguments and the collection, then checks
// the anchors it produced; a refused edit leaves the collection as it was and
// logs a warning. The tempo and downbeat operations rewrite only the first
// and the last anchor, so they are refused on grids with manual anchors.

#include "trackdata/beatgrid/beatanchorcollection.h"
#include "trackdata/beatgrid/beatgrid.h"

class BeatGridMutator
{
public:
    // How far (in beats) a deletion request may lie from the anchor it deletes.
    static constexpr double kDeletionWindowLengthInBeats = BeatGrid::kBeatsPerBar;

    // Changes the beat length everywhere; the current first downbeat stays a
    // downbeat at its position, the first anchor goes into the bar before the
    // track start and the last onto the first beat at or after the track end.
    // False when refused.
    static bool setTempo(BeatAnchorCollection& anchors, double tempo, double trackLength, double sampleRate);
    // Moves the first anchor by whole bars into the bar before the track start.
    static bool setFirstAnchorBeforeTrack(BeatAnchorCollection& anchors);
    // Puts the last anchor on the first beat at or after the track end.
    static bool setLastAnchorAfterTrack(BeatAnchorCollection& anchors, double trackLength);
    // Makes the sample position a downbeat. A position at or after the track
    // end, or one whose first bar line in the track would lie at or after the
    // track end, changes nothing (not a refusal). False when refused.
    static bool setDownbeat(BeatAnchorCollection& anchors, double downbeat, double trackLength);
    // The position moved by whole bars into [-barLength, 0).
    static double wrapPositionIntoFirstBarBeforeTrack(double barLength, double position);
    // Pins the whole beat nearest to the beat position to the sample position
    // where that beat position lies now. True when an anchor was inserted.
    static bool insertAnchorAtPositionInBeats(BeatAnchorCollection& anchors, double beats);
    // Deletes the nearest manual anchor when it lies within the deletion
    // window. True when an anchor was deleted.
    static bool deleteAnchorAtPositionInBeats(BeatAnchorCollection& anchors, double beats);
};
