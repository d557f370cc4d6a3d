#pragma once
// Shared by the stream manager and the effect base: no data, a virtual destructor.
class ZqSurround
{
public:
    virtual ~ZqSurround() = default;
};
