#pragma once
// An ordering of track columns turned into the column values of one
// (template) track that the queries sort by.

#include "librarian/tracks/trackcolumn.h"

namespace librarian
{

class Track;
class TrackCollection;

// The track's value of each column, in the ordering's order.
ValueBaseOrdering toValueBaseOrdering(Track& track, const TrackOrdering& ordering);
// The same for a list's collection: its list-position columns point at the
// collection's list (a prepare list is ordered by its own positions); a
// collection of no list (not playlist- or history-based) sorts by nothing,
// one not yet given its list by the plain columns.
ValueBaseOrdering toValueBaseOrdering(Track& track, const TrackOrdering& ordering, const TrackCollection& collection);

} // namespace librarian
