// The poly step sequencer's editor commands: the command record (data 119)
// dispatched to the pointer gestures, the modifiers, and the pattern and
// selection commands. Runs on the editor's thread, never the audio thread.
#include "soundengine/parts/sequencers/polystepsequencer.h"

void PolyStepSequencer::mouseEdit(int code, int a, int b)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    switch (code) {
    case 0:
        release();
        return;
    case 1:
        horizontalMove(a);
        return;
    case 2:
        verticalMove(b);
        return;
    case 3:
        press(a, b);
        return;
    // The modifiers hold until the next release; the editor sends them before the press.
    case 77:
        m_extendModifier = true;
        m_resetModifier = true;
        return;
    case 78:
        m_resetModifier = true;
        return;
    case 79:
        m_fineAdjust = true;
        return;
    case 80:
        m_extendModifier = true;
        return;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 43:
    case 44:
    case 45:
    case 46:
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 76:
    case 81:
        selectionCommand(code, a, b);
        return;
    default:
        break;
    }
    if (code >= 47 && code <= 58) {
        selectionCommand(code, a, b);
        return;
    }
    const bool pattern = code == 11 || code == 12 || (code >= 25 && code <= 27) || (code >= 32 && code <= 42)
        || (code >= 59 && code <= 62) || (code >= 82 && code <= 89);
    if (pattern)
        patternCommand(code, a, b);
    // Every other code does nothing.
}
