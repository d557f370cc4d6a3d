#pragma once
// The progress callback of an analysis: onProgress adds a fraction of the
// whole analysis and answers false when the analysis is to stop.

class StatusCallbackInterface
{
public:
    virtual ~StatusCallbackInterface();
    virtual bool onProgress(float increment) = 0;
};
