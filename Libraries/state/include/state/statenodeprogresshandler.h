#pragma once
// Progress of a state-file save or restore: the serializer and deserializer
// set done and total when they start; the handler reports and advances done.
// Known to state nodes as `StateNode::ProgressHandler`.

#include <QString>

class StateNodeProgressHandler
{
public:
    virtual ~StateNodeProgressHandler() = default;

    virtual void progress(const QString& text, float weight) = 0;

    float done = 0.0f;
    float total = 0.0f;
};
