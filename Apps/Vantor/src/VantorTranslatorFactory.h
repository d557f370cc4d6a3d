#pragma once
// The application's translator factory; it adds nothing to the base yet.

#include "state/translator.h"

class VantorTranslatorFactory : public TranslatorFactory
{
public:
    Translator* createTranslator(Property* property, int type) override;
    State createInitialState(int type) override;
    void cleanSerializedState(State* state, char* data) override;
};
