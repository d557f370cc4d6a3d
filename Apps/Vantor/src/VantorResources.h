#pragma once
// The program's built-in files (":/Configuration.txt", the QML components
// under ":/qml/") live in this static library: they are registered on first use.

void initVantorResources();
