// The poly step sequencer's selection and clipboard commands of the editor.
#include "soundengine/parts/sequencers/polystepsequencer.h"

void PolyStepSequencer::selectionCommand(int code, int a, int b)
{
    (void)code;
    (void)a;
    (void)b;
}
