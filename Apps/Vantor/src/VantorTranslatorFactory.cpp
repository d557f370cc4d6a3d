#include "VantorTranslatorFactory.h"

Translator* VantorTranslatorFactory::createTranslator(Property* property, int type)
{
    return TranslatorFactory::createTranslator(property, type);
}

State VantorTranslatorFactory::createInitialState(int type)
{
    return TranslatorFactory::createInitialState(type);
}

void VantorTranslatorFactory::cleanSerializedState(State* state, char* data)
{
    TranslatorFactory::cleanSerializedState(state, data);
}
