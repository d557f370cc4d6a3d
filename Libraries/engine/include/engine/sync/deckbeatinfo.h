#pragma once
// What the network's beat information reads of a deck: all 0 for a deck
// type without a beat position.

struct DeckBeatInfo {
    double beat = 0.0;
    double beatLength = 0.0;
    double tempo = 0.0;
    double positionInSamples = 0.0;
};
