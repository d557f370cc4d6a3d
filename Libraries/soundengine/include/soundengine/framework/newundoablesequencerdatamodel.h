#pragma once
// The interface through which an editor drives a sequencer part's undo. Each
// part owns one model object that holds only the part and forwards to it;
// the part hands the model out through getData to editors in the same
// process.

class NewUndoableSequencerDataModel
{
public:
    virtual bool undoAvailable() = 0;
    virtual bool redoAvailable() = 0;
    virtual bool doUndoStep() = 0;
    virtual bool doRedoStep() = 0;
    virtual ~NewUndoableSequencerDataModel() = default;
};
