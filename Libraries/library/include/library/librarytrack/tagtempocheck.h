#pragma once
// The analysed tempo checked against the tempo in the file's tags.

#include <optional>

// The first of ½, ⅔, ¾, 1, 1.25, 4/3 and 2 times the analysed tempo that lies
// within 1 BPM of the tag's tempo, else the tag's tempo itself. None when the
// tag has no tempo (below 1) or one outside the tempos a user may set: the
// analysis then stands.
std::optional<double> tempoCheckedAgainstTag(double analysedTempo, int tagTempo);
