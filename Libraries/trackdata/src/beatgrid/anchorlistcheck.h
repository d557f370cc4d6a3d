#pragma once
// The shape every anchor list of a grid must have before queries may run on
// it: at least two anchors, finite and strictly increasing sample and beat
// positions, beat counts that reach the next anchor, and stretches whose beat
// length is a normal positive number (so no conversion divides by zero).

#include "trackdata/beatgrid/beatanchor.h"

#include <vector>

// Null when the list has that shape; else what is wrong with it.
const char* findAnchorListFault(const std::vector<BeatAnchor>& anchors);
