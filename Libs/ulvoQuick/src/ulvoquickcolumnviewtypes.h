#pragma once
// Registers the column view's QML types of the module.

void registerColumnViewTypes(const char* uri);
