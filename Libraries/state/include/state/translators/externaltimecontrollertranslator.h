#pragma once
// The controller-input interface of time properties: external controllers
// read and set a clock time through it without knowing the state layout.

#include "ulvo/refcounted.h"

class ExternalTimeControllerTranslator : public virtual ulvo::Irefcounted
{
public:
    ~ExternalTimeControllerTranslator() override = default;

    virtual void getTime(int* hours, int* minutes, int* seconds, int* hundredths) = 0;
    virtual void setTime(int hours, int minutes, int seconds, int hundredths) = 0;
    virtual bool flashing() = 0;
    virtual void setFlashing(bool flashing) = 0;
};
