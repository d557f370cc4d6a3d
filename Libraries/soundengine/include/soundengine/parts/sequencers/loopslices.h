#pragma once
// The slices of a loop the sequencer parts import: the loop is loaded
// through a patch's content cache and analysed (the sample keeps the beat
// analysis), and each slice's start in beats with its class bits comes back
// with the loop's end in beats. Editor side only: loading and analysing
// read files and allocate.

#include <utility>
#include <vector>

class ZqContent;

struct LoopSlices {
    // Start in beats from the loop start, class bits (the slice's tag).
    std::vector<std::pair<float, int>> slices;
    // The sample's length in beats at the analysed tempo; 0 when unknown.
    float loopEnd = 0.0f;
};

// Empty (no slices) when the path does not load as a sample or its analysis
// finds no slice or tempo.
LoopSlices loadLoopSlices(ZqContent& content, const char* path);
