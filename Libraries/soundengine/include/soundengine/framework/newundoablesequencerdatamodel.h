#pragma once
// The interface through which an editor drives a sequencer part's undo. A
// part hands out its implementation through getData; the implementation
// holds only its owning part and forwards to it.

class NewUndoableSequencerDataModel
{
public:
    virtual bool undoAvailable() = 0;
    virtual bool redoAvailable() = 0;
    virtual void doUndoStep() = 0;
    virtual void doRedoStep() = 0;
    virtual ~NewUndoableSequencerDataModel() = default;
};
