// The poly step sequencer's pattern and step edit commands of the editor.
#include "soundengine/parts/sequencers/polystepsequencer.h"

void PolyStepSequencer::patternCommand(int code, int a, int b)
{
    (void)code;
    (void)a;
    (void)b;
}
