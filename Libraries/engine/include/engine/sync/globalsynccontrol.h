#pragma once
// The tempo every synchronised deck follows.

class GlobalSyncControl
{
public:
    // The range of tempos, in beats per minute, a user may set.
    static const double kMinUserEditableTempo;
    static const double kMaxUserEditableTempo;
};
