#pragma once
// What the program decides for every track deck when the deck is built; a
// deck keeps its settings for its whole life.

struct TrackDeckSettings {
    // False: every load plays unstretched (its reader makes no stretch
    // fader) and no stretcher is built ahead for the next load.
    bool stretchingAllowed = true;
    // False: a stereo track's frames leave the deck as its reader gives
    // them, without the 10 Hz DC filter (tools and tests that compare the
    // frames with the track's bit for bit).
    bool dcFilter = true;
    // Whether the configuration names the application "ULVODJ": handed to
    // each streaming source the deck builds, which takes the flag and plays
    // the same either way.
    bool ulvoDj = false;
};
